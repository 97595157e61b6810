// flow_trace.h: bounded breadth-first tracing of one flow and its
// criticality score.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "graph/flows/flow_graph.h"
#include "graph/flows/flow_records.h"

namespace holvek {

// At most this many members per flow, the entry point included.
inline constexpr size_t kMaxFlowNodes = 512;

// The flow reachable from `entry` within `max_depth` levels (below 1 means
// 15) and kMaxFlowNodes members; nothing when no other stored node is
// reached. Reads only the graph.
// `entry` is a node of `graph`.
std::optional<FlowInput> trace_flow(const FlowGraph& graph, const FlowNode& entry, int64_t max_depth);

// A score in [0, 1] with four decimals from file spread, calls out of the
// stored graph, security words, missing tests and depth, over the members
// of `path` the graph holds (a node listed twice counts twice).
double flow_criticality(const FlowGraph& graph, std::span<const int64_t> path, int64_t depth);

}  // namespace holvek
