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

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

enum class WalkEdges {
  All,              // every stored edge
  TrustedBridges,   // CROSS_ARTIFACT edges only when trusted and resolved
};

// Once a level holds this many names, reading every walkable edge once and
// finishing the walk in memory is cheaper than looking the names up 450 at
// a time for each further level.
inline constexpr size_t kWalkInMemoryFrontier = 4000;

// Name -> smallest depth, the start names included at depth 0.
// `in_memory_frontier` only changes the cost, never the result.
Result<std::unordered_map<std::string, int64_t>> walk_levels(sql::Connection& conn,
                                                             std::span<const std::string> start,
                                                             int64_t max_depth, WalkEdges edges,
                                                             size_t in_memory_frontier = kWalkInMemoryFrontier);

}  // namespace holvek
