// centrality.cpp: degree and betweenness rows of hub_scores and
// bridge_scores.
#include "postproc/scores/centrality.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "core/sanitize_text.h"
#include "core/wall_clock.h"
#include "graph/change_record.h"
#include "graph/counted_edges.h"
#include "graph/in_list.h"
#include "graph/loaders.h"
#include "graph/queries_edges.h"
#include "graph/queries_nodes.h"
#include "postproc/communities/communities.h"
#include "postproc/scores/betweenness.h"
#include "postproc/scores/hub_refresh.h"

namespace holvek {

namespace {

// Turns the counted edges of a graph into in and out degrees and betweenness values, and stores
// them as rows of two tables. The public functions settle which nodes and edges take part and
// whether the run has a scope, a set of qualified names whose absence means the whole store. They
// all end in score_and_store, which builds the rows in memory and then has write_rows put them in
// place within one transaction. The rows point into the caller's node vector until they are
// written, so that vector must stay unchanged for the whole run.
constexpr const char* kScoreTables =
    "CREATE TABLE IF NOT EXISTS hub_scores ( qualified_name TEXT PRIMARY KEY, name TEXT NOT NULL, "
    "kind TEXT NOT NULL, file_path TEXT NOT NULL, in_degree INTEGER NOT NULL, out_degree INTEGER NOT NULL, "
    "total_degree INTEGER NOT NULL, community_id INTEGER, computed_at REAL NOT NULL );"
    "CREATE TABLE IF NOT EXISTS bridge_scores ( qualified_name TEXT PRIMARY KEY, name TEXT NOT NULL, "
    "kind TEXT NOT NULL, file_path TEXT NOT NULL, betweenness REAL NOT NULL, community_id INTEGER, "
    "computed_at REAL NOT NULL );"
    "CREATE INDEX IF NOT EXISTS idx_hub_scores_total_degree ON hub_scores(total_degree DESC);"
    "CREATE INDEX IF NOT EXISTS idx_bridge_scores_betweenness ON bridge_scores(betweenness DESC);";

// A plain INSERT, so a name that still has a row fails on the primary key. The old rows have to be
// deleted first, and the row list may hold each qualified name once.
constexpr const char* kInsertHub =
    "INSERT INTO hub_scores (qualified_name, name, kind, file_path, in_degree, out_degree, total_degree, "
    "community_id, computed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
// A scoped run rewrites the bridge rows of the touched communities only,
// while the community update before it may have renumbered some
// communities: a row that names a deleted community takes its node's
// again. The rows of the nodes whose community changed otherwise are the
// scope's, or the names the record of changes noted.
constexpr const char* kRefreshDeletedCommunities =
    "UPDATE bridge_scores SET community_id = (SELECT n.community_id FROM nodes n "
    "WHERE n.qualified_name = bridge_scores.qualified_name) WHERE community_id IS NOT NULL AND NOT EXISTS "
    "(SELECT 1 FROM communities c WHERE c.id = bridge_scores.community_id);";
// A name that no longer has a node gets a NULL community, because a scalar subquery without a
// result row yields NULL.
constexpr std::string_view kRefreshBridgeCommunitiesHead =
    "UPDATE bridge_scores SET community_id = (SELECT n.community_id FROM nodes n "
    "WHERE n.qualified_name = bridge_scores.qualified_name) WHERE qualified_name IN (";
constexpr const char* kInsertBridge =
    "INSERT INTO bridge_scores (qualified_name, name, kind, file_path, betweenness, community_id, computed_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";


struct HubRow {
  // Borrowed from the node vector handed to score_and_store, and dereferenced without a check when
  // rows are sorted and bound.
  const NodeRow* node = nullptr;
  int64_t in = 0;
  int64_t out = 0;
  int64_t total = 0;
  std::optional<int64_t> community;
};

struct BridgeRow {
  const NodeRow* node = nullptr;
  // Already rounded to six decimals when the row is made, so sorting and storing see the same
  // value.
  double betweenness = 0;
  std::optional<int64_t> community;
};

// A node without a community is bound as NULL explicitly; the statement is reused from row to row,
// and a skipped parameter could keep the previous row's value.
Status bind_community(sql::Statement& st, int index, const std::optional<int64_t>& id) {
  return id ? st.bind_int(index, *id) : st.bind_null(index);
}

// Halves away from zero, six decimals.
double round6(double v) { return std::round(v * 1000000.0) / 1000000.0; }

// Every member qualified name of the communities, File nodes included.
Status community_member_names(sql::Connection& conn, const std::vector<int64_t>& ids,
                              std::unordered_set<std::string>& names) {
  HV_ASSIGN(CommunityMembers members, community_members_by_ids(conn, ids));
  // The lists are local, so their strings can be moved out. Names are added to what the set
  // already holds, and a repeated name collapses into one entry.
  for (auto& [id, list] : members)
    for (std::string& name : list) names.insert(std::move(name));
  return {};
}

Status delete_scores_for_names(sql::Connection& conn, std::string_view table,
                               const std::unordered_set<std::string>& names) {
  // The chunks are spans over contiguous memory, which a hash set cannot offer, hence the copy
  // into a vector.
  std::vector<std::string> list(names.begin(), names.end());
  // A table name cannot be a bound parameter, so it is joined into the SQL text; callers must pass
  // a fixed table name, as write_rows does.
  std::string head = "DELETE FROM " + std::string(table) + " WHERE qualified_name IN (";
  return for_each_chunk(std::span<const std::string>(list), kInListChunk, [&](std::span<const std::string> c) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, head, c));
    return stmt.run();
  });
}

Status insert_hub_rows(sql::Connection& conn, const std::vector<HubRow>& hubs, double now) {
  HV_ASSIGN(sql::Statement hub, conn.prepare(kInsertHub));
  for (const HubRow& r : hubs) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes before the first bind of each row.
    hub.reset();
    HV_TRY(hub.bind_text(1, r.node->qualified_name));
    // Only the display name is sanitized. The qualified name goes in as it is, since later deletes
    // and community updates look rows up by it.
    HV_TRY(hub.bind_text(2, sanitize_text(r.node->name)));
    HV_TRY(hub.bind_text(3, r.node->kind));
    HV_TRY(hub.bind_text(4, r.node->file_path));
    HV_TRY(hub.bind_int(5, r.in));
    HV_TRY(hub.bind_int(6, r.out));
    HV_TRY(hub.bind_int(7, r.total));
    HV_TRY(bind_community(hub, 8, r.community));
    HV_TRY(hub.bind_double(9, now));
    HV_TRY(hub.run());
  }
  return {};
}

Status insert_bridge_rows(sql::Connection& conn, const std::vector<BridgeRow>& bridges, double now) {
  HV_ASSIGN(sql::Statement bridge, conn.prepare(kInsertBridge));
  for (const BridgeRow& r : bridges) {
    bridge.reset();
    HV_TRY(bridge.bind_text(1, r.node->qualified_name));
    HV_TRY(bridge.bind_text(2, sanitize_text(r.node->name)));
    HV_TRY(bridge.bind_text(3, r.node->kind));
    HV_TRY(bridge.bind_text(4, r.node->file_path));
    HV_TRY(bridge.bind_double(5, r.betweenness));
    HV_TRY(bind_community(bridge, 6, r.community));
    HV_TRY(bridge.bind_double(7, now));
    HV_TRY(bridge.run());
  }
  return {};
}

// Runs `head` ... ")" over the names in chunks.
Status run_for_names(sql::Connection& conn, std::string_view head, std::span<const std::string> names) {
  return for_each_chunk(names, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, head, chunk));
    return stmt.run();
  });
}

// The rows outside a scoped run's betweenness: every hub row, and the
// community of the bridge rows whose node may have moved. With the store's
// record of changes, the hub rows of the noted names and of the scope (the
// changed files' nodes among them, whose rows storing a file deletes) are
// all that can differ; without it, every hub row is checked and the bridge
// rows naming a deleted community follow their node.
// Either way the record is kept from here on.
Status settle_outside_scope(sql::Connection& conn, const std::unordered_set<std::string>& scope, double now) {
  HV_ASSIGN(std::optional<std::vector<std::string>> noted, noted_score_names(conn));
  // An empty list still counts as a record: the names of the scope are then refreshed on their
  // own.
  if (noted) {
    // The ordered set merges the noted names with the scope, so a name found in both is refreshed
    // once.
    std::set<std::string> names(noted->begin(), noted->end());
    names.insert(scope.begin(), scope.end());
    HV_TRY(refresh_hub_rows(conn, std::vector<std::string>(names.begin(), names.end()), now));
    // The noted names are enough here, because the scope's bridge rows were inserted just before
    // with their current community.
    HV_TRY(run_for_names(conn, kRefreshBridgeCommunitiesHead, *noted));
  } else {
    HV_TRY(conn.execute_script(kRefreshDeletedCommunities));
    HV_TRY(refresh_hub_degrees(conn, now));
  }
  return start_score_tracking(conn);
}

// A run without scope replaces both tables; a scoped run replaces the
// scope's bridge rows and brings the hub rows in line (hub_refresh.h).
Status write_rows(sql::Connection& conn, const std::unordered_set<std::string>* scope,
                  const std::vector<HubRow>& hubs,
                  const std::vector<BridgeRow>& bridges, double now) {
  if (scope) {
    // Deletes by scope and not by the new rows: a node whose betweenness fell to zero has no new
    // row and must still lose its old one. The hub list is not written on this path;
    // settle_outside_scope updates those rows from the store.
    HV_TRY(delete_scores_for_names(conn, "bridge_scores", *scope));
    HV_TRY(insert_bridge_rows(conn, bridges, now));
    return settle_outside_scope(conn, *scope, now);
  }
  HV_TRY(conn.execute("DELETE FROM hub_scores"));
  HV_TRY(conn.execute("DELETE FROM bridge_scores"));
  HV_TRY(insert_hub_rows(conn, hubs, now));
  HV_TRY(insert_bridge_rows(conn, bridges, now));
  return start_score_tracking(conn);
}

// An empty list of files is treated like no list, so it leads to a run without scope.
bool has_paths(const std::optional<std::vector<std::string>>& files) { return files && !files->empty(); }

// Scores the nodes and edges (within `scope_set` when given: a run for
// changed files); `whole_betweenness`, when given, is the betweenness over
// every edge, computed beforehand, and is used when there is no scope.
Result<CentralityCounts> score_and_store(sql::Connection& conn, const std::vector<NodeRow>& nodes,
                                         const std::vector<EdgeRow>& edges,
                                         const std::unordered_set<std::string>* scope_set,
                                         size_t workers,
                                         const BetweennessValues* whole_betweenness) {
  // Runs on each call and before the transaction, so that the deletes and inserts in write_rows
  // find both tables even in a new store.
  HV_TRY(conn.execute_script(kScoreTables));
  HV_ASSIGN(double now, unix_time_now());

  // Degrees are counted for the scored nodes only, by their place in
  // `scored`: the ends no node has (unresolved names) count for nobody.
  std::vector<const NodeRow*> scored;
  // Maps a qualified name to its place in `scored`. The keys are views into the strings of
  // `nodes`.
  std::unordered_map<std::string_view, size_t> table;
  table.reserve(nodes.size());
  for (const NodeRow& n : nodes) {
    if (scope_set && !scope_set->contains(n.qualified_name)) continue;
    auto [it, added] = table.try_emplace(n.qualified_name, scored.size());
    if (added) {
      scored.push_back(&n);
    } else {
      // A later node with the same qualified name takes over the earlier one's place, which keeps
      // one row per name. Nodes A (id 1), B (id 2), A (id 3) leave `scored` as A (id 3), B (id 2).
      scored[it->second] = &n;
    }
  }

  std::vector<int64_t> in_degree(scored.size(), 0);
  std::vector<int64_t> out_degree(scored.size(), 0);
  std::vector<std::pair<std::string, std::string>> pairs;
  // A scope takes precedence: values computed over every edge are ignored when one is given.
  const bool use_whole = whole_betweenness && !scope_set;
  const std::vector<bool> counted = counted_edge_rows(edges);
  for (size_t i = 0; i < edges.size(); ++i) {
    if (!counted[i]) continue;
    const EdgeRow& e = edges[i];
    auto source = table.find(e.source_qualified);
    auto target = table.find(e.target_qualified);
    // Each end is counted by itself, so edges crossing the scope's border still add to the degree
    // of the end inside. With scope {a, b} and edges a->b, a->x, y->b, a gets out-degree 2 and b
    // in-degree 2, while only a->b enters `pairs`. A self-loop adds one to both degrees of its
    // node.
    if (source != table.end()) ++out_degree[source->second];
    if (target != table.end()) ++in_degree[target->second];
    // Without a scope, ends that no node has also enter the graph: they can carry paths and count
    // in the normalisation, and are dropped only when the bridge rows are made.
    if (!use_whole && (!scope_set || (scope_set->contains(e.source_qualified) &&
                                      scope_set->contains(e.target_qualified))))
      pairs.emplace_back(e.source_qualified, e.target_qualified);
  }

  std::vector<int64_t> ids;
  ids.reserve(scored.size());
  for (const NodeRow* node : scored) ids.push_back(node->id);
  HV_ASSIGN(auto communities, get_community_ids_by_node_ids(conn, ids));
  auto community_of = [&](const NodeRow* node) -> std::optional<int64_t> {
    auto it = communities.find(node->id);
    // A node missing from the result and a node listed without a community both come out as
    // nullopt.
    return it == communities.end() ? std::nullopt : it->second;
  };

  std::vector<HubRow> hubs;
  for (size_t i = 0; i < scored.size(); ++i) {
    const int64_t in = in_degree[i], out = out_degree[i];
    // Nodes without a counted edge get no hub row.
    if (in + out > 0) hubs.push_back({scored[i], in, out, in + out, community_of(scored[i])});
  }

  std::vector<BridgeRow> bridges;
  BetweennessValues computed;
  if (!use_whole) computed = compute_betweenness(pairs, workers);
  for (const auto& [name, value] : use_whole ? *whole_betweenness : computed) {
    // Tested before rounding, so 0.0000004 passes and is stored as 0. The negated form also drops
    // a NaN.
    if (!(value > 0.0)) continue;
    auto it = table.find(name);
    // Names that stand only at the end of an edge have a betweenness but no node to describe them.
    if (it == table.end()) continue;
    const NodeRow* node = scored[it->second];
    bridges.push_back({node, round6(value), community_of(node)});
  }

  // Names are unique here, so the tie-break gives a total order and the insert order is the same
  // for the same graph.
  std::sort(hubs.begin(), hubs.end(), [](const HubRow& a, const HubRow& b) {
    if (a.total != b.total) return a.total > b.total;
    return a.node->qualified_name < b.node->qualified_name;
  });
  // The values arrive in the unspecified order of a hash map. Rounded values are compared, so
  // 0.1234561 and 0.1234564 tie at 0.123456 and fall back to name order.
  std::sort(bridges.begin(), bridges.end(), [](const BridgeRow& a, const BridgeRow& b) {
    if (a.betweenness != b.betweenness) return a.betweenness > b.betweenness;
    return a.node->qualified_name < b.node->qualified_name;
  });

  // All reading and scoring for the row lists is done by now. Deletes and inserts share the
  // transaction, so other connections do not see half-replaced tables.
  HV_TRY(sql::with_transaction(conn, [&](sql::Connection& c) { return write_rows(c, scope_set, hubs, bridges, now); }));
  // For a scoped run these are counts of the rows built for the scope, not of all rows in the
  // tables.
  return CentralityCounts{{"hub_scores_persisted", static_cast<int64_t>(hubs.size())},
                          {"bridge_scores_persisted", static_cast<int64_t>(bridges.size())}};
}

}  // namespace

Result<CentralityCounts> compute_centrality_scores(sql::Connection& conn, const std::vector<NodeRow>& nodes,
                                                   const std::vector<EdgeRow>& edges,
                                                   const std::optional<std::vector<std::string>>& changed_files,
                                                   size_t workers) {
  std::optional<std::unordered_set<std::string>> scope;
  if (has_paths(changed_files)) {
    HV_ASSIGN(auto ids, affected_community_scope(conn, *changed_files));
    // Without ids the scope stays unset and the run covers everything passed in. Otherwise emplace
    // creates the empty set that the call fills.
    if (ids) HV_TRY(community_member_names(conn, *ids, scope.emplace()));
  }
  return score_and_store(conn, nodes, edges, scope ? &*scope : nullptr, workers, nullptr);
}

// Needs no connection, so it can run before the store is touched. It filters edges with
// counted_edge_rows just as score_and_store does, so both routes build the same graph from the
// same edges.
BetweennessValues whole_graph_betweenness(const std::vector<EdgeRow>& edges, size_t workers) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(edges.size());
  const std::vector<bool> counted = counted_edge_rows(edges);
  for (size_t i = 0; i < edges.size(); ++i)
    if (counted[i]) pairs.emplace_back(edges[i].source_qualified, edges[i].target_qualified);
  return compute_betweenness(pairs, workers);
}

Result<CentralityCounts> store_whole_graph_scores(sql::Connection& conn, const std::vector<NodeRow>& nodes,
                                                  const std::vector<EdgeRow>& edges,
                                                  const BetweennessValues& betweenness) {
  // One worker is enough, since the betweenness is given and no passes are run.
  return score_and_store(conn, nodes, edges, nullptr, 1, &betweenness);
}

Result<CentralityCounts> persist_centrality_scores(sql::Connection& conn,
                                                   const std::optional<std::vector<std::string>>& changed_files,
                                                   size_t workers, const LoadedGraph* whole) {
  std::vector<NodeRow> nodes;
  std::vector<EdgeRow> edges;
  UpdateScope scope;
  if (has_paths(changed_files)) {
    HV_ASSIGN(scope, update_scope(conn, *changed_files));
  }
  // A graph loaded beforehand serves only when the update is not limited to communities; on that
  // road it is ignored and the smaller set is read from the store.
  if (whole && scope.road != UpdateRoad::kCommunities)
    return store_whole_graph_scores(conn, whole->nodes, whole->edges, whole->betweenness);
  std::optional<std::unordered_set<std::string>> names;
  if (scope.road == UpdateRoad::kCommunities) {
    HV_ASSIGN(nodes, load_community_nodes(conn, scope.ids, RowFields::Graph));
    HV_ASSIGN(edges, load_community_edges(conn, scope.ids, true, RowFields::Graph));
    // The set decides both which nodes are scored and which old bridge rows are deleted, so it is
    // filled from the full member lists and not from the loaded nodes.
    HV_TRY(community_member_names(conn, scope.ids, names.emplace()));
  } else {
    HV_ASSIGN(nodes, load_graph_nodes(conn, true, RowFields::Graph));
    HV_ASSIGN(edges, load_all_edges(conn, RowFields::Graph));
  }
  return score_and_store(conn, nodes, edges, names ? &*names : nullptr, workers, nullptr);
}

}  // namespace holvek
