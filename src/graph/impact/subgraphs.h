// subgraphs.h: the stored graph around chosen nodes.
//
// `subgraph` gives the stored nodes of a list of names and the edges that
// lead from one named node to another; `local_subgraph` collects every name
// within a number of steps of a start name (both directions, every edge)
// and gives the stored nodes among them with an undirected adjacency list.
// Both only read; the caller holds the store's connection lock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"

namespace holvek {

struct Subgraph {
  std::vector<NodeRow> nodes;  // one per requested name that finds a node, in request order
  std::vector<EdgeRow> edges;
};

// Sources match with key normalisation, targets only as exact text among
// the requested names.
Result<Subgraph> subgraph(sql::Connection& conn, std::span<const std::string> qualified_names);

struct LocalSubgraph {
  std::unordered_map<std::string, NodeRow> nodes;                      // reached stored nodes
  std::unordered_map<std::string, std::vector<std::string>> adjacency;  // every reached name
};

// A `max_depth` of 0 or less reaches only the start name.
Result<LocalSubgraph> local_subgraph(sql::Connection& conn, const std::string& start_qn, int64_t max_depth);

}  // namespace holvek
