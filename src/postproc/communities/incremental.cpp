// incremental.cpp: incremental community detection: the scope of
// communities that changed files touch, and the choice between replacing
// just that scope and a full detection and replace.
#include <algorithm>
#include <unordered_set>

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
constexpr std::string_view kScopeNodeCountHead =
    "SELECT COUNT(*) FROM nodes WHERE kind != 'File' AND community_id IN (";
constexpr std::string_view kLooseNodesHead =
    "SELECT * FROM nodes WHERE +community_id IS NULL AND kind != 'File' AND file_path IN (";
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
constexpr std::string_view kStoredSizesHead = "SELECT COALESCE(SUM(size), 0) FROM communities WHERE id IN (";
constexpr std::string_view kAnyCommunitySql = "SELECT EXISTS (SELECT 1 FROM communities)";

// Below this many non-File nodes, a changed file's node without a
// community is placed by a detection of the whole graph, and a scope of
// more than half of the graph by one too.
constexpr int64_t kWholeDetectionNodes = 2048;
// On a larger graph, the most nodes a scope may hold to be clustered again;
// past it the changed files' nodes are placed one by one, so that an
// update's cost follows the change, not the size of the communities it
// touches.
constexpr int64_t kLargestScopeNodes = 2048;

// Adds the integer of column 0 of every row to `out`.
Status collect_ids(sql::Statement& stmt, std::unordered_set<int64_t>& out) {
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    out.insert(id);
  }
}

// Sums column 0 of the statement run over each chunk of `ids`.
Result<int64_t> sum_over_chunks(sql::Connection& conn, std::string_view head, std::span<const int64_t> ids) {
  int64_t sum = 0;
  HV_TRY(for_each_chunk(ids, kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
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

// The seed communities, those next to them and those next to the files'
// nodes without a community; kWhole without a seed, and past half of the
// graph. With `largest` (a large graph) these are kChangedNodes instead,
// and so is a scope of more nodes, told by the seeds' stored sizes before
// their neighbours are looked up.
Result<UpdateScope> scope_of_keys(sql::Connection& conn, std::span<const std::string> file_keys,
                                  NonFileCount& total, std::optional<int64_t> largest) {
  UpdateScope whole;
  UpdateScope changed_nodes{UpdateRoad::kChangedNodes, {}};
  std::unordered_set<int64_t> seeds;
  HV_TRY(for_each_chunk(file_keys, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kSeedCommunitiesHead, chunk));
    return collect_ids(stmt, seeds);
  }));
  if (seeds.empty()) return largest ? changed_nodes : whole;
  std::vector<int64_t> seed_list(seeds.begin(), seeds.end());
  std::sort(seed_list.begin(), seed_list.end());
  if (largest) {
    HV_ASSIGN(int64_t seed_nodes, sum_over_chunks(conn, kStoredSizesHead, seed_list));
    if (seed_nodes > *largest) return changed_nodes;
  }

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

  std::vector<int64_t> scope_list(scope.begin(), scope.end());
  std::sort(scope_list.begin(), scope_list.end());
  HV_ASSIGN(int64_t scope_nodes, sum_over_chunks(conn, kScopeNodeCountHead, scope_list));
  if (largest && (scope_nodes == 0 || scope_nodes > *largest)) return changed_nodes;
  HV_ASSIGN(bool any, total.at_least(1));
  if (scope_nodes == 0 || !any) return whole;
  // More than half of the graph: fewer nodes than twice the scope's.
  HV_ASSIGN(bool twice, total.at_least(2 * scope_nodes));
  if (!twice) return largest ? changed_nodes : whole;
  return UpdateScope{UpdateRoad::kCommunities, std::move(scope_list)};
}

// Whether the graph has kWholeDetectionNodes non-File nodes or more.
Result<bool> large_graph(NonFileCount& total) { return total.at_least(kWholeDetectionNodes); }

// scope_of_keys with the bound for a graph of `total` non-File nodes.
Result<UpdateScope> bounded_scope_of_keys(sql::Connection& conn, std::span<const std::string> file_keys,
                                          NonFileCount& total) {
  std::optional<int64_t> largest;
  HV_ASSIGN(bool large, large_graph(total));
  if (large) largest = kLargestScopeNodes;
  return scope_of_keys(conn, file_keys, total, largest);
}

// The non-File nodes of the files without a community: a node whose
// qualified name is new since the last detection (the writers give the
// others theirs back), or one the detection left out.
Result<std::vector<NodeRow>> loose_nodes(sql::Connection& conn, std::span<const std::string> file_keys) {
  std::vector<NodeRow> out;
  HV_TRY(for_each_chunk(file_keys, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kLooseNodesHead, chunk));
    HV_ASSIGN(std::vector<NodeRow> rows, collect_node_rows(stmt));
    // The nodes join the detection in this order, which the partition
    // follows: by id, whichever index the statement searched.
    std::sort(rows.begin(), rows.end(), [](const NodeRow& a, const NodeRow& b) { return a.id < b.id; });
    for (NodeRow& row : rows) out.push_back(std::move(row));
    return {};
  }));
  return out;
}

// Adds `loose` to `nodes` and, to `edges`, those between a loose node and
// another of `nodes`, each once: the scope's own edges (between members of
// its communities) leave them out.
Status add_loose_nodes(sql::Connection& conn, std::vector<NodeRow> loose, std::vector<NodeRow>& nodes,
                       std::vector<EdgeRow>& edges) {
  if (loose.empty()) return {};
  std::vector<std::string> names;
  names.reserve(loose.size());
  for (const NodeRow& node : loose) names.push_back(node.qualified_name);
  HV_ASSIGN(auto touching, edges_touching_nodes(conn, names));
  for (NodeRow& node : loose) nodes.push_back(std::move(node));
  std::unordered_set<std::string_view> members;
  for (const NodeRow& node : nodes) members.insert(node.qualified_name);
  std::unordered_set<int64_t> seen;
  for (const EdgeRow& edge : edges) seen.insert(edge.id);
  std::vector<EdgeRow> added;
  for (const EdgeMap* by_end : {&touching.first, &touching.second})
    for (const auto& [name, list] : *by_end)
      for (const EdgeRow& edge : list)
        if (members.contains(edge.source_qualified) && members.contains(edge.target_qualified) &&
            seen.insert(edge.id).second)
          added.push_back(edge);
  // The maps' order is the hash table's: the edges go in by id, so that the
  // partition does not depend on it.
  std::sort(added.begin(), added.end(), [](const EdgeRow& a, const EdgeRow& b) { return a.id < b.id; });
  for (EdgeRow& edge : added) edges.push_back(std::move(edge));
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
  HV_ASSIGN(UpdateScope scope, scope_of_keys(conn, keys, total, std::nullopt));
  if (scope.road != UpdateRoad::kCommunities) return Scope();
  return Scope(std::move(scope.ids));
}

Result<UpdateScope> update_scope(sql::Connection& conn, std::span<const std::string> changed_files) {
  HV_ASSIGN(std::vector<std::string> keys, normalize_file_path_keys(conn, changed_files));
  NonFileCount total(conn);
  return bounded_scope_of_keys(conn, keys, total);
}

Result<int64_t> count_affected_communities_normalized(sql::Connection& conn,
                                                      std::span<const std::string> file_paths) {
  if (file_paths.empty()) return int64_t{0};
  HV_ASSIGN(std::vector<std::string> keys, normalize_file_path_keys(conn, file_paths));
  return count_affected_communities(conn, keys);
}

Result<int64_t> detect_communities_incremental(sql::Connection& conn, std::span<const std::string> changed_files,
                                               int64_t min_size, std::optional<int64_t> pre_affected_count) {
  if (changed_files.empty()) return int64_t{0};
  if (pre_affected_count && *pre_affected_count == 0) return int64_t{0};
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
  if (affected == 0 && loose.empty()) return int64_t{0};
  // On a large graph, once the touched communities hold too many nodes (or
  // the files' nodes have none yet), the files' nodes are placed one by
  // one; the store's first partition still comes from a full detection.
  NonFileCount total(conn);
  HV_ASSIGN(UpdateScope scope, bounded_scope_of_keys(conn, keys, total));
  HV_ASSIGN(const bool large, large_graph(total));
  auto local_or_full = [&]() -> Result<int64_t> {
    if (large) {
      HV_ASSIGN(sql::Statement any, conn.prepare(kAnyCommunitySql));
      HV_ASSIGN(bool row, any.step());
      int64_t has = 0;
      if (row) {
        HV_ASSIGN(has, any.get_int(0));
      }
      if (has) return place_nodes_locally(conn, keys, min_size);
    }
    return full_replace(conn, min_size);
  };
  if (scope.road != UpdateRoad::kCommunities) return local_or_full();
  HV_ASSIGN(bool reaches_loose, reaches_other_loose_nodes(conn, scope.ids, loose));
  if (reaches_loose) return local_or_full();
  HV_ASSIGN(std::vector<NodeRow> nodes, load_community_nodes(conn, scope.ids));
  if (nodes.empty()) return local_or_full();
  HV_ASSIGN(std::vector<EdgeRow> edges, load_community_edges(conn, scope.ids, false));
  // The changed files' nodes without a community get one: on a small
  // graph from a detection of the whole, which costs little and gives the
  // cut a full build gives; on a larger one from the detection of the
  // scope, which they join with their edges.
  if (!loose.empty() && !large) return full_replace(conn, min_size);
  HV_TRY(add_loose_nodes(conn, std::move(loose), nodes, edges));
  std::vector<DetectedCommunity> detected = detect_communities(nodes, edges, min_size);
  return replace_communities_subset(conn, scope.ids, detected);
}

}  // namespace holvek
