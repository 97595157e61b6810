// flow_rebuild.cpp: the full flow rebuild: every entry point traced over the
// whole graph, the flows replaced in one transaction, most critical first.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/json_writer.h"
#include "core/parallel_for.h"
#include "graph/flows/entry_points.h"
#include "graph/flows/flow_trace.h"
#include "graph/flows/flows.h"

namespace holvek {

namespace {

// IEEE 754 total order, so that the sort is well defined for any value.
bool more_critical(const FlowInput& a, const FlowInput& b) {
  auto key = [](double x) {
    int64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
  };
  return key(a.criticality) > key(b.criticality);
}

}  // namespace

std::string count_json(int64_t count) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("count");
  w.int64(count);
  w.end_object();
  return out;
}

std::vector<FlowInput> trace_graph_flows(const FlowGraph& graph, int64_t max_depth, bool include_tests,
                                         size_t workers) {
  std::vector<FlowInput> flows;
  // Each entry point is traced on its own over the read-only graph; the
  // flows are taken back in entry-point order.
  const std::vector<const FlowNode*> entries = detect_entry_points(graph, include_tests);
  std::vector<std::optional<FlowInput>> traced(entries.size());
  parallel_for(entries.size(), workers, [&](size_t i) { traced[i] = trace_flow(graph, *entries[i], max_depth); });
  for (std::optional<FlowInput>& flow : traced)
    if (flow) flows.push_back(std::move(*flow));
  std::stable_sort(flows.begin(), flows.end(), more_critical);
  return flows;
}

Result<std::vector<FlowInput>> trace_all_flows(sql::Connection& conn, int64_t max_depth, bool include_tests,
                                               size_t workers) {
  HV_ASSIGN(FlowGraph graph, build_flow_graph(conn));
  return trace_graph_flows(graph, max_depth, include_tests, workers);
}

Result<std::string> rebuild_flows(sql::Connection& conn, int64_t max_depth, bool include_tests, size_t workers) {
  HV_ASSIGN(std::vector<FlowInput> flows, trace_all_flows(conn, max_depth, include_tests, workers));
  HV_ASSIGN(int64_t count, replace_all_flows(conn, flows));
  return count_json(count);
}

}  // namespace holvek
