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

void derive(GraphSnapshot& g, int64_t min_community_size, size_t workers) {
  g.communities = detect_communities(g.nodes, g.edges, min_community_size);
  g.betweenness = whole_graph_betweenness(g.edges, workers);
}

// Runs on a helper thread, or where none can be started, when the result
// is first asked for.
constexpr auto kPolicy = std::launch::async | std::launch::deferred;

}  // namespace

Result<std::future<Result<GraphSnapshot>>> start_graph_snapshot(sql::Connection& conn, int64_t min_community_size,
                                                                size_t workers) {
  if (std::optional<sql::Connection> reader = open_snapshot_reader(conn)) {
    return std::async(kPolicy, [reader = std::move(*reader), min_community_size, workers]() mutable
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
