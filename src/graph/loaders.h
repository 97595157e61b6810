// loaders.h: shared readers of stored graph slices.
//
// Whole-table loaders, the community slices, and the small lookups keyed by
// file paths, node ids or qualified names that the query, flow, community,
// post-processing and impact code all read. Every function runs on a
// connection whose store lock the caller holds, reads only and opens no
// transaction. Key lists are cut into IN-lists of at most 450 values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"

namespace holvek {

// Every node ("SELECT * FROM nodes"), in SQLite's order.
Result<std::vector<NodeRow>> load_nodes(sql::Connection& conn, RowFields fields = RowFields::All);
// Every edge ("SELECT * FROM edges"), in SQLite's order.
Result<std::vector<EdgeRow>> load_all_edges(sql::Connection& conn, RowFields fields = RowFields::All);
// The edge table's row count and lowest and highest id (all 0 when empty),
// for loading it in parts.
struct EdgeIdSpan {
  int64_t count = 0;
  int64_t first = 0;
  int64_t last = 0;
};
Result<EdgeIdSpan> edge_id_span(sql::Connection& conn);
// The edges with first <= id <= last, in id order: the parts of a span
// loaded one after another are load_all_edges. `reserve` rows are reserved.
Result<std::vector<EdgeRow>> load_edges_between(sql::Connection& conn, int64_t first, int64_t last,
                                                size_t reserve);
// The non-File nodes when `exclude_files`, else load_nodes.
Result<std::vector<NodeRow>> load_graph_nodes(sql::Connection& conn, bool exclude_files,
                                              RowFields fields = RowFields::All);

// The non-File nodes whose community_id is one of `community_ids`.
Result<std::vector<NodeRow>> load_community_nodes(sql::Connection& conn,
                                                  std::span<const int64_t> community_ids,
                                                  RowFields fields = RowFields::All);
// With `either_endpoint`: every edge with at least one endpoint that is a
// non-File node of those communities. Without: every edge whose two
// endpoints both are. Each edge once; order unspecified.
Result<std::vector<EdgeRow>> load_community_edges(sql::Connection& conn,
                                                  std::span<const int64_t> community_ids,
                                                  bool either_endpoint, RowFields fields = RowFields::All);

// Distinct file paths of nodes that end with `pattern` (LIKE, unescaped).
Result<std::vector<std::string>> get_files_matching(sql::Connection& conn, std::string_view pattern);
// Distinct communities of the files' nodes; when there is none, 1 if the
// files hold non-File nodes still without a community (and some community
// exists), else 0.
Result<int64_t> count_affected_communities(sql::Connection& conn, std::span<const std::string> file_paths);
// Every requested id is a key; missing nodes and NULL communities map to
// nullopt.
Result<std::unordered_map<int64_t, std::optional<int64_t>>> get_community_ids_by_node_ids(
    sql::Connection& conn, std::span<const int64_t> node_ids);
// Every requested id is a key, starting at 0.
Result<std::unordered_map<int64_t, int64_t>> count_flow_memberships_for_nodes(sql::Connection& conn,
                                                                              std::span<const int64_t> node_ids);
// Every requested id is a key, starting with an empty list.
Result<std::unordered_map<int64_t, std::vector<double>>> get_flow_criticalities_for_nodes(
    sql::Connection& conn, std::span<const int64_t> node_ids);
// Only names that match a node are keys.
Result<std::unordered_map<std::string, std::optional<int64_t>>> get_community_ids_by_qualified_names(
    sql::Connection& conn, std::span<const std::string> qualified_names);

Result<int64_t> count_file_nodes(sql::Connection& conn);
// The targets of the TESTED_BY edges leaving `qualified_name`, in row order.
Result<std::vector<std::string>> tests_of_node(sql::Connection& conn, std::string_view qualified_name);
// {"file_path","indirect","kind","name","qualified_name"} of the node, or
// nullopt when no node has that name.
Result<std::optional<JsonValue>> node_brief_by_qualified_name(sql::Connection& conn,
                                                              std::string_view qualified_name, bool indirect);

// Subgraph filters. The nodes of `names` that are keys of `by_name`, in
// request order (a name requested twice yields its node twice).
std::vector<NodeRow> nodes_in_request_order(std::span<const std::string> names,
                                            const std::unordered_map<std::string, NodeRow>& by_name);
// The edges of `groups` (map order, then group order) whose
// target_qualified is in `names`.
std::vector<EdgeRow> edges_into_name_set(const std::unordered_map<std::string, std::vector<EdgeRow>>& groups,
                                         const std::unordered_set<std::string>& names);

}  // namespace holvek
