// flow_trace.cpp: the flow tracer and the criticality score.
#include "graph/flows/flow_trace.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/sanitize_text.h"
#include "graph/flows/flows.h"

namespace holvek {

namespace {

// The nodes one walk has met. A walk meets at most kMaxFlowNodes + 1 nodes
// (the members and the one that stops it), so a fixed table of twice as
// many slots, probed linearly, never fills and needs no growing.
class VisitedNodes {
 public:
  // True when `node` was not met before.
  bool insert(uint32_t node) {
    const uint32_t key = node + 1;
    for (size_t i = (key * 2654435761u) >> (32 - kBits);; i = (i + 1) & (kSlots - 1)) {
      if (slots_[i] == key) return false;
      if (slots_[i] == 0) {
        slots_[i] = key;
        return true;
      }
    }
  }

 private:
  static constexpr unsigned kBits = 11;
  static constexpr size_t kSlots = size_t{1} << kBits;
  static_assert(kSlots >= 2 * (kMaxFlowNodes + 1));
  std::array<uint32_t, kSlots> slots_{};  // node index + 1; 0 is empty
};

// The number of distinct files of the members.
size_t distinct_files(std::span<const FlowNode* const> members) {
  std::vector<uint32_t> files;
  files.reserve(members.size());
  for (const FlowNode* m : members) files.push_back(m->file);
  std::sort(files.begin(), files.end());
  return static_cast<size_t>(std::unique(files.begin(), files.end()) - files.begin());
}

// Four decimals, halves away from zero.
double round4(double x) { return std::round(x * 10000.0) / 10000.0; }

double criticality_of(const FlowGraph& graph, std::span<const FlowNode* const> members, size_t file_count,
                      int64_t depth) {
  double n = static_cast<double>(members.size());
  double f = static_cast<double>(file_count);
  double file_spread = file_count < 2 ? 0.0 : 0.3 * std::min((f - 1.0) * 0.25, 1.0);

  int64_t external = 0;
  int64_t security = 0;
  int64_t tested = 0;
  for (const FlowNode* m : members) {
    external += graph.unstored_calls(*m);
    if (graph.has_security_word(*m)) ++security;
    if (m->tested) ++tested;
  }

  double x = file_spread + 0.2 * std::min(static_cast<double>(external) / 5.0, 1.0);
  x = x + 0.25 * std::min(static_cast<double>(security) / n, 1.0);
  x = x + 0.15 * (1.0 - static_cast<double>(tested) / n);
  double result = 0.1 * std::min(static_cast<double>(depth) / 10.0, 1.0) + x;
  result = std::clamp(result, 0.0, 1.0);
  return round4(result);
}

}  // namespace

std::optional<FlowInput> trace_flow(const FlowGraph& graph, const FlowNode& entry, int64_t max_depth) {
  int64_t bound = max_depth < 1 ? kDefaultFlowDepth : max_depth;
  const auto entry_index = static_cast<uint32_t>(graph.index_of(entry));
  std::vector<int64_t> path{entry.id};
  std::vector<const FlowNode*> members{&entry};
  VisitedNodes visited;
  visited.insert(entry_index);
  // Breadth first: the queue is only appended to, `head` walks it.
  std::vector<std::pair<uint32_t, int64_t>> queue{{entry_index, 0}};
  int64_t depth_reached = 0;
  bool truncated = false;
  std::optional<std::string> reason;

  for (size_t head = 0; head < queue.size(); ++head) {
    auto [index, d] = queue[head];
    depth_reached = std::max(depth_reached, d);
    const FlowNode& node = graph.nodes[index];
    if (d >= bound) {
      if (node.calls) {
        truncated = true;
        if (!reason) reason = "max_depth";
      }
      continue;
    }
    bool stop = false;
    // Each listed node is new (it joins the flow, at most 512 times) or a
    // member already: the walk costs no more than the flow's size allows.
    for (uint32_t callee : graph.callees(node)) {
      if (!visited.insert(callee)) continue;
      if (path.size() >= kMaxFlowNodes) {
        truncated = true;
        reason = "max_nodes";
        stop = true;
        break;
      }
      const FlowNode& next = graph.nodes[callee];
      path.push_back(next.id);
      members.push_back(&next);
      queue.emplace_back(callee, d + 1);
    }
    if (stop) break;
  }
  if (path.size() < 2) return std::nullopt;

  size_t files = distinct_files(members);
  FlowInput flow;
  flow.name = sanitize_text(entry.name);
  flow.entry_point_id = entry.id;
  flow.depth = depth_reached;
  flow.node_count = static_cast<int64_t>(path.size());
  flow.file_count = static_cast<int64_t>(files);
  flow.criticality = criticality_of(graph, members, files, depth_reached);
  flow.path = std::move(path);
  flow.kind = kDefaultFlowKind;
  flow.truncated = truncated;
  flow.truncation_reason = std::move(reason);
  return flow;
}

double flow_criticality(const FlowGraph& graph, std::span<const int64_t> path, int64_t depth) {
  if (path.empty() || graph.nodes.empty()) return 0.0;
  std::vector<const FlowNode*> members;
  members.reserve(path.size());
  for (int64_t id : path)
    if (const FlowNode* n = graph.node_by_id(id)) members.push_back(n);
  if (members.empty()) return 0.0;
  return criticality_of(graph, members, distinct_files(members), depth);
}

}  // namespace holvek
