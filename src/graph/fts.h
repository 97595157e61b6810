// fts.h: upkeep of the full-text table nodes_fts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// Rebuilds every full-text document from the stored nodes. `repo_root`
// decides which source files may be read for source windows.
Status rebuild_fts_index(sql::Connection& conn, const std::optional<std::string>& repo_root);

// Rewrites the documents of the nodes of the given files (inside the
// caller's transaction).
Status refresh_fts_for_files(sql::Connection& conn, const std::vector<std::string>& file_paths);

}  // namespace holvek
