// local_placement.cpp: the community update that places nodes one by one.
//
// When the communities a change touches hold much of a large graph (one
// community often holds most of a repository), clustering them again costs
// what the store holds. Instead the nodes of the changed files, and the
// nodes without a community next to them, each join the community their
// edges most connect them to; the other nodes keep theirs, and so do the
// communities' ids. The nodes that reach no community that way are
// clustered among themselves.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "graph/in_list.h"
#include "graph/queries_nodes.h"
#include "postproc/communities/communities.h"

namespace holvek {

namespace {

constexpr std::string_view kChangedNodesHead =
    "SELECT qualified_name FROM nodes WHERE kind != 'File' AND file_path IN (";
constexpr std::string_view kEndpointsHead =
    "SELECT qualified_name, kind, community_id FROM nodes WHERE qualified_name IN (";
constexpr std::string_view kEdgesFromHead =
    "SELECT id, kind, source_qualified, target_qualified FROM edges WHERE source_qualified IN (";
constexpr std::string_view kEdgesToHead =
    "SELECT id, kind, source_qualified, target_qualified FROM edges WHERE target_qualified IN (";
constexpr std::string_view kAssignSql = "UPDATE nodes SET community_id = ? WHERE qualified_name = ?";
constexpr std::string_view kAddToSizeSql = "UPDATE communities SET size = size + ? WHERE id = ? RETURNING size";
constexpr std::string_view kCountMembersSql =
    "SELECT COUNT(*) FROM nodes WHERE community_id = ? AND kind != 'File'";
constexpr std::string_view kSetSizeSql = "UPDATE communities SET size = ? WHERE id = ?";
constexpr std::string_view kDeleteSummarySql = "DELETE FROM community_summaries WHERE community_id = ?";
constexpr std::string_view kDeleteCommunitySql = "DELETE FROM communities WHERE id = ?";

// Label rounds over the placed nodes: a node whose neighbours are all
// placed nodes gets a community once one of them has one.
constexpr int kPlacementRounds = 16;

struct Endpoint {
  bool is_file = false;
  std::optional<int64_t> community;
};

using Endpoints = std::unordered_map<std::string, Endpoint>;

Result<std::vector<std::string>> changed_node_names(sql::Connection& conn, std::span<const std::string> file_keys) {
  std::vector<std::string> out;
  HV_TRY(for_each_chunk(file_keys, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kChangedNodesHead, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      out.emplace_back(stmt.raw_text(0));
    }
  }));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Adds the kind and community of every stored node among `names`.
Status load_endpoints(sql::Connection& conn, std::span<const std::string> names, Endpoints& out) {
  return for_each_chunk(names, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kEndpointsHead, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      Endpoint e;
      e.is_file = stmt.raw_text(1) == "File";
      HV_ASSIGN(e.community, stmt.get_opt_int(2));
      out.insert_or_assign(std::string(stmt.raw_text(0)), e);
    }
  });
}

// Adds every edge with an end among `names` (exact text) to `out`, by id.
Status load_edges_at(sql::Connection& conn, std::span<const std::string> names, std::map<int64_t, EdgeRow>& out) {
  return for_each_chunk(names, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    for (std::string_view head : {kEdgesFromHead, kEdgesToHead}) {
      HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, head, chunk));
      for (;;) {
        HV_ASSIGN(bool row, stmt.step());
        if (!row) break;
        HV_ASSIGN(int64_t id, stmt.get_int(0));
        if (out.contains(id)) continue;
        EdgeRow edge;
        edge.id = id;
        edge.kind = stmt.raw_text(1);
        edge.source_qualified = stmt.raw_text(2);
        edge.target_qualified = stmt.raw_text(3);
        out.emplace(id, std::move(edge));
      }
    }
    return {};
  });
}

// The names of `edges`' ends that are not yet in `endpoints`, sorted.
std::vector<std::string> unknown_ends(const std::map<int64_t, EdgeRow>& edges, const Endpoints& endpoints) {
  std::set<std::string> out;
  for (const auto& [id, edge] : edges)
    for (const std::string* end : {&edge.source_qualified, &edge.target_qualified})
      if (!endpoints.contains(*end)) out.insert(*end);
  return {out.begin(), out.end()};
}

struct Neighbour {
  std::string_view name;
  double weight = 0;
};

// Per placed node, its neighbours among the stored non-File nodes, each once
// with the heaviest kind weight of the edges between them, so that neither
// the edges' nor the nodes' row order matters.
std::unordered_map<std::string_view, std::vector<Neighbour>> neighbourhoods(
    const std::vector<std::string>& placed, const std::map<int64_t, EdgeRow>& edges, const Endpoints& endpoints) {
  std::unordered_set<std::string_view> is_placed(placed.begin(), placed.end());
  std::map<std::pair<std::string_view, std::string_view>, double> pairs;
  for (const auto& [id, edge] : edges) {
    std::string_view s = edge.source_qualified;
    std::string_view t = edge.target_qualified;
    if (s == t || (!is_placed.contains(s) && !is_placed.contains(t))) continue;
    auto se = endpoints.find(edge.source_qualified);
    auto te = endpoints.find(edge.target_qualified);
    if (se == endpoints.end() || te == endpoints.end() || se->second.is_file || te->second.is_file) continue;
    double& w = pairs[std::minmax(s, t)];
    w = std::max(w, edge_kind_weight(edge.kind));
  }
  std::unordered_map<std::string_view, std::vector<Neighbour>> out;
  for (const auto& [pair, weight] : pairs) {
    if (is_placed.contains(pair.first)) out[pair.first].push_back({pair.second, weight});
    if (is_placed.contains(pair.second)) out[pair.second].push_back({pair.first, weight});
  }
  return out;
}

// The community of each placed node. A placed node starts in its stored
// community; in name order, each then joins the community with the largest
// total weight among its neighbours' (the smallest id on a tie), over
// rounds until none moves. Nodes outside `placed` keep their stored
// community. A node without any neighbour leaves its community when
// communities need two members, as a detection leaves it out. No entry:
// no community.
std::unordered_map<std::string_view, int64_t> place(
    const std::vector<std::string>& placed, const std::unordered_map<std::string_view, std::vector<Neighbour>>& near,
    const Endpoints& endpoints, int64_t min_size) {
  std::unordered_map<std::string_view, int64_t> label;
  std::unordered_set<std::string_view> is_placed(placed.begin(), placed.end());
  for (const std::string& name : placed) {
    std::optional<int64_t> stored = endpoints.find(name)->second.community;
    if (stored && (min_size <= 1 || near.contains(name))) label.emplace(name, *stored);
  }
  auto community_of = [&](std::string_view name) -> std::optional<int64_t> {
    if (is_placed.contains(name)) {
      auto it = label.find(name);
      return it == label.end() ? std::nullopt : std::optional<int64_t>(it->second);
    }
    return endpoints.find(std::string(name))->second.community;
  };
  for (int round = 0; round < kPlacementRounds; ++round) {
    bool moved = false;
    for (const std::string& name : placed) {
      auto it = near.find(name);
      if (it == near.end()) continue;
      std::map<int64_t, double> weight;
      for (const Neighbour& n : it->second)
        if (std::optional<int64_t> c = community_of(n.name)) weight[*c] += n.weight;
      if (weight.empty()) continue;
      auto best = weight.begin();
      for (auto w = weight.begin(); w != weight.end(); ++w)
        if (w->second > best->second) best = w;
      auto [at, inserted] = label.try_emplace(name, best->first);
      if (inserted || at->second != best->first) {
        at->second = best->first;
        moved = true;
      }
    }
    if (!moved) break;
  }
  return label;
}

// Communities for the placed nodes that reached none but have an edge to
// another such node: a detection over them and the edges among them.
Result<std::vector<DetectedCommunity>> cluster_unplaced(sql::Connection& conn, const std::vector<std::string>& placed,
                                                        const std::unordered_map<std::string_view, int64_t>& label,
                                                        const std::unordered_map<std::string_view, std::vector<Neighbour>>& near,
                                                        const std::map<int64_t, EdgeRow>& edges, int64_t min_size) {
  std::unordered_set<std::string_view> unplaced;
  for (const std::string& name : placed)
    if (!label.contains(name)) unplaced.insert(name);
  std::vector<std::string> joined;
  for (const std::string& name : placed) {
    auto it = near.find(name);
    if (!unplaced.contains(name) || it == near.end()) continue;
    for (const Neighbour& n : it->second)
      if (unplaced.contains(n.name)) {
        joined.push_back(name);
        break;
      }
  }
  if (joined.empty()) return std::vector<DetectedCommunity>{};
  HV_ASSIGN(std::vector<NodeRow> nodes, nodes_by_exact_qualified_names(conn, joined));
  std::sort(nodes.begin(), nodes.end(),
            [](const NodeRow& a, const NodeRow& b) { return a.qualified_name < b.qualified_name; });
  std::unordered_set<std::string_view> members(joined.begin(), joined.end());
  std::vector<EdgeRow> among;
  for (const auto& [id, edge] : edges)
    if (members.contains(edge.source_qualified) && members.contains(edge.target_qualified)) among.push_back(edge);
  return detect_communities(nodes, among, min_size);
}

// Moves the placed nodes whose community changed and brings the size of
// every community that gained or lost one in line (by the difference, so
// that a large community's members are not counted again); a community
// left with no node is deleted with its summary. One transaction.
Status write_placement(sql::Connection& conn, const std::vector<std::string>& placed,
                       const std::unordered_map<std::string_view, int64_t>& label, const Endpoints& endpoints) {
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Status {
    HV_ASSIGN(sql::Statement assign, c.prepare(kAssignSql));
    std::map<int64_t, int64_t> change;
    for (const std::string& name : placed) {
      auto it = label.find(name);
      std::optional<int64_t> after = it == label.end() ? std::nullopt : std::optional<int64_t>(it->second);
      std::optional<int64_t> before = endpoints.find(name)->second.community;
      if (before == after) continue;
      if (before) --change[*before];
      if (after) ++change[*after];
      assign.reset();
      HV_TRY(after ? assign.bind_int(1, *after) : assign.bind_null(1));
      HV_TRY(assign.bind_text(2, name));
      HV_TRY(assign.run());
    }
    HV_ASSIGN(sql::Statement add, c.prepare(kAddToSizeSql));
    HV_ASSIGN(sql::Statement count, c.prepare(kCountMembersSql));
    HV_ASSIGN(sql::Statement size, c.prepare(kSetSizeSql));
    HV_ASSIGN(sql::Statement drop_summary, c.prepare(kDeleteSummarySql));
    HV_ASSIGN(sql::Statement drop, c.prepare(kDeleteCommunitySql));
    for (const auto& [id, delta] : change) {
      if (delta == 0) continue;
      add.reset();
      HV_TRY(add.bind_int(1, delta));
      HV_TRY(add.bind_int(2, id));
      HV_ASSIGN(bool row, add.step());
      int64_t left = 0;
      if (row) {
        HV_ASSIGN(left, add.get_int(0));
      }
      if (!row || left > 0) continue;
      // Down to nothing by the stored size: count what is left.
      count.reset();
      HV_TRY(count.bind_int(1, id));
      HV_ASSIGN(bool counted, count.step());
      int64_t n = 0;
      if (counted) {
        HV_ASSIGN(n, count.get_int(0));
      }
      if (n > 0) {
        size.reset();
        HV_TRY(size.bind_int(1, n));
        HV_TRY(size.bind_int(2, id));
        HV_TRY(size.run());
        continue;
      }
      for (sql::Statement* stmt : {&drop_summary, &drop}) {
        stmt->reset();
        HV_TRY(stmt->bind_int(1, id));
        HV_TRY(stmt->run());
      }
    }
    return Status{};
  });
}

}  // namespace

Result<int64_t> place_nodes_locally(sql::Connection& conn, std::span<const std::string> file_keys,
                                    int64_t min_size) {
  HV_ASSIGN(std::vector<std::string> placed, changed_node_names(conn, file_keys));
  if (placed.empty()) return int64_t{0};
  Endpoints endpoints;
  std::map<int64_t, EdgeRow> edges;
  HV_TRY(load_endpoints(conn, placed, endpoints));
  HV_TRY(load_edges_at(conn, placed, edges));
  std::vector<std::string> ends = unknown_ends(edges, endpoints);
  HV_TRY(load_endpoints(conn, ends, endpoints));
  // The neighbours without a community join the placed nodes: a full
  // detection leaves no node with an edge outside every community.
  std::vector<std::string> loose;
  for (const std::string& name : ends) {
    auto it = endpoints.find(name);
    if (it != endpoints.end() && !it->second.is_file && !it->second.community) loose.push_back(name);
  }
  if (!loose.empty()) {
    HV_TRY(load_edges_at(conn, loose, edges));
    HV_TRY(load_endpoints(conn, unknown_ends(edges, endpoints), endpoints));
    placed.insert(placed.end(), loose.begin(), loose.end());
    std::sort(placed.begin(), placed.end());
  }
  auto near = neighbourhoods(placed, edges, endpoints);
  auto label = place(placed, near, endpoints, min_size);
  HV_ASSIGN(std::vector<DetectedCommunity> fresh, cluster_unplaced(conn, placed, label, near, edges, min_size));
  HV_TRY(write_placement(conn, placed, label, endpoints));
  if (fresh.empty()) return int64_t{0};
  return replace_communities_subset(conn, std::span<const int64_t>(), fresh);
}

}  // namespace holvek
