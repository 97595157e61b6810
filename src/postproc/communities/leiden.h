// leiden.h: the clustering facility behind community detection.
//
// Detection hands a weighted undirected graph and the run's settings to a
// Partitioner and gets back a community number per vertex, or nullopt when
// the facility gives none (detection then groups by directory). A facility
// refused memory throws std::bad_alloc: a partition it could not make is
// no reason for another one. leiden_partition is the real one (igraph's
// Leiden run optimising modularity); tests pass their own to fix the
// partition.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace holvek {

struct WeightedGraph {
  int64_t vertex_count = 0;
  std::vector<std::pair<int64_t, int64_t>> edges;  // undirected, vertices from 0
  std::vector<double> weights;                     // one per edge
};

struct LeidenSettings {
  double resolution = 1.0;
  int64_t iterations = 2;
  double tolerance = 1e-10;
  uint64_t seed = 20260813;
};

inline constexpr uint64_t kLeidenSeed = 20260813;

// Community number per vertex, or nullopt when the facility gives none.
using Partition = std::optional<std::vector<int64_t>>;
using Partitioner = std::function<Partition(const WeightedGraph&, const LeidenSettings&)>;

// igraph's Leiden run with modularity as the objective: vertex weights are
// the vertex strengths and the resolution is divided by twice the total
// edge weight. igraph's random generator is seeded with the settings' seed
// before the run. Every igraph call of the process runs under one mutex,
// with igraph's error and warning handlers silenced. nullopt for a graph
// without edge weight or an input igraph rejects; memory igraph was
// refused throws std::bad_alloc.
Partition leiden_partition(const WeightedGraph& graph, const LeidenSettings& settings);

// The modularity (resolution 1) of `membership` over `graph`, as igraph
// computes it; nullopt on an igraph error, std::bad_alloc when igraph was
// refused memory.
std::optional<double> graph_modularity(const WeightedGraph& graph, const std::vector<int64_t>& membership);

}  // namespace holvek
