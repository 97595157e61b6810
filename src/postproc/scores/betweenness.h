// betweenness.h: betweenness centrality of a directed, unweighted graph.
//
// Brandes' algorithm: one breadth-first pass per source counts shortest
// paths, a pass back over the visit order accumulates each node's share.
// Up to kExactBetweennessLimit names every node is a source; above it a
// fixed sample of the names with the smallest FNV-1a hashes is used and its
// contributions are scaled up, so the same graph always gives the same
// values. Values are normalised by (n-1)(n-2) and not rounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace holvek {

inline constexpr size_t kExactBetweennessLimit = 5000;
inline constexpr size_t kMinBetweennessSamples = 64;
inline constexpr size_t kMaxBetweennessSamples = 500;

// Number of sampled sources for n names (n when exact).
size_t betweenness_source_count(size_t n);

// Every name that occurs in `pairs` (source, target) -> its betweenness.
// Parallel pairs count as separate paths; self-loops lie on no path. The
// sources' passes run on up to `workers` threads; the values are the same
// bits for any number of workers.
std::unordered_map<std::string, double> compute_betweenness(
    const std::vector<std::pair<std::string, std::string>>& pairs, size_t workers = 1);

}  // namespace holvek
