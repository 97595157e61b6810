// centrality.h: hub scores (degrees) and bridge scores (betweenness).
//
// A run counts the in- and out-degree of every loaded node over the loaded
// edges and the betweenness over the edges whose both ends count, rows
// repeating another's kind, ends, file and line once (graph/counted_edges.h:
// a chain of calls of one name on one line is one call site), then
// replaces the rows of hub_scores and bridge_scores in one BEGIN IMMEDIATE
// transaction. Given changed files whose communities form a small enough
// scope, only the members of those communities are scored and only their
// bridge rows are replaced; the hub rows are then brought in line with the
// stored nodes and edges (hub_refresh.h): those the store's record of
// changes names, or every one when the record is not kept yet. So hub rows
// always equal a full run's (community ids aside). Every run keeps the
// record from then on. The betweenness passes run on up to `workers`
// threads with the same values for any count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"

namespace holvek {

using CentralityCounts = std::unordered_map<std::string, int64_t>;  // "hub_scores_persisted", "bridge_scores_persisted"
using BetweennessValues = std::unordered_map<std::string, double>;

Result<CentralityCounts> compute_centrality_scores(sql::Connection& conn, const std::vector<NodeRow>& nodes,
                                                   const std::vector<EdgeRow>& edges,
                                                   const std::optional<std::vector<std::string>>& changed_files,
                                                   size_t workers = 1);

// The betweenness a run without changed files scores: over every one of
// `edges`. Reads nothing from the store, so it may run on another thread
// while the connection is busy.
BetweennessValues whole_graph_betweenness(const std::vector<EdgeRow>& edges, size_t workers = 1);

// compute_centrality_scores without changed files, given what
// whole_graph_betweenness returned for the same edges.
Result<CentralityCounts> store_whole_graph_scores(sql::Connection& conn, const std::vector<NodeRow>& nodes,
                                                  const std::vector<EdgeRow>& edges,
                                                  const BetweennessValues& betweenness);

// A whole non-File graph already loaded, with whole_graph_betweenness of
// its edges.
struct LoadedGraph {
  const std::vector<NodeRow>& nodes;
  const std::vector<EdgeRow>& edges;
  const BetweennessValues& betweenness;
};

// Loads the nodes and edges (the affected communities' when there is a
// scope, else the non-File graph) and runs compute_centrality_scores.
// Without a scope, `whole` (the stored graph, loaded beforehand) is scored
// instead of loading it again.
Result<CentralityCounts> persist_centrality_scores(sql::Connection& conn,
                                                   const std::optional<std::vector<std::string>>& changed_files,
                                                   size_t workers = 1, const LoadedGraph* whole = nullptr);

}  // namespace holvek
