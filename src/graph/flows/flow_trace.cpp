// flow_trace.cpp: the flow tracer and the criticality score.
#include "graph/flows/flow_trace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <string_view>
#include <unordered_set>

#include "core/sanitize_text.h"
#include "graph/flows/flows.h"

namespace holvek {

namespace {

constexpr std::array<std::string_view, 25> kSecurityWords = {
    "auth",    "login",   "password", "token",    "session",  "crypt",   "secret",     "credential", "permission",
    "sql",     "query",   "execute",  "connect",  "socket",   "request", "http",       "sanitize",   "validate",
    "encrypt", "decrypt", "hash",     "sign",     "verify",   "admin",   "privilege"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has_security_word(const NodeRow& node) {
  std::string name = ascii_lower(node.name);
  std::string qn = ascii_lower(node.qualified_name);
  for (std::string_view word : kSecurityWords)
    if (name.find(word) != std::string::npos || qn.find(word) != std::string::npos) return true;
  return false;
}

// Four decimals, halves away from zero.
double round4(double x) { return std::round(x * 10000.0) / 10000.0; }

}  // namespace

std::optional<FlowInput> trace_flow(const FlowGraph& graph, const NodeRow& entry, int64_t max_depth) {
  int64_t bound = max_depth < 1 ? kDefaultFlowDepth : max_depth;
  std::vector<int64_t> path{entry.id};
  std::vector<const NodeRow*> members{&entry};
  // Only the graph's nodes are followed, so the entry stands for itself by
  // name: the graph may hold it under another row (a copy was passed).
  const NodeRow* entry_node = graph.node_by_qn(entry.qualified_name);
  std::unordered_set<const NodeRow*> visited{entry_node};
  std::deque<std::pair<std::string_view, int64_t>> queue{{entry.qualified_name, 0}};
  int64_t depth_reached = 0;
  bool truncated = false;
  std::optional<std::string> reason;

  while (!queue.empty()) {
    auto [name, d] = queue.front();
    queue.pop_front();
    depth_reached = std::max(depth_reached, d);
    const FlowCallees* callees = graph.callees_of(name);
    if (d >= bound) {
      if (callees) {
        truncated = true;
        if (!reason) reason = "max_depth";
      }
      continue;
    }
    if (!callees) continue;
    bool stop = false;
    // Each listed node is new (it joins the flow, at most 512 times) or a
    // member already: the walk costs no more than the flow's size allows.
    for (const NodeRow* node : callees->nodes) {
      if (!visited.insert(node).second) continue;
      if (path.size() >= kMaxFlowNodes) {
        truncated = true;
        reason = "max_nodes";
        stop = true;
        break;
      }
      path.push_back(node->id);
      members.push_back(node);
      queue.emplace_back(node->qualified_name, d + 1);
    }
    if (stop) break;
  }
  if (path.size() < 2) return std::nullopt;

  std::unordered_set<std::string_view> files;
  for (const NodeRow* m : members) files.insert(m->file_path);

  FlowInput flow;
  flow.name = sanitize_text(entry.name);
  flow.entry_point_id = entry.id;
  flow.depth = depth_reached;
  flow.node_count = static_cast<int64_t>(path.size());
  flow.file_count = static_cast<int64_t>(files.size());
  flow.criticality = flow_criticality(graph, path, depth_reached);
  flow.path = std::move(path);
  flow.kind = kDefaultFlowKind;
  flow.truncated = truncated;
  flow.truncation_reason = std::move(reason);
  return flow;
}

double flow_criticality(const FlowGraph& graph, std::span<const int64_t> path, int64_t depth) {
  if (path.empty() || graph.nodes_by_id.empty()) return 0.0;
  std::vector<const NodeRow*> members;
  members.reserve(path.size());
  for (int64_t id : path)
    if (const NodeRow* n = graph.node_by_id(id)) members.push_back(n);
  if (members.empty()) return 0.0;
  double n = static_cast<double>(members.size());

  std::unordered_set<std::string_view> files;
  for (const NodeRow* m : members) files.insert(m->file_path);
  double f = static_cast<double>(files.size());
  double file_spread = files.size() < 2 ? 0.0 : 0.3 * std::min((f - 1.0) * 0.25, 1.0);

  int64_t external = 0;
  int64_t security = 0;
  int64_t tested = 0;
  for (const NodeRow* m : members) {
    if (const FlowCallees* callees = graph.callees_of(m->qualified_name)) external += callees->unstored;
    if (has_security_word(*m)) ++security;
    if (graph.tested_names.contains(m->qualified_name)) ++tested;
  }

  double x = file_spread + 0.2 * std::min(static_cast<double>(external) / 5.0, 1.0);
  x = x + 0.25 * std::min(static_cast<double>(security) / n, 1.0);
  x = x + 0.15 * (1.0 - static_cast<double>(tested) / n);
  double result = 0.1 * std::min(static_cast<double>(depth) / 10.0, 1.0) + x;
  result = std::clamp(result, 0.0, 1.0);
  return round4(result);
}

}  // namespace holvek
