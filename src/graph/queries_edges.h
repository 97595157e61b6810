// queries_edges.h: edge row-set queries and the row routines other
// subsystems step their own statements with.
//
// An endpoint column is one of the fixed texts "source_qualified" and
// "target_qualified"; no other text is ever put into SQL. All functions run
// on a connection whose store lock the caller holds and read only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"

namespace holvek {

enum class EndpointColumn { Source, Target };

const char* endpoint_column_name(EndpointColumn column);

using EdgeMap = std::unordered_map<std::string, std::vector<EdgeRow>>;

// Stored endpoint value -> the edges whose `column` is one of `names`
// (optionally only of `kinds`; empty means every kind). No normalisation.
Result<EdgeMap> edges_by_endpoint_set(sql::Connection& conn, EndpointColumn column,
                                      std::span<const std::string> names, std::span<const std::string> kinds);
// `select`'s value of every edge whose `match` column is one of `names`,
// one text per edge, repeats kept.
Result<std::vector<std::string>> edge_column_by_endpoint_set(sql::Connection& conn, EndpointColumn match,
                                                             EndpointColumn select,
                                                             std::span<const std::string> names);
// The qualified name, then its normalised form when that differs.
Result<std::vector<std::string>> key_lookup_variants(sql::Connection& conn, std::string_view key);
// The edges whose `column` equals one of the name's lookup keys, each once:
// those under the name as passed first.
Result<std::vector<EdgeRow>> edges_by_endpoint(sql::Connection& conn, EndpointColumn column,
                                               std::string_view name);
// Every edge whose two ends are both members of `names` (exact text).
Result<std::vector<EdgeRow>> edges_among(sql::Connection& conn, const std::unordered_set<std::string>& names);
// The edge of each id in turn, repeats kept; an id with no edge is skipped.
Result<std::vector<EdgeRow>> edges_by_ids(sql::Connection& conn, std::span<const int64_t> ids);
// (by source, by target): every requested name is a key of both maps, with
// the edges whose source (target) is the name or its normalised form.
Result<std::pair<EdgeMap, EdgeMap>> edges_touching_nodes(sql::Connection& conn,
                                                         std::span<const std::string> names);

// Row routines over a statement the caller prepared and bound.
// Column 0 of the next row as text; nullopt at the end.
Result<std::optional<std::string>> next_single_text_row(sql::Statement& rows);
struct FlowPathRow {
  int64_t id = 0;
  int64_t entry_point_id = 0;
  std::string path_json;
};
// The next row of "SELECT id, entry_point_id, path_json FROM flows", or
// nullopt at the end or on a failure, which is stored in `failure`.
std::optional<FlowPathRow> next_flow_path_row(sql::Statement& rows, std::optional<GraphError>& failure);

Result<bool> node_id_exists(sql::Connection& conn, int64_t id);

}  // namespace holvek
