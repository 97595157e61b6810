// flow_graph.h: the in-memory flow graph every flow operation works on.
//
// The accepted flow edges (every CALLS edge; a CROSS_ARTIFACT edge only
// when its target is a stored node and its tier is trusted) as adjacency in
// both directions, and the stored nodes with what tracing and the
// entry-point rules read of them. Built afresh for each operation and
// dropped at its end; nothing is cached between calls.
//
// Every name the graph meets (a node's qualified name, an edge's source or
// target) is kept once and numbered; the adjacency is kept by those numbers,
// and each node knows the nodes it calls, so tracing follows integers and
// never hashes a name.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "core/text_slots.h"
#include "core/text_store.h"
#include "graph/flows/callee_order.h"
#include "graph/rows.h"

namespace holvek {

// One stored node as the flow code reads it. The texts are views into the
// graph that holds the node.
struct FlowNode {
  int64_t id = 0;
  std::string_view kind;
  std::string_view name;
  std::string_view qualified_name;
  std::string_view file_path;
  bool is_test = false;
  // The target of a flow edge of the graph.
  bool called = false;
  // The source of a TESTED_BY edge.
  bool tested = false;
  // The source of a flow edge of the graph (its adjacency list is not empty).
  bool calls = false;
  // The number of file_path among the graph's files.
  uint32_t file = 0;
  // The number of qualified_name among the graph's names.
  uint32_t name_slot = 0;
  // The decorator texts of the node's extra: FlowGraph::decorators.
  uint32_t first_decorator = 0;
  uint32_t decorator_count = 0;
};

struct FlowGraph {
  static constexpr uint32_t kNoNode = UINT32_MAX;

  FlowGraph() = default;
  FlowGraph(FlowGraph&&) = default;
  FlowGraph& operator=(FlowGraph&&) = default;
  // Nodes and indexes point into the graph's own texts.
  FlowGraph(const FlowGraph&) = delete;
  FlowGraph& operator=(const FlowGraph&) = delete;

  // Each node once, in the order the store gave them.
  std::vector<FlowNode> nodes;

  const FlowNode* node_by_qn(std::string_view qn) const;
  const FlowNode* node_by_id(int64_t id) const;
  size_t index_of(const FlowNode& node) const { return static_cast<size_t>(&node - nodes.data()); }

  // The nodes `node` calls that tracing can follow (node indexes, each
  // once), by the line of the first call, then by name (callee_order.h):
  // an order that depends on the stored graph alone, whatever part of it
  // was loaded and in whatever order its rows came.
  std::span<const uint32_t> callees(const FlowNode& node) const;
  // The entries of the node's adjacency list that name no node stored
  // anywhere in the store.
  uint32_t unstored_calls(const FlowNode& node) const { return unstored_[index_of(node)]; }
  // The strings under `decorators` in the node's extra (one string, or the
  // strings of an array).
  std::span<const std::string_view> decorators(const FlowNode& node) const {
    return std::span<const std::string_view>(decorator_texts_).subspan(node.first_decorator, node.decorator_count);
  }
  // Whether the node's name or qualified name holds one of the security
  // words of the criticality score (ASCII case ignored). Safe to ask from
  // several threads at once.
  bool has_security_word(const FlowNode& node) const;
  // How many distinct file paths the nodes have.
  size_t file_count() const { return files_.size(); }

  // How many names the graph holds: their numbers are 0 .. name_count() - 1.
  size_t name_count() const { return names_.size(); }
  // The number of a name the graph holds, if it holds it.
  std::optional<uint32_t> name_slot(std::string_view name) const;
  std::string_view name_text(uint32_t slot) const { return names_.text(slot); }
  // The targets of the flow edges from `slot` and the sources of those into
  // it, one entry per edge, in list order.
  std::span<const uint32_t> targets_of(uint32_t slot) const { return csr_span(target_start_, targets_, slot); }
  std::span<const uint32_t> callers_of(uint32_t slot) const { return csr_span(caller_start_, callers_, slot); }
  // The same by text (empty when the graph does not hold the name).
  std::vector<std::string_view> target_names(std::string_view source) const;
  std::vector<std::string_view> caller_names(std::string_view target) const;

  // True when `qn` names a node stored anywhere in the store.
  bool is_stored_name(std::string_view qn) const;
  bool is_stored_slot(uint32_t slot) const {
    return node_of_slot(slot) != kNoNode || (slot < stored_outside_.size() && stored_outside_[slot]);
  }

  // --- building (flow_graph.cpp, flow_graph_load.cpp) ---

  // Adds one node row; the texts are copied. The extra text is parsed only
  // when it can hold decorators; the rest must be valid JSON all the same.
  Status add_node(int64_t id, std::string_view kind, std::string_view name, std::string_view qualified_name,
                  std::string_view file_path, bool is_test, std::optional<std::string_view> extra);
  // The number of a name, given it when new (the text is copied).
  uint32_t intern(std::string_view name);
  // Marks a name as stored in the store outside the graph's nodes.
  void mark_stored_outside(uint32_t slot);
  // Marks the node named `source` as tested, when the graph holds it.
  void mark_tested(std::string_view source);
  // One flow edge as read: its ends' name numbers and the line of the call.
  struct Edge {
    uint32_t source = 0;
    uint32_t target = 0;
    uint32_t line = 0;
  };
  // Derives the adjacency in both directions, each node's callees (in the
  // order of callee_order.h) and unstored count, and the called and calls
  // flags from `edges`, in list order. Call once, after every node.
  void index_edges(std::span<const Edge> edges);

 private:
  static std::span<const uint32_t> csr_span(const std::vector<uint32_t>& start, const std::vector<uint32_t>& items,
                                           uint32_t slot) {
    if (slot + 1 >= start.size()) return {};
    return std::span<const uint32_t>(items).subspan(start[slot], start[slot + 1] - start[slot]);
  }
  uint32_t node_of_slot(uint32_t slot) const { return slot < node_of_name_.size() ? node_of_name_[slot] : kNoNode; }
  // Each node's callees, each once with the line of its first call, by
  // node; sets the unstored counts and the calls flags (index_edges).
  std::vector<CalleeEntry> listed_callees(std::span<const Edge> edges);

  TextStore texts_;
  TextSlots names_;
  TextSlots files_;
  // Name number -> node index, or kNoNode (names that are no node).
  std::vector<uint32_t> node_of_name_;
  // Name number -> stored in the store outside the graph (subgraphs only).
  std::vector<bool> stored_outside_;
  // Node indexes by ascending id, when the nodes did not come in id order.
  std::vector<uint32_t> by_id_;
  std::vector<std::string_view> decorator_texts_;
  // Adjacency by name number (compressed rows: start[slot] .. start[slot + 1]).
  std::vector<uint32_t> target_start_, targets_;
  std::vector<uint32_t> caller_start_, callers_;
  // Per node: the callees tracing follows, and the unstored count.
  std::vector<uint32_t> callee_start_, callee_nodes_;
  std::vector<uint32_t> unstored_;
  // Per node: 0 not yet known, 1 no security word, 2 one.
  std::unique_ptr<std::atomic<uint8_t>[]> security_;
};

using FlowAdjacencyMap = std::unordered_map<std::string, std::vector<std::string>>;

struct FlowEdges {
  FlowAdjacencyMap adjacency;
  std::unordered_set<std::string> tested_names;
};

// Edge-row selection of the flow code: the kind, the target and the two
// tier sources. A target starting with "<unresolved:" is refused; the tier
// is the trimmed confidence_tier column, else the trimmed string under
// `confidence_tier` in `extra`, else EXTRACTED; HIGH, EXTRACTED and EXACT
// (ASCII case ignored) are accepted.
bool is_flow_edge(std::string_view target, std::optional<std::string_view> confidence_tier,
                  std::optional<std::string_view> extra);

// The flow edges of the whole store as names: source name -> target names,
// one entry per edge row, in row order; and the sources of TESTED_BY edges.
Result<FlowEdges> load_flow_edges(sql::Connection& conn);
// The whole flow graph: the flow edges and every node.
Result<FlowGraph> build_flow_graph(sql::Connection& conn);
// The flow graph restricted to the nodes of `names`: their nodes, and
// every flow or test edge with at least one end among them. As in the
// whole graph, a CROSS_ARTIFACT edge enters only when its target is a
// stored node.
Result<FlowGraph> build_flow_subgraph(sql::Connection& conn, const std::unordered_set<std::string>& names);

}  // namespace holvek
