// impact_radius.h: what a change to some files can reach in the stored graph.
//
// Every node stored under the changed files is a seed. The walk follows
// stored edges in both directions, level by level, up to `max_depth` steps
// (untrusted or unresolved cross-artifact bridges are not followed), and the
// result lists the seed nodes, the reached nodes nearest first, their files,
// every edge among seeds and reached nodes, and the bridges among them.
//
// The seeds and the reached nodes' names are kept in the connection's TEMP
// table _impact_seeds (in memory; it never reaches the database file): it is
// emptied at the start of every call that has seeds and holds that call's
// names afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/impact/impact_index.h"
#include "graph/rows.h"

namespace holvek {

struct ImpactRadius {
  std::vector<NodeRow> changed_nodes;
  std::vector<NodeRow> impacted_nodes;    // by (depth, qualified_name)
  std::vector<std::string> impacted_files;
  std::vector<EdgeRow> edges;
  std::vector<JsonValue> bridge_transitions;
  std::vector<JsonValue> low_confidence_bridges;
  bool truncated = false;
  int64_t total_impacted = 0;
};

// `max_nodes` must not be negative (the caller checks). The caller holds the
// store's connection lock. Given `cache` (the connection's), the walk and
// the choice of edges run in memory over the cached edge index, with the
// same result; only the rows returned are read.
Result<ImpactRadius> impact_radius(sql::Connection& conn, std::span<const std::string> changed_files,
                                   int64_t max_depth, int64_t max_nodes, WalkCache* cache = nullptr);

// Adds `names` to _impact_seeds in order, in one statement; names already
// there are skipped.
Status insert_impact_seeds(sql::Connection& conn, std::span<const std::string> names);

}  // namespace holvek
