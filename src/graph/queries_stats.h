// queries_stats.h: the store summary behind get_stats, and the rows of
// nodes that have no signature yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

struct GraphStatsRow {
  int64_t total_nodes = 0;
  int64_t total_edges = 0;
  std::unordered_map<std::string, int64_t> nodes_by_kind;
  std::unordered_map<std::string, int64_t> edges_by_kind;
  std::vector<std::string> languages;  // distinct, non-empty, in row order
  int64_t files_count = 0;             // File node rows
  std::optional<std::string> last_updated;
};

// Seven statements, one after the other, without a transaction.
Result<GraphStatsRow> graph_stats(sql::Connection& conn);

struct UnsignedNodeRow {
  int64_t id = 0;
  std::string name;
  std::string kind;
  std::optional<std::string> params;
  std::optional<std::string> return_type;
};

// The next row of kUnsignedNodesSql; nullopt at the end.
Result<std::optional<UnsignedNodeRow>> next_unsigned_node_row(sql::Statement& rows);
// Every node whose signature is NULL.
Result<std::vector<UnsignedNodeRow>> nodes_without_signature(sql::Connection& conn);
// One UPDATE in autocommit mode; an unknown id changes nothing.
Status update_node_signature(sql::Connection& conn, int64_t node_id, std::string_view signature);

}  // namespace holvek
