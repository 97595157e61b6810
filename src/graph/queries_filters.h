// queries_filters.h: nodes selected by simple filters, and node counts.
//
// Kind lists are bound whole in one statement (they are short); LIKE
// patterns are bound unescaped, so "%" and "_" in them are wildcards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"

namespace holvek {

// Nodes of `kinds`, within paths containing `file_pattern` when given.
Result<std::vector<NodeRow>> nodes_by_kind(sql::Connection& conn, std::span<const std::string> kinds,
                                           const std::optional<std::string>& file_pattern);
Result<std::vector<NodeRow>> nodes_by_parent_and_name(sql::Connection& conn, std::string_view parent_name,
                                                      std::string_view name, std::span<const std::string> kinds);

struct NodeSizeFilter {
  int64_t min_lines = 50;
  std::optional<int64_t> max_lines;
  std::optional<std::string> kind;               // empty counts as absent
  std::optional<std::string> file_path_pattern;  // empty counts as absent
  int64_t limit = 50;                            // negative: no bound
};
// The largest nodes by line span (line_end - line_start + 1), largest first.
Result<std::vector<NodeRow>> nodes_by_size(sql::Connection& conn, const NodeSizeFilter& filter);

// name -> number of nodes of `kinds` (tests left out unless asked for).
Result<std::unordered_map<std::string, int64_t>> count_nodes_by_name(sql::Connection& conn,
                                                                     std::span<const std::string> kinds,
                                                                     bool include_tests);
Result<int64_t> count_non_file_nodes(sql::Connection& conn);
// The paths of the File nodes.
Result<std::vector<std::string>> all_file_paths(sql::Connection& conn);

}  // namespace holvek
