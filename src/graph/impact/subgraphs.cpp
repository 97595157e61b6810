// subgraphs.cpp: subgraphs by name list and around one start name.
#include "graph/impact/subgraphs.h"

#include <unordered_set>
#include <utility>

#include "graph/impact/level_walk.h"
#include "graph/loaders.h"
#include "graph/queries_edges.h"
#include "graph/queries_nodes.h"

namespace holvek {

// Builds two kinds of subgraph from stored rows. One looks up a caller's list of names and keeps
// the edges whose targets are in it; the other first widens one name through walk_levels, then
// loads the nodes and edges among the names reached.
Result<Subgraph> subgraph(sql::Connection& conn, std::span<const std::string> qualified_names) {
  Subgraph out;
  HV_ASSIGN(auto by_name, nodes_by_qualified_names(conn, qualified_names));
  out.nodes = nodes_in_request_order(qualified_names, by_name);
  std::unordered_set<std::string> name_set(qualified_names.begin(), qualified_names.end());
  std::vector<std::string> names(name_set.begin(), name_set.end());
  HV_ASSIGN(auto touching, edges_touching_nodes(conn, names));
  out.edges = edges_into_name_set(touching.first, name_set);
  return out;
}

Result<LocalSubgraph> local_subgraph(sql::Connection& conn, const std::string& start_qn, int64_t max_depth) {
  LocalSubgraph out;
  HV_ASSIGN(auto depth_by_name, walk_levels(conn, std::span<const std::string>(&start_qn, 1), max_depth,
                                            WalkEdges::All));
  std::unordered_set<std::string> reached;
  reached.reserve(depth_by_name.size());
  for (auto& [name, _] : depth_by_name) reached.insert(name);
  std::vector<std::string> reached_list(reached.begin(), reached.end());

  HV_ASSIGN(std::vector<NodeRow> rows, nodes_by_exact_qualified_names(conn, reached_list));
  for (NodeRow& n : rows) {
    // The key is copied out first because the row, with its own name, is moved into the map.
    std::string key = n.qualified_name;
    out.nodes.insert_or_assign(std::move(key), std::move(n));
  }
  // Gives each reached name an entry, so one without edges has an empty list rather than none.
  for (const std::string& name : reached_list) out.adjacency.try_emplace(name);
  HV_ASSIGN(std::vector<EdgeRow> edges, edges_among(conn, reached));
  for (const EdgeRow& e : edges) {
    // An edge a to b lists b under a and a under b. Repeated edges repeat the neighbour, and an
    // edge from a name to itself lists it twice.
    out.adjacency[e.source_qualified].push_back(e.target_qualified);
    out.adjacency[e.target_qualified].push_back(e.source_qualified);
  }
  return out;
}

}  // namespace holvek
