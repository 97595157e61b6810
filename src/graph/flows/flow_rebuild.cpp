// flow_rebuild.cpp: the full flow rebuild: every entry point traced over the
// whole graph, the flows replaced in one transaction, most critical first.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/json_writer.h"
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

Result<std::string> rebuild_flows(sql::Connection& conn, int64_t max_depth, bool include_tests) {
  std::vector<FlowInput> flows;
  {
    HV_ASSIGN(FlowGraph graph, build_flow_graph(conn));
    for (const NodeRow& entry : detect_entry_points(graph, include_tests))
      if (auto flow = trace_flow(graph, entry, max_depth)) flows.push_back(std::move(*flow));
  }
  std::stable_sort(flows.begin(), flows.end(), more_critical);
  HV_ASSIGN(int64_t count, replace_all_flows(conn, flows));
  return count_json(count);
}

}  // namespace holvek
