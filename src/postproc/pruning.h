// pruning.h: repair and removal of derived rows that point at deleted
// nodes, flows or communities.
//
// After files are removed or re-stored, flow paths may name nodes that no
// longer exist and membership, snapshot, summary and risk rows may point at
// nothing. The pruning repairs flow paths from their surviving members,
// deletes the orphaned rows table by table in a fixed order so that the
// deletions cascade, and refreshes the community statistics.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "postproc/communities/communities.h"

namespace holvek {

// The community statistics refresh the pruning runs before it prunes
// community summaries; returns {"deleted":n,"updated":m} as JSON text.
using CommunityStatsRefresh = Result<std::string> (*)(sql::Connection&);

// Keys with a count above 0 only: "flows_repaired", "communities" and the
// five pruned table names. Each statement commits on its own.
Result<std::unordered_map<std::string, int64_t>> prune_orphaned_graph_structures(
    sql::Connection& conn, CommunityStatsRefresh refresh = refresh_community_stats);

}  // namespace holvek
