// incremental.cpp: incremental community detection: the scope of
// communities that changed files touch (with those that lost a node, and
// their neighbours), and the choice between clustering just that scope
// again and a full detection and replace.
#include <algorithm>
#include <unordered_set>

#include "graph/change_record.h"
#include "graph/in_list.h"
#include "graph/loaders.h"
#include "graph/non_file_count.h"
#include "graph/queries_edges.h"
#include "graph/queries_filters.h"
#include "graph/queries_nodes.h"
#include "postproc/communities/communities.h"

namespace holvek {

namespace {

// A "+" before "community_id IS NULL" keeps the planner off
// idx_nodes_community for that term: every File node and every node left out
// of a community shares the one NULL key, so searching it would read all of
// them for each chunk of the IN list instead of the listed files' or
// communities' own rows.
constexpr std::string_view kSeedCommunitiesHead =
    "SELECT DISTINCT community_id FROM nodes WHERE community_id IS NOT NULL AND file_path IN (";
constexpr std::string_view kTargetNeighboursHead =
    "SELECT DISTINCT n_tgt.community_id FROM edges e JOIN nodes n_src ON n_src.qualified_name = e.source_qualified "
    "JOIN nodes n_tgt ON n_tgt.qualified_name = e.target_qualified WHERE n_src.community_id IN (";
constexpr std::string_view kTargetNeighboursTail = " AND n_tgt.community_id IS NOT NULL";
constexpr std::string_view kSourceNeighboursHead =
    "SELECT DISTINCT n_src.community_id FROM edges e JOIN nodes n_src ON n_src.qualified_name = e.source_qualified "
    "JOIN nodes n_tgt ON n_tgt.qualified_name = e.target_qualified WHERE n_tgt.community_id IN (";
constexpr std::string_view kSourceNeighboursTail = " AND n_src.community_id IS NOT NULL";
// The communities of the named nodes.
constexpr std::string_view kCommunitiesOfNamesHead =
    "SELECT DISTINCT community_id FROM nodes WHERE community_id IS NOT NULL AND qualified_name IN (";
constexpr std::string_view kScopeNodeCountHead =
    "SELECT COUNT(*) FROM nodes WHERE kind != 'File' AND community_id IN (";
constexpr std::string_view kLooseNodesHead =
    "SELECT * FROM nodes WHERE +community_id IS NULL AND kind != 'File' AND file_path IN (";
constexpr std::string_view kLooseNodeCountHead =
    "SELECT COUNT(*) FROM nodes WHERE +community_id IS NULL AND kind != 'File' AND file_path IN (";
// The non-File nodes without a community joined by an edge to a node of the
// listed communities, from either end.
constexpr std::string_view kLooseTargetHead =
    "SELECT DISTINCT n_tgt.qualified_name FROM edges e JOIN nodes n_src ON n_src.qualified_name = "
    "e.source_qualified JOIN nodes n_tgt ON n_tgt.qualified_name = e.target_qualified WHERE "
    "+n_tgt.community_id IS NULL AND n_tgt.kind != 'File' AND n_src.community_id IN (";
constexpr std::string_view kLooseSourceHead =
    "SELECT DISTINCT n_src.qualified_name FROM edges e JOIN nodes n_src ON n_src.qualified_name = "
    "e.source_qualified JOIN nodes n_tgt ON n_tgt.qualified_name = e.target_qualified WHERE "
    "+n_src.community_id IS NULL AND n_src.kind != 'File' AND n_tgt.community_id IN (";

// The communities next to the changed files' nodes without a community,
// from either end of an edge.
constexpr std::string_view kLooseNeighboursOutHead =
    "SELECT DISTINCT n_tgt.community_id FROM edges e JOIN nodes n_src ON n_src.qualified_name = "
    "e.source_qualified JOIN nodes n_tgt ON n_tgt.qualified_name = e.target_qualified WHERE "
    "+n_src.community_id IS NULL AND n_src.kind != 'File' AND n_src.file_path IN (";
constexpr std::string_view kLooseNeighboursInHead =
    "SELECT DISTINCT n_src.community_id FROM edges e JOIN nodes n_src ON n_src.qualified_name = "
    "e.source_qualified JOIN nodes n_tgt ON n_tgt.qualified_name = e.target_qualified WHERE "
    "+n_tgt.community_id IS NULL AND n_tgt.kind != 'File' AND n_tgt.file_path IN (";
constexpr std::string_view kLooseNeighboursOutTail = " AND n_tgt.community_id IS NOT NULL";
constexpr std::string_view kLooseNeighboursInTail = " AND n_src.community_id IS NOT NULL";
// The communities whose stored size is not the number of non-File nodes
// that carry them: a node of theirs was removed (its file deleted, a
// definition dropped), or they were stored with members that match no
// node. They count as touched by every update, so that no row outlives its
// members. Each count reads the community's own rows of
// idx_nodes_community.
constexpr std::string_view kStaleCommunitiesSql =
    "SELECT c.id FROM communities c WHERE c.size IS NOT "
    "(SELECT COUNT(*) FROM nodes n WHERE n.community_id = c.id AND n.kind != 'File')";

// Below this many non-File nodes, a changed file's node without a
// community is placed by a detection of the whole graph, which costs
// little and gives the cut a full build gives.
constexpr int64_t kWholeDetectionNodes = 2048;

// Adds the integer of column 0 of every row to `out`.
Status collect_ids(sql::Statement& stmt, std::unordered_set<int64_t>& out) {
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    out.insert(id);
  }
}

// Sums column 0 of the statement run over each chunk of `keys`.
template <class T>
Result<int64_t> sum_over_chunks(sql::Connection& conn, std::string_view head, std::span<const T> keys) {
  int64_t sum = 0;
  HV_TRY(for_each_chunk(keys, kInListChunk, [&](std::span<const T> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, head, chunk));
    HV_ASSIGN(bool row, stmt.step());
    if (row) {
      HV_ASSIGN(int64_t n, stmt.get_int(0));
      sum += n;
    }
    return {};
  }));
  return sum;
}

// The communities whose stored size no longer matches their members.
Result<std::unordered_set<int64_t>> stale_communities(sql::Connection& conn) {
  std::unordered_set<int64_t> out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kStaleCommunitiesSql));
  HV_TRY(collect_ids(stmt, out));
  return out;
}

// The seeds: the communities of the files' nodes and, with `stale`, those
// that lost a node; the scope adds every community joined to a seed by an
// edge, those next to the files' nodes without a community, and those of
// `edge_ends` (nodes at an edge written or deleted since: a removed node's
// edges are gone, the communities they reached stay its neighbours).
// kWhole without any, and past half of the graph, the files' nodes without
// a community counted in: the scope's detection takes them in, and after a
// move or a rename most of a change's nodes carry none.
Result<UpdateScope> scope_of_keys(sql::Connection& conn, std::span<const std::string> file_keys,
                                  const std::unordered_set<int64_t>& stale, std::span<const std::string> edge_ends,
                                  NonFileCount& total) {
  UpdateScope whole;
  std::unordered_set<int64_t> seeds = stale;
  HV_TRY(for_each_chunk(file_keys, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kSeedCommunitiesHead, chunk));
    return collect_ids(stmt, seeds);
  }));
  std::vector<int64_t> seed_list(seeds.begin(), seeds.end());
  std::sort(seed_list.begin(), seed_list.end());

  std::unordered_set<int64_t> scope = seeds;
  HV_TRY(for_each_chunk(std::span<const int64_t>(seed_list), kInListChunk,
                        [&](std::span<const int64_t> chunk) -> Status {
                          HV_ASSIGN(sql::Statement out,
                                    prepare_in_list(conn, kTargetNeighboursHead, chunk, kTargetNeighboursTail));
                          HV_TRY(collect_ids(out, scope));
                          HV_ASSIGN(sql::Statement in,
                                    prepare_in_list(conn, kSourceNeighboursHead, chunk, kSourceNeighboursTail));
                          return collect_ids(in, scope);
                        }));
  // A node the change adds is in no community yet: the communities its
  // edges reach are clustered with it, or it would be left alone.
  HV_TRY(for_each_chunk(file_keys, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement out, prepare_in_list(conn, kLooseNeighboursOutHead, chunk, kLooseNeighboursOutTail));
    HV_TRY(collect_ids(out, scope));
    HV_ASSIGN(sql::Statement in, prepare_in_list(conn, kLooseNeighboursInHead, chunk, kLooseNeighboursInTail));
    return collect_ids(in, scope);
  }));
  HV_TRY(for_each_chunk(edge_ends, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kCommunitiesOfNamesHead, chunk));
    return collect_ids(stmt, scope);
  }));
  if (scope.empty()) return whole;

  std::vector<int64_t> scope_list(scope.begin(), scope.end());
  std::sort(scope_list.begin(), scope_list.end());
  HV_ASSIGN(int64_t scope_nodes, sum_over_chunks(conn, kScopeNodeCountHead, std::span<const int64_t>(scope_list)));
  HV_ASSIGN(int64_t loose_nodes, sum_over_chunks(conn, kLooseNodeCountHead, file_keys));
  scope_nodes += loose_nodes;
  // More than half of the graph: fewer nodes than twice the scope's.
  HV_ASSIGN(bool twice, total.at_least(2 * scope_nodes));
  if (!twice) return whole;
  return UpdateScope{UpdateRoad::kCommunities, std::move(scope_list)};
}

// The non-File nodes of the files without a community: a node whose
// qualified name is new since the last detection (the writers give the
// others theirs back), or one the detection left out.
Result<std::vector<NodeRow>> loose_nodes(sql::Connection& conn, std::span<const std::string> file_keys) {
  std::vector<NodeRow> out;
  HV_TRY(for_each_chunk(file_keys, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kLooseNodesHead, chunk));
    HV_ASSIGN(std::vector<NodeRow> rows, collect_node_rows(stmt));
    for (NodeRow& row : rows) out.push_back(std::move(row));
    return {};
  }));
  return out;
}

// Adds `loose` to `nodes` and, to `edges`, every edge at a loose node that
// `edges` does not hold yet: the scope's edges are those at members of its
// communities.
Status add_loose_nodes(sql::Connection& conn, std::vector<NodeRow> loose, std::vector<NodeRow>& nodes,
                       std::vector<EdgeRow>& edges) {
  if (loose.empty()) return {};
  std::vector<std::string> names;
  names.reserve(loose.size());
  for (const NodeRow& node : loose) names.push_back(node.qualified_name);
  HV_ASSIGN(auto touching, edges_touching_nodes(conn, names));
  for (NodeRow& node : loose) nodes.push_back(std::move(node));
  std::unordered_set<int64_t> seen;
  for (const EdgeRow& edge : edges) seen.insert(edge.id);
  for (EdgeMap* by_end : {&touching.first, &touching.second})
    for (auto& [name, list] : *by_end)
      for (EdgeRow& edge : list)
        if (seen.insert(edge.id).second) edges.push_back(std::move(edge));
  return {};
}

// Whether a node of the scope's communities is joined by an edge to a
// non-File node without a community other than the changed files' own
// (`own`, which the scope's detection takes in). A full detection leaves no
// such pair (a node with an edge joins a group), so the change gave a node
// of an unchanged file its first neighbour, which a subset replace of the
// scope would not place. The rows are the change's new neighbours only.
Result<bool> reaches_other_loose_nodes(sql::Connection& conn, std::span<const int64_t> scope,
                                       const std::vector<NodeRow>& own) {
  std::unordered_set<std::string_view> own_names;
  for (const NodeRow& node : own) own_names.insert(node.qualified_name);
  bool loose = false;
  HV_TRY(for_each_chunk(scope, kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    for (std::string_view head : {kLooseTargetHead, kLooseSourceHead}) {
      if (loose) return {};
      HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, head, chunk));
      for (;;) {
        HV_ASSIGN(bool row, stmt.step());
        if (!row) break;
        if (!own_names.contains(stmt.raw_text(0))) {
          loose = true;
          break;
        }
      }
    }
    return {};
  }));
  return loose;
}

// A detection of the whole stored graph, stored in place of every
// community.
Result<int64_t> full_replace(sql::Connection& conn, int64_t min_size) {
  HV_ASSIGN(std::vector<DetectedCommunity> detected, detect_communities_full(conn, min_size));
  HV_ASSIGN(std::string json, write_community_json(detected));
  return store_communities_json(conn, json);
}

}  // namespace

Result<std::optional<std::vector<int64_t>>> affected_community_scope(sql::Connection& conn,
                                                                     std::span<const std::string> changed_files) {
  using Scope = std::optional<std::vector<int64_t>>;
  HV_ASSIGN(std::vector<std::string> keys, normalize_file_path_keys(conn, changed_files));
  NonFileCount total(conn);
  HV_ASSIGN(UpdateScope scope, scope_of_keys(conn, keys, {}, {}, total));
  if (scope.road != UpdateRoad::kCommunities) return Scope();
  return Scope(std::move(scope.ids));
}

Result<UpdateScope> update_scope(sql::Connection& conn, std::span<const std::string> changed_files) {
  HV_ASSIGN(std::vector<std::string> keys, normalize_file_path_keys(conn, changed_files));
  NonFileCount total(conn);
  return scope_of_keys(conn, keys, {}, {}, total);
}

Result<int64_t> count_affected_communities_normalized(sql::Connection& conn,
                                                      std::span<const std::string> file_paths) {
  if (file_paths.empty()) return int64_t{0};
  HV_ASSIGN(std::vector<std::string> keys, normalize_file_path_keys(conn, file_paths));
  return count_affected_communities(conn, keys);
}

Result<CommunityUpdatePlan> plan_incremental_communities(sql::Connection& conn,
                                                         std::span<const std::string> changed_files,
                                                         std::optional<int64_t> pre_affected_count) {
  CommunityUpdatePlan nothing, whole;
  whole.road = CommunityRoad::kWhole;
  if (changed_files.empty()) return nothing;
  if (pre_affected_count && *pre_affected_count == 0) return nothing;
  HV_ASSIGN(std::vector<std::string> keys, normalize_file_path_keys(conn, changed_files));
  int64_t affected = 0;
  if (pre_affected_count) {
    affected = *pre_affected_count;
  } else {
    HV_ASSIGN(affected, count_affected_communities(conn, keys));
  }
  // The changed files' nodes without a community: a new name, or one the
  // last detection left out.
  HV_ASSIGN(std::vector<NodeRow> loose, loose_nodes(conn, keys));
  // A removed file, or a dropped definition, leaves its community with a
  // node less, even when the files keep no node of it.
  HV_ASSIGN(std::unordered_set<int64_t> stale, stale_communities(conn));
  // The ends of the edges written or deleted since the scores were last
  // brought in line, as the record of changes notes them (none when it is
  // not kept, or cannot be read): post-processing links files it was not
  // handed (a Markdown code span that became unique), and a removed node's
  // edges are gone.
  std::vector<std::string> edge_ends;
  if (auto noted = noted_score_names(conn); noted && *noted) edge_ends = std::move(**noted);
  if (affected == 0 && loose.empty() && stale.empty() && edge_ends.empty()) return nothing;
  NonFileCount total(conn);
  HV_ASSIGN(UpdateScope scope, scope_of_keys(conn, keys, stale, edge_ends, total));
  // No community touched while the files hold such nodes (among them a
  // store whose graph had none yet), or the touched part holds more than
  // half of the graph: a detection of the whole.
  if (scope.road != UpdateRoad::kCommunities) return whole;
  HV_ASSIGN(bool reaches_loose, reaches_other_loose_nodes(conn, scope.ids, loose));
  if (reaches_loose) return whole;
  // The changed files' nodes without a community get one: on a small
  // graph from a detection of the whole, which costs little and gives the
  // cut a full build gives; on a larger one from the detection of the
  // scope, which they join with their edges.
  if (!loose.empty()) {
    HV_ASSIGN(bool large, total.at_least(kWholeDetectionNodes));
    if (!large) return whole;
  }
  CommunityUpdatePlan part;
  part.road = CommunityRoad::kScope;
  part.scope = std::move(scope.ids);
  part.loose = std::move(loose);
  return part;
}

Result<int64_t> apply_community_plan(sql::Connection& conn, CommunityUpdatePlan plan, int64_t min_size,
                                     std::vector<DetectedCommunity>* whole) {
  switch (plan.road) {
    case CommunityRoad::kNothing:
      return int64_t{0};
    case CommunityRoad::kWhole:
      if (!whole) return full_replace(conn, min_size);
      {
        HV_ASSIGN(std::string json, write_community_json(*whole));
        return store_communities_json(conn, json);
      }
    case CommunityRoad::kScope:
      break;
  }
  HV_ASSIGN(std::vector<NodeRow> nodes, load_community_nodes(conn, plan.scope, RowFields::Graph));
  // Every edge at a node of the scope: detection builds its graph from
  // those between two of the nodes and measures cohesion over all of them,
  // as a full detection does.
  HV_ASSIGN(std::vector<EdgeRow> edges, load_community_edges(conn, plan.scope, true, RowFields::Graph));
  HV_TRY(add_loose_nodes(conn, std::move(plan.loose), nodes, edges));
  // A scope left without a node (its communities lost every member) is
  // deleted, with the summaries of its communities.
  std::vector<DetectedCommunity> detected;
  if (!nodes.empty()) {
    sort_for_detection(nodes, edges);
    HV_ASSIGN(int64_t graph_nodes, count_non_file_nodes(conn));
    detected = detect_communities(nodes, edges, min_size, leiden_partition, graph_nodes);
  }
  return replace_communities_subset(conn, plan.scope, detected);
}

Result<int64_t> detect_communities_incremental(sql::Connection& conn, std::span<const std::string> changed_files,
                                               int64_t min_size, std::optional<int64_t> pre_affected_count) {
  HV_ASSIGN(CommunityUpdatePlan plan, plan_incremental_communities(conn, changed_files, pre_affected_count));
  return apply_community_plan(conn, std::move(plan), min_size);
}

}  // namespace holvek
