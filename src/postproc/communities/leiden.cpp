// leiden.cpp: the igraph Leiden run behind community detection (see
// leiden.h).
//
// igraph keeps its random generator and its error handlers in process-wide
// state and the system build is not thread-safe, so every igraph call of
// the module runs under igraph_mutex(). The error handler is our own
// silent one (below), so an error comes back as its code instead of a
// message or an abort: memory igraph was refused becomes std::bad_alloc,
// as a refused C++ allocation does, any other error nullopt.
#include "postproc/communities/leiden.h"

#include <igraph.h>

#include <mutex>
#include <new>

namespace holvek {

namespace {

std::mutex& igraph_mutex() {
  static std::mutex mutex;
  return mutex;
}

// igraph's error handler. igraph's own silent handler runs the clean-up
// list that igraph's functions keep of what they made, but the Leiden run
// lists its aggregated graph twice when rebuilding it fails (once of its
// own, once inside igraph_create, after destroying it first), so running
// the list frees that graph twice and corrupts the heap. The list is
// dropped instead: what the failed run held is left unfreed, at most a few
// copies of the graph, once per failure, and nothing is freed twice.
// Objects of ours are never on the list (the owners below free them).
void drop_igraph_clean_up(const char*, const char*, int, igraph_error_t) {
  IGRAPH_FINALLY_CLEAN(IGRAPH_FINALLY_STACK_SIZE());
}

// The mutex held, and igraph's handlers silenced, for one igraph session.
class IgraphSession {
 public:
  IgraphSession() : lock_(igraph_mutex()) {
    igraph_set_error_handler(drop_igraph_clean_up);
    igraph_set_warning_handler(igraph_warning_handler_ignore);
  }

 private:
  std::lock_guard<std::mutex> lock_;
};

// RAII owners of the igraph objects a run builds.
struct IntVector {
  igraph_vector_int_t v;
  bool live = false;
  explicit IntVector(igraph_integer_t n) { live = igraph_vector_int_init(&v, n) == IGRAPH_SUCCESS; }
  ~IntVector() {
    if (live) igraph_vector_int_destroy(&v);
  }
};

struct RealVector {
  igraph_vector_t v;
  bool live = false;
  explicit RealVector(igraph_integer_t n) { live = igraph_vector_init(&v, n) == IGRAPH_SUCCESS; }
  ~RealVector() {
    if (live) igraph_vector_destroy(&v);
  }
};

struct Graph {
  igraph_t g;
  bool live = false;
  ~Graph() {
    if (live) igraph_destroy(&g);
  }
};

// True on success; false on an igraph error other than refused memory,
// which throws std::bad_alloc: the run could not be made, and no other
// partition may stand for it.
bool succeeded(igraph_error_t rc) {
  if (rc == IGRAPH_ENOMEM) throw std::bad_alloc();
  return rc == IGRAPH_SUCCESS;
}

// Builds the undirected igraph graph of `graph`; false on an igraph error.
bool build_graph(const WeightedGraph& graph, Graph& out, RealVector& weights) {
  IntVector ends(static_cast<igraph_integer_t>(graph.edges.size() * 2));
  if (!ends.live || !weights.live) throw std::bad_alloc();
  for (size_t i = 0; i < graph.edges.size(); ++i) {
    VECTOR(ends.v)[2 * i] = graph.edges[i].first;
    VECTOR(ends.v)[2 * i + 1] = graph.edges[i].second;
    VECTOR(weights.v)[i] = graph.weights[i];
  }
  if (!succeeded(igraph_create(&out.g, &ends.v, graph.vertex_count, IGRAPH_UNDIRECTED))) return false;
  out.live = true;
  return true;
}

bool well_formed(const WeightedGraph& graph) {
  if (graph.vertex_count <= 0 || graph.weights.size() != graph.edges.size()) return false;
  for (const auto& [a, b] : graph.edges)
    if (a < 0 || b < 0 || a >= graph.vertex_count || b >= graph.vertex_count) return false;
  return true;
}

}  // namespace

Partition leiden_partition(const WeightedGraph& graph, const LeidenSettings& settings) {
  if (!well_formed(graph)) return std::nullopt;
  // Vertex strengths and the total weight, for modularity as the
  // objective: node weights k_i and resolution gamma / 2m.
  std::vector<double> strength(static_cast<size_t>(graph.vertex_count), 0.0);
  double total = 0.0;
  for (size_t i = 0; i < graph.edges.size(); ++i) {
    double w = graph.weights[i];
    strength[static_cast<size_t>(graph.edges[i].first)] += w;
    strength[static_cast<size_t>(graph.edges[i].second)] += w;
    total += w;
  }
  if (!(total > 0.0)) return std::nullopt;

  IgraphSession session;
  Graph g;
  RealVector weights(static_cast<igraph_integer_t>(graph.edges.size()));
  if (!build_graph(graph, g, weights)) return std::nullopt;
  RealVector node_weights(graph.vertex_count);
  IntVector membership(graph.vertex_count);
  if (!node_weights.live || !membership.live) throw std::bad_alloc();
  for (size_t i = 0; i < strength.size(); ++i) VECTOR(node_weights.v)[i] = strength[i];

  if (!succeeded(igraph_rng_seed(igraph_rng_default(), settings.seed))) return std::nullopt;
  igraph_integer_t clusters = 0;
  igraph_real_t quality = 0;
  igraph_error_t rc = igraph_community_leiden(&g.g, &weights.v, &node_weights.v, settings.resolution / (2.0 * total),
                                              0.01, false, settings.iterations, &membership.v, &clusters, &quality);
  if (!succeeded(rc)) return std::nullopt;
  std::vector<int64_t> out(static_cast<size_t>(graph.vertex_count));
  for (size_t i = 0; i < out.size(); ++i) out[i] = VECTOR(membership.v)[i];
  return out;
}

std::optional<double> graph_modularity(const WeightedGraph& graph, const std::vector<int64_t>& membership) {
  if (!well_formed(graph) || membership.size() != static_cast<size_t>(graph.vertex_count)) return std::nullopt;
  IgraphSession session;
  Graph g;
  RealVector weights(static_cast<igraph_integer_t>(graph.edges.size()));
  if (!build_graph(graph, g, weights)) return std::nullopt;
  IntVector groups(graph.vertex_count);
  if (!groups.live) throw std::bad_alloc();
  for (size_t i = 0; i < membership.size(); ++i) VECTOR(groups.v)[i] = membership[i];
  igraph_real_t q = 0;
  if (!succeeded(igraph_modularity(&g.g, &groups.v, &weights.v, 1.0, false, &q))) return std::nullopt;
  return q;
}

}  // namespace holvek
