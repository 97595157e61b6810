// graph_snapshot.cpp: loading and deriving the full road's graph snapshot
// (see graph_snapshot.h).
#include "postproc/graph_snapshot.h"

#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "core/helper_task.h"

#include "graph/loaders.h"
#include "graph/snapshot_reader.h"
#include "postproc/communities/communities.h"

namespace holvek {

namespace {

// Runs on a helper thread, or where none can be started, when the result
// is first asked for.
constexpr auto kPolicy = std::launch::async | std::launch::deferred;

Status load_graph(sql::Connection& conn, GraphSnapshot& g) {
  HV_ASSIGN(g.nodes, load_graph_nodes(conn, true));
  HV_ASSIGN(g.edges, load_all_edges(conn));
  return {};
}

// The snapshot read in three parts at once, each through its own reader:
// the nodes, and the edges below and above the middle of their id span.
// The readers began their transactions one after another with no write in
// between, so they see one state of the store, and the two edge parts put
// together are the edge table in id order, as one reader would load it.
struct SplitLoad {
  sql::Connection nodes;
  sql::Connection lower_edges;
  sql::Connection upper_edges;
  EdgeIdSpan span;
};

Status load_graph_split(SplitLoad& load, GraphSnapshot& g) {
  const EdgeIdSpan& span = load.span;
  // Halfway, in unsigned arithmetic: ids may lie anywhere in 64 bits.
  const uint64_t width = static_cast<uint64_t>(span.last) - static_cast<uint64_t>(span.first);
  const auto middle = static_cast<int64_t>(static_cast<uint64_t>(span.first) + width / 2);
  const uint64_t upper_width = width - width / 2;  // ids above the middle
  const auto total = static_cast<size_t>(span.count);
  auto nodes = std::async(kPolicy, [&load] {
    auto loaded = load_graph_nodes(load.nodes, true);
    load.nodes.close();
    return loaded;
  });
  auto upper = std::async(kPolicy, [&load, middle, upper_width, &span, total] {
    Result<std::vector<EdgeRow>> loaded = std::vector<EdgeRow>();
    if (upper_width > 0)
      loaded = load_edges_between(load.upper_edges, middle + 1, span.last,
                                  static_cast<size_t>(std::min<uint64_t>(total, upper_width)));
    load.upper_edges.close();
    return loaded;
  });
  // The lower part's vector is reserved for every edge: the upper part is
  // appended to it without moving it.
  auto lower = load_edges_between(load.lower_edges, span.first, middle, total);
  load.lower_edges.close();
  auto loaded_upper = upper.get();
  auto loaded_nodes = nodes.get();
  HV_TRY(loaded_nodes);
  HV_TRY(lower);
  HV_TRY(loaded_upper);
  g.nodes = std::move(*loaded_nodes);
  g.edges = std::move(*lower);
  g.edges.insert(g.edges.end(), std::make_move_iterator(loaded_upper->begin()),
                 std::make_move_iterator(loaded_upper->end()));
  return {};
}

// The three readers and the edge span, or none when any of them cannot be had.
std::optional<SplitLoad> open_split_load(sql::Connection& conn) {
  std::optional<std::string> file = wal_store_file(conn);
  if (!file) return std::nullopt;
  std::array<std::optional<sql::Connection>, 3> readers;
  for (auto& reader : readers) {
    reader = open_snapshot_reader(*file);
    if (!reader) return std::nullopt;
  }
  auto span = edge_id_span(conn);
  if (!span) return std::nullopt;
  return SplitLoad{std::move(*readers[0]), std::move(*readers[1]), std::move(*readers[2]), *span};
}

// The partition and the betweenness read the same rows and nothing else:
// they are computed side by side, each as it would be alone.
void derive(GraphSnapshot& g, int64_t min_community_size, size_t workers) {
  // In the order detection works in, before the betweenness reads them.
  sort_for_detection(g.nodes, g.edges);
  auto betweenness = std::async(kPolicy, [&g, workers] { return whole_graph_betweenness(g.edges, workers); });
  g.communities = detect_communities(g.nodes, g.edges, min_community_size);
  g.betweenness = betweenness.get();
}

}  // namespace

Result<std::future<Result<GraphSnapshot>>> start_graph_snapshot(sql::Connection& conn, int64_t min_community_size,
                                                                size_t workers) {
  if (std::optional<SplitLoad> opened = open_split_load(conn)) {
    auto load = std::make_shared<SplitLoad>(std::move(*opened));
    auto take = [load, min_community_size, workers]() -> Result<GraphSnapshot> {
      GraphSnapshot g;
      HV_TRY(load_graph_split(*load, g));
      derive(g, min_community_size, workers);
      return g;
    };
    return run_beside(take);
  }
  auto g = std::make_shared<GraphSnapshot>();
  HV_TRY(load_graph(conn, *g));
  auto take = [g, min_community_size, workers]() -> Result<GraphSnapshot> {
    derive(*g, min_community_size, workers);
    return std::move(*g);
  };
  return run_beside(take);
}

}  // namespace holvek
