// remove.h: removal of the stored rows of files: nodes, edges, the rows
// other tables keep about those nodes (flow memberships, risk rows), hub and
// bridge scores, the nodes' full-text rows and the Markdown code spans kept
// aside (kept_code_spans.h). The two removals that run their own
// transaction record their files as due first (post_processing_due.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// Deletes every row of the listed files (duplicates allowed) inside the
// caller's transaction; lists are cut into chunks of 450 paths.
Status remove_files_rows(sql::Connection& conn, const std::vector<std::string>& file_paths);
// The same without rewriting the full-text metadata records, for writers
// that refresh the full-text rows (and so the metadata) before they commit.
Status delete_files_rows(sql::Connection& conn, const std::vector<std::string>& file_paths);

// One BEGIN IMMEDIATE transaction each, rolled back on any error.
Status remove_file_data(sql::Connection& conn, std::string_view file_path);
Status remove_files_data(sql::Connection& conn, const std::vector<std::string>& file_paths);
// Only the flow-membership and risk rows of the files' nodes.
Status remove_node_keyed_rows_for_files(sql::Connection& conn, const std::vector<std::string>& file_paths);

}  // namespace holvek
