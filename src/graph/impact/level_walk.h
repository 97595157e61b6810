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

// Name -> smallest depth, the start names included at depth 0.
Result<std::unordered_map<std::string, int64_t>> walk_levels(sql::Connection& conn,
                                                             std::span<const std::string> start,
                                                             int64_t max_depth, WalkEdges edges);

}  // namespace holvek
