// flow_graph.h: the in-memory flow graph every flow operation works on.
//
// The accepted flow edges (every CALLS edge; a CROSS_ARTIFACT edge only
// when its target is a stored node and its tier is trusted) as adjacency in
// both directions, the names that have tests, and the stored nodes by
// qualified name and by id. Built afresh for each operation and dropped
// at its end; nothing is cached between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"

namespace holvek {

using FlowAdjacencyMap = std::unordered_map<std::string, std::vector<std::string>>;

// What tracing reads of one source's adjacency list, derived once per graph
// so that a flow through a node that calls many names costs no more than
// the members it can add.
struct FlowCallees {
  // The targets that are nodes of the graph, each once, in list order.
  std::vector<const NodeRow*> nodes;
  // The entries of the list that name no node stored anywhere in the store.
  int64_t unstored = 0;
};

struct FlowGraph {
  FlowGraph() = default;
  FlowGraph(FlowGraph&&) = default;
  FlowGraph& operator=(FlowGraph&&) = default;
  // The two indexes point into `nodes`: a copy would point into the original.
  FlowGraph(const FlowGraph&) = delete;
  FlowGraph& operator=(const FlowGraph&) = delete;

  // Source name -> target names, one entry per edge row, in row order.
  FlowAdjacencyMap adjacency;
  // Target name -> the sources whose list holds it, once per occurrence.
  FlowAdjacencyMap reverse_adjacency;
  // Each node once; the two indexes refer to these.
  std::vector<NodeRow> nodes;
  std::unordered_map<std::string, const NodeRow*> nodes_by_qn;
  std::unordered_map<int64_t, const NodeRow*> nodes_by_id;
  // source_qualified of every TESTED_BY edge.
  std::unordered_set<std::string> tested_names;
  // Subgraphs only: adjacency targets that are stored nodes of the store
  // but lie outside the subgraph, so that "stored" means the same on both
  // kinds of graph.
  std::unordered_set<std::string> stored_outside;
  // One entry per source of `adjacency` (every list there has a target),
  // keyed by views of adjacency's keys.
  std::unordered_map<std::string_view, FlowCallees> callees;

  // True when `qn` names a node stored anywhere in the store.
  bool is_stored_name(const std::string& qn) const {
    return nodes_by_qn.contains(qn) || stored_outside.contains(qn);
  }

  const NodeRow* node_by_qn(const std::string& qn) const {
    auto it = nodes_by_qn.find(qn);
    return it == nodes_by_qn.end() ? nullptr : it->second;
  }
  const NodeRow* node_by_id(int64_t id) const {
    auto it = nodes_by_id.find(id);
    return it == nodes_by_id.end() ? nullptr : it->second;
  }
  // The callees of `qn`, or nullptr when it calls nothing.
  const FlowCallees* callees_of(std::string_view qn) const {
    auto it = callees.find(qn);
    return it == callees.end() ? nullptr : &it->second;
  }
  // Takes ownership of `rows` and indexes them.
  void set_nodes(std::vector<NodeRow>&& rows);
  // Derives reverse_adjacency and callees from adjacency, the nodes and
  // stored_outside, which must all be in place.
  void index_edges();
};

struct FlowEdges {
  FlowAdjacencyMap adjacency;
  std::unordered_set<std::string> tested_names;
};

// Edge-row selection of the flow code: the kind, the target and the two
// tier sources. A target starting with "<unresolved:" is refused; the tier
// is the trimmed confidence_tier column, else the trimmed string under
// `confidence_tier` in `extra`, else EXTRACTED; HIGH, EXTRACTED and EXACT
// (ASCII case ignored) are accepted.
bool is_flow_edge(std::string_view target, const std::optional<std::string>& confidence_tier,
                  const std::optional<std::string>& extra);

// The flow edges of the whole store.
Result<FlowEdges> load_flow_edges(sql::Connection& conn);
// The whole flow graph: the flow edges and every node.
Result<FlowGraph> build_flow_graph(sql::Connection& conn);
// The flow graph restricted to the nodes of `names`: their nodes, and
// every flow or test edge with at least one end among them. As in the
// whole graph, a CROSS_ARTIFACT edge enters only when its target is a
// stored node.
Result<FlowGraph> build_flow_subgraph(sql::Connection& conn, const std::unordered_set<std::string>& names);

// Every name that is the target of some adjacency entry.
std::unordered_set<std::string> called_node_set(const FlowAdjacencyMap& adjacency);

}  // namespace holvek
