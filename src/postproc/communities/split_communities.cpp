// split_communities.cpp: the last step of community detection, which
// re-clusters oversized communities on their own internal edges.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "postproc/communities/community_measures.h"
#include "postproc/communities/partition_steps.h"

namespace holvek {

namespace {

// Breaks up communities that hold too large a share of the members by running the given
// partitioner on each one alone. The entry point sets a size limit, sorts the edges by the
// oversized community that holds both ends, and passes each such community to split_one. That
// numbers the members as vertices, partitions them and builds one sub-community per group. An
// empty result means the community is kept as it was. Names, levels and missing cohesions are
// filled in afterwards, once the parts are known.
constexpr size_t kMinSubNodes = 10;

// One part of a split as a sub-community with a provisional name; level
// and cohesion are set by the caller.
DetectedCommunity make_sub_community(std::span<const int64_t> vertices, std::span<const NodeRow* const> sub_nodes) {
  std::vector<const NodeRow*> members;
  members.reserve(vertices.size());
  for (int64_t v : vertices) members.push_back(sub_nodes[static_cast<size_t>(v)]);
  DetectedCommunity c;
  c.name = name_community(members);
  c.dominant_language = count_dominant_language(members);
  c.description = "Split from " + c.name;
  for (const NodeRow* n : members) c.members.push_back(n->qualified_name);
  c.size = static_cast<int64_t>(members.size());
  return c;
}

// The parts of one oversized community, or nothing when it stays whole.
std::vector<DetectedCommunity> split_one(const DetectedCommunity& community,
                                         const std::unordered_map<std::string_view, const NodeRow*>& by_name,
                                         std::span<const EdgeRow* const> internal_edges,
                                         const Partitioner& partition) {
  std::vector<const NodeRow*> sub_nodes;
  std::unordered_map<std::string_view, int64_t> vertex;
  for (const std::string& name : community.members) {
    auto it = by_name.find(name);
    // Members without a node row and repeated names get no vertex, so vertex numbers stay dense
    // and index sub_nodes directly.
    if (it == by_name.end() || vertex.count(name)) continue;
    vertex.emplace(name, static_cast<int64_t>(sub_nodes.size()));
    sub_nodes.push_back(it->second);
  }
  // Counts the vertices found, which can be fewer than the community's stored size.
  if (sub_nodes.size() < kMinSubNodes) return {};

  WeightedGraph graph;
  graph.vertex_count = static_cast<int64_t>(sub_nodes.size());
  for (const EdgeRow* e : internal_edges) {
    auto s = vertex.find(e->source_qualified);
    auto t = vertex.find(e->target_qualified);
    // Self-loops are dropped; parallel edges stay separate, each with its own weight.
    if (s == vertex.end() || t == vertex.end() || s->second == t->second) continue;
    graph.edges.emplace_back(s->second, t->second);
    graph.weights.push_back(edge_kind_weight(e->kind));
  }
  if (graph.edges.empty()) return {};
  LeidenSettings settings;
  // Below the default of 1.0, which favours fewer and larger parts.
  settings.resolution = 0.5;
  settings.iterations = 100;
  Partition numbers = partition(graph, settings);
  // Each vertex number indexes sub_nodes later, so an answer of another length is refused.
  if (!numbers || numbers->size() != sub_nodes.size()) return {};

  // The ordered map makes the parts follow community number, and members keep their order within a
  // part.
  std::map<int64_t, std::vector<int64_t>> groups;
  for (size_t v = 0; v < numbers->size(); ++v) groups[(*numbers)[v]].push_back(static_cast<int64_t>(v));
  if (groups.size() < 2) return {};
  std::vector<DetectedCommunity> parts;
  for (const auto& [number, vertices] : groups) parts.push_back(make_sub_community(vertices, sub_nodes));
  return parts;
}

}  // namespace

std::vector<DetectedCommunity> split_oversized_communities(std::vector<DetectedCommunity> communities,
                                                           std::span<const NodeRow> nodes,
                                                           std::span<const EdgeRow> edges,
                                                           const Partitioner& partition,
                                                           int64_t outside_members) {
  int64_t total = 0;
  for (const DetectedCommunity& c : communities) total += c.size;
  // Tested before outside_members is added, so communities without members come back untouched,
  // cohesion included.
  if (communities.empty() || total == 0) return communities;
  total += std::max<int64_t>(outside_members, 0);
  // With 100 members the limit is 25, so 26 is split and 25 is not; with 30, a quarter truncates
  // to 7 and the floor of 10 applies.
  int64_t threshold = std::max<int64_t>(static_cast<int64_t>(std::trunc(static_cast<double>(total) * 0.25)), 10);

  std::unordered_map<std::string_view, const NodeRow*> by_name;
  for (const NodeRow& n : nodes) by_name[n.qualified_name] = &n;
  std::unordered_map<std::string_view, size_t> position;
  for (size_t i = 0; i < communities.size(); ++i)
    if (communities[i].size > threshold)
      for (const std::string& name : communities[i].members) position[name] = i;
  // One pass over the edges serves every oversized community; an edge between two communities goes
  // to neither.
  std::unordered_map<size_t, std::vector<const EdgeRow*>> internal;
  if (!position.empty()) {
    for (const EdgeRow& e : edges) {
      auto s = position.find(e.source_qualified);
      if (s == position.end()) continue;
      auto t = position.find(e.target_qualified);
      if (t != position.end() && t->second == s->second) internal[s->second].push_back(&e);
    }
  }

  std::vector<DetectedCommunity> out;
  out.reserve(communities.size());
  int64_t counter = 1;
  for (size_t i = 0; i < communities.size(); ++i) {
    DetectedCommunity& c = communities[i];
    std::vector<DetectedCommunity> parts;
    if (c.size > threshold) parts = split_one(c, by_name, internal[i], partition);
    if (parts.empty()) {
      out.push_back(std::move(c));
      continue;
    }
    for (DetectedCommunity& part : parts) {
      // The counter runs on across communities: if a and b both split in two, the names are
      // a-sub1, a-sub2, b-sub3 and b-sub4.
      part.name = c.name + "-sub" + std::to_string(counter++);
      part.level = c.level + 1;
      out.push_back(std::move(part));
    }
  }

  // Built from the final list, so name_sets, cohesion and out share the same index.
  std::vector<NameSet> name_sets;
  name_sets.reserve(out.size());
  for (const DetectedCommunity& c : out) name_sets.emplace_back(c.members.begin(), c.members.end());
  std::vector<double> cohesion = community_cohesion(name_sets, edges);
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i].cohesion == 0.0) out[i].cohesion = round_to_4_decimals(cohesion[i]);
  return out;
}

}  // namespace holvek
