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
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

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

// Every walkable edge as an undirected adjacency over interned names.
struct EdgeIndex {
  std::unordered_map<std::string, uint32_t> id;
  std::vector<const std::string*> name;  // keys of `id`, by number
  std::vector<std::vector<uint32_t>> next;

  uint32_t intern(std::string text);
};

Result<EdgeIndex> load_edge_index(sql::Connection& conn, WalkEdges edges);

// The TrustedBridges edge index of one connection, kept between calls. It
// is read again when anything may have written to the store since it was
// read: another connection's commit (PRAGMA data_version), a schema change
// (PRAGMA schema_version) or any row this connection inserted, updated or
// deleted (sqlite3_total_changes64, triggers included), whatever the table.
struct WalkCache {
  std::optional<EdgeIndex> index;
  int64_t data_version = 0;
  int64_t schema_version = 0;
  int64_t total_changes = 0;
};

// The cache's index, read again first if it may be out of date. Call it
// before the caller's own writes of the call (temporary tables, say) and
// note_own_writes after them: those writes touch no edge.
Result<const EdgeIndex*> cached_edge_index(sql::Connection& conn, WalkCache& cache);
void note_own_writes(sql::Connection& conn, WalkCache& cache);

// Name -> smallest depth, the start names included at depth 0.
// `in_memory_frontier` only changes the cost, never the result. Given
// `cached`, an index loaded for the same `edges`, the whole walk runs in
// memory over it.
Result<std::unordered_map<std::string, int64_t>> walk_levels(sql::Connection& conn,
                                                             std::span<const std::string> start,
                                                             int64_t max_depth, WalkEdges edges,
                                                             size_t in_memory_frontier = kWalkInMemoryFrontier,
                                                             const EdgeIndex* cached = nullptr);

}  // namespace holvek
