// impact_index.h: the impact radius's in-memory view of the edges table,
// kept with the store's connection between calls.
//
// One read of the edges table gives every endpoint name a number, the
// walkable (TrustedBridges) edges as an undirected adjacency, every edge by
// its source, and the CROSS_ARTIFACT edges. The impact radius walks and
// picks its edges here and reads full rows only for the edges it returns,
// by id. The answers keep the row order of the statements they replace.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/impact/level_walk.h"

namespace holvek {

struct IndexedEdge {
  int64_t id = 0;  // the edge's rowid
  uint32_t source = 0;
  uint32_t target = 0;
};

struct ImpactIndex {
  EdgeIndex walk;  // every endpoint name; `next` holds the walkable edges only
  // By source name: (edge id, target name) of every edge, ascending id.
  std::vector<std::vector<std::pair<int64_t, uint32_t>>> out;
  // Every edge of kind 'CROSS_ARTIFACT', ascending id.
  std::vector<IndexedEdge> cross_artifact;

  // The number of `name`, or nullopt when no edge has it at either end.
  std::optional<uint32_t> find(const std::string& name) const;
};

Result<ImpactIndex> load_impact_index(sql::Connection& conn);

// The index of one connection, kept between calls. It is read again when
// anything may have written to the store since it was read: another
// connection's commit (PRAGMA data_version), a schema change (PRAGMA
// schema_version) or any row this connection inserted, updated or deleted
// (sqlite3_total_changes64, triggers included), whatever the table.
struct WalkCache {
  std::optional<ImpactIndex> index;
  int64_t data_version = 0;
  int64_t schema_version = 0;
  int64_t total_changes = 0;
};

// The cache's index, read again first if it may be out of date. Call it
// before the caller's own writes of the call (temporary tables, say) and
// note_own_writes after them: those writes touch no edge.
Result<const ImpactIndex*> cached_impact_index(sql::Connection& conn, WalkCache& cache);
void note_own_writes(sql::Connection& conn, WalkCache& cache);

// The ids of the edges whose source and target are both among `members`,
// member by member in turn (a repeated member counts at its first place),
// each member's edges by ascending id: the order of "SELECT e.* FROM m s
// CROSS JOIN edges e ON e.source_qualified = s.qn INNER JOIN m t ON
// e.target_qualified = t.qn" over a table m filled in `members` order.
std::vector<int64_t> edge_ids_among(const ImpactIndex& index, std::span<const uint32_t> members);

// For each chunk of `chunk_size` names in turn, the ids of the
// CROSS_ARTIFACT edges with either end in the chunk, ascending (an edge is
// listed again for each chunk it touches): the rows of "kind =
// 'CROSS_ARTIFACT' AND (source_qualified IN (chunk) OR target_qualified IN
// (chunk))" read through the kind index.
std::vector<int64_t> cross_artifact_ids_touching(const ImpactIndex& index, std::span<const std::string> names,
                                                 size_t chunk_size);

}  // namespace holvek
