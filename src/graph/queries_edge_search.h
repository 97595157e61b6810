// queries_edge_search.h: edges found by kind and by the bare name of their
// target (the stored target_name column).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/queries_edges.h"
#include "graph/rows.h"

namespace holvek {

// Every edge of `kind`; with `unresolved_only`, only those whose target
// begins with "<unresolved:".
Result<std::vector<EdgeRow>> edges_by_kind(sql::Connection& conn, std::string_view kind, bool unresolved_only);
// target_name -> the edges of `kind` whose target_name is one of `names`;
// with `qualified_only`, only targets stored with more than their bare name.
Result<EdgeMap> edges_by_target_names(sql::Connection& conn, std::span<const std::string> names,
                                      std::string_view kind, bool qualified_only);
Result<std::vector<EdgeRow>> edges_by_target_name(sql::Connection& conn, std::string_view name,
                                                  std::string_view kind);
// Edges of `kind` whose target_name starts with `prefix` (LIKE, unescaped).
Result<int64_t> count_edges_by_target_name_prefix(sql::Connection& conn, std::string_view prefix,
                                                  std::string_view kind);
Result<bool> has_edge_to_target(sql::Connection& conn, std::string_view target_qualified, std::string_view kind);
// The IMPORTS_FROM edges whose target is the file as passed or relative to
// repo_root.
Result<std::vector<EdgeRow>> import_edges_for_file(sql::Connection& conn, std::string_view defining_file);

}  // namespace holvek
