// graph_snapshot.cpp: loading and deriving the full road's graph snapshot
// (see graph_snapshot.h).
#include "postproc/graph_snapshot.h"

#include <optional>
#include <utility>

#include "graph/loaders.h"
#include "graph/snapshot_reader.h"
#include "postproc/communities/communities.h"

namespace holvek {

namespace {

Status load_graph(sql::Connection& conn, GraphSnapshot& g) {
  HV_ASSIGN(g.nodes, load_graph_nodes(conn, true));
  HV_ASSIGN(g.edges, load_all_edges(conn));
  return {};
}

// Runs on a helper thread, or where none can be started, when the result
// is first asked for.
constexpr auto kPolicy = std::launch::async | std::launch::deferred;

// The nodes through one reader and the edges through the other, at once.
// Both readers began their transactions before any later write, so they
// see one state of the store.
Status load_graph_split(sql::Connection& node_reader, sql::Connection& edge_reader, GraphSnapshot& g) {
  auto nodes = std::async(kPolicy, [&node_reader] {
    auto loaded = load_graph_nodes(node_reader, true);
    node_reader.close();
    return loaded;
  });
  auto edges = load_all_edges(edge_reader);
  edge_reader.close();
  auto loaded_nodes = nodes.get();
  HV_TRY(loaded_nodes);
  HV_TRY(edges);
  g.nodes = std::move(*loaded_nodes);
  g.edges = std::move(*edges);
  return {};
}

// The partition and the betweenness read the same rows and nothing else:
// they are computed side by side, each as it would be alone.
void derive(GraphSnapshot& g, int64_t min_community_size, size_t workers) {
  auto betweenness = std::async(kPolicy, [&g, workers] { return whole_graph_betweenness(g.edges, workers); });
  g.communities = detect_communities(g.nodes, g.edges, min_community_size);
  g.betweenness = betweenness.get();
}

}  // namespace

Result<std::future<Result<GraphSnapshot>>> start_graph_snapshot(sql::Connection& conn, int64_t min_community_size,
                                                                size_t workers) {
  std::optional<sql::Connection> node_reader = open_snapshot_reader(conn);
  std::optional<sql::Connection> edge_reader;
  if (node_reader) edge_reader = open_snapshot_reader(conn);
  if (node_reader && edge_reader) {
    return std::async(kPolicy, [nodes = std::move(*node_reader), edges = std::move(*edge_reader),
                                min_community_size, workers]() mutable -> Result<GraphSnapshot> {
      GraphSnapshot g;
      HV_TRY(load_graph_split(nodes, edges, g));
      derive(g, min_community_size, workers);
      return g;
    });
  }
  if (node_reader) {
    return std::async(kPolicy, [reader = std::move(*node_reader), min_community_size, workers]() mutable
                               -> Result<GraphSnapshot> {
      GraphSnapshot g;
      Status loaded = load_graph(reader, g);
      reader.close();
      HV_TRY(loaded);
      derive(g, min_community_size, workers);
      return g;
    });
  }
  GraphSnapshot g;
  HV_TRY(load_graph(conn, g));
  return std::async(kPolicy, [g = std::move(g), min_community_size, workers]() mutable -> Result<GraphSnapshot> {
    derive(g, min_community_size, workers);
    return std::move(g);
  });
}

}  // namespace holvek
