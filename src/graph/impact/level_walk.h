// level_walk.h: breadth-first walk over stored edge endpoints.
//
// Starting from a set of names at depth 0, each level follows every stored
// edge leaving or entering a name of the previous level and records the
// other endpoint at the next depth. A name keeps the first (smallest) depth
// at which it is met. The walk stops at `max_depth` or as soon as a level
// adds no new name, so a large depth costs no more than the graph's reach.
// Reached names need not be stored nodes: bare or unresolved call targets
// are walked through like any other name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// A CROSS_ARTIFACT edge is walked only when its tier (NULL read as
// EXTRACTED, compared in upper case) is trusted and neither endpoint is
// unresolved (LIKE: any ASCII letter case). Every other edge is walked.
// A macro so that it can be pasted into longer literals.
#define HV_TRUSTED_BRIDGE_CONDITION_SQL                                                                       \
  "( kind != 'CROSS_ARTIFACT' OR ( UPPER(COALESCE(confidence_tier, 'EXTRACTED')) IN ('EXACT', 'HIGH', "       \
  "'EXTRACTED') AND target_qualified NOT LIKE '<unresolved:%' AND source_qualified NOT LIKE '<unresolved:%' ) )"

enum class WalkEdges {
  All,              // every stored edge
  TrustedBridges,   // CROSS_ARTIFACT edges only when trusted and resolved
};

// Once a level holds this many names, reading every walkable edge once and
// finishing the walk in memory is cheaper than looking the names up 450 at
// a time for each further level.
inline constexpr size_t kWalkInMemoryFrontier = 4000;

// Every walkable edge as an undirected adjacency over interned names.
struct EdgeIndex {
  std::unordered_map<std::string, uint32_t> id;
  std::vector<const std::string*> name;  // keys of `id`, by number
  std::vector<std::vector<uint32_t>> next;

  uint32_t intern(std::string text);
};

Result<EdgeIndex> load_edge_index(sql::Connection& conn, WalkEdges edges);

// The names reached from `start` (ids of `index`) over its edges, level by
// level: levels[0] holds the distinct start ids, levels[k] the ids first
// met at depth k, in the order met. Stops at `max_depth` or at the first
// level that adds no name (an empty last level is not kept).
std::vector<std::vector<uint32_t>> walk_index(const EdgeIndex& index, std::span<const uint32_t> start,
                                              int64_t max_depth);

// Name -> smallest depth, the start names included at depth 0.
// `in_memory_frontier` only changes the cost, never the result.
Result<std::unordered_map<std::string, int64_t>> walk_levels(sql::Connection& conn,
                                                             std::span<const std::string> start,
                                                             int64_t max_depth, WalkEdges edges,
                                                             size_t in_memory_frontier = kWalkInMemoryFrontier);

}  // namespace holvek
