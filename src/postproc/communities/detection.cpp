// detection.cpp: community detection over node and edge rows: the weighted
// detection graph, the Leiden run, the groups of the minimum size with
// their names and measures, and the JSON form of the result.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <map>
#include <vector>
#include <unordered_map>
#include <unordered_set>

#include "core/json_writer.h"
#include "graph/loaders.h"
#include "postproc/communities/communities.h"
#include "postproc/communities/community_measures.h"
#include "postproc/communities/partition_steps.h"

namespace holvek {

namespace {

struct KindWeight {
  std::string_view kind;
  double weight;
};

constexpr KindWeight kEdgeKindWeights[] = {
    {"CALLS", 1.0},   {"IMPORTS_FROM", 0.5}, {"INHERITS", 0.8},   {"IMPLEMENTS", 0.7},
    {"CONTAINS", 0.3}, {"TESTED_BY", 0.4},   {"DEPENDS_ON", 0.6}, {"CROSS_ARTIFACT", 0.6},
};
constexpr double kOtherKindWeight = 0.5;
constexpr int64_t kFullIterations = 2;

// max(1 / log10(max(V, 10)), 0.05).
double detection_resolution(size_t vertices) {
  double v = std::max<double>(static_cast<double>(vertices), 10.0);
  return std::max(1.0 / std::log10(v), 0.05);
}

// The detection graph: a vertex per node in input order; per unordered
// pair of distinct vertices the first edge between them, weighted by kind.
WeightedGraph detection_graph(std::span<const NodeRow> nodes, std::span<const EdgeRow> edges) {
  WeightedGraph graph;
  graph.vertex_count = static_cast<int64_t>(nodes.size());
  std::unordered_map<std::string_view, int64_t> vertex;
  vertex.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) vertex[nodes[i].qualified_name] = static_cast<int64_t>(i);
  std::unordered_set<uint64_t> pairs;
  const uint64_t n = nodes.size();
  for (const EdgeRow& e : edges) {
    auto s = vertex.find(e.source_qualified);
    if (s == vertex.end()) continue;
    auto t = vertex.find(e.target_qualified);
    if (t == vertex.end() || s->second == t->second) continue;
    uint64_t lo = static_cast<uint64_t>(std::min(s->second, t->second));
    uint64_t hi = static_cast<uint64_t>(std::max(s->second, t->second));
    if (!pairs.insert(lo * n + hi).second) continue;
    graph.edges.emplace_back(s->second, t->second);
    graph.weights.push_back(edge_kind_weight(e.kind));
  }
  return graph;
}

// The Leiden groups of at least `min_size` vertices as communities; empty
// when the facility gives no partition or no group is large enough.
std::vector<DetectedCommunity> leiden_communities(std::span<const NodeRow> nodes, std::span<const EdgeRow> edges,
                                                  const WeightedGraph& graph, size_t min_size,
                                                  const Partitioner& partition, size_t graph_nodes) {
  LeidenSettings settings;
  settings.resolution = detection_resolution(std::max(nodes.size(), graph_nodes));
  settings.iterations = kFullIterations;
  Partition numbers = partition(graph, settings);
  if (!numbers || numbers->size() != nodes.size()) return {};

  std::map<int64_t, std::vector<const NodeRow*>> groups;
  for (size_t v = 0; v < numbers->size(); ++v) groups[(*numbers)[v]].push_back(&nodes[v]);
  return communities_of_groups(groups, min_size, edges, [](int64_t, const DetectedCommunity& c) {
    return "Community of " + std::to_string(c.size) + " nodes";
  });
}

}  // namespace

double edge_kind_weight(std::string_view kind) {
  for (const KindWeight& k : kEdgeKindWeights)
    if (k.kind == kind) return k.weight;
  return kOtherKindWeight;
}

double round_to_4_decimals(double value) { return std::round(value * 10000.0) / 10000.0; }

// By file, then by place in the file: the order a store written file by
// file gives its rows, which keeps a file's nodes together for the Leiden
// run; the qualified name (unique) decides the rest.
bool node_before(const NodeRow& a, const NodeRow& b) {
  if (a.file_path != b.file_path) return a.file_path < b.file_path;
  if (a.line_start != b.line_start) return a.line_start < b.line_start;
  return a.qualified_name < b.qualified_name;
}

bool edge_before(const EdgeRow& a, const EdgeRow& b) {
  if (a.source_qualified != b.source_qualified) return a.source_qualified < b.source_qualified;
  if (a.target_qualified != b.target_qualified) return a.target_qualified < b.target_qualified;
  return a.kind < b.kind;
}

namespace {

// Numbers for the texts a sort compares: each distinct text gets one, and
// after finish() the numbers follow the texts' byte order, so rows compare
// by a few integers instead of by long names sharing their prefixes.
class TextRanks {
 public:
  explicit TextRanks(size_t expected) { numbers_.reserve(expected); }

  // The text's number (valid once finish() has run).
  uint32_t add(std::string_view text) {
    auto [it, added] = numbers_.try_emplace(text, static_cast<uint32_t>(texts_.size()));
    if (added) texts_.push_back(text);
    return it->second;
  }

  // Renumbers the texts in their order; `numbers` given by add() become
  // their ranks.
  void finish(std::span<uint32_t> numbers) const {
    std::vector<uint32_t> order(texts_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return texts_[a] < texts_[b]; });
    std::vector<uint32_t> rank(texts_.size());
    for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<uint32_t>(i);
    for (uint32_t& n : numbers) n = rank[n];
  }

 private:
  std::unordered_map<std::string_view, uint32_t> numbers_;
  std::vector<std::string_view> texts_;
};

// A row's sort key: three integers, then its position, so that rows that
// compare equal keep their order.
struct RowKey {
  int64_t a, b, c;
  size_t position;
  bool operator<(const RowKey& o) const {
    if (a != o.a) return a < o.a;
    if (b != o.b) return b < o.b;
    if (c != o.c) return c < o.c;
    return position < o.position;
  }
};

// Puts rows[keys[i].position] at i for every i, each row moved along the
// cycles of the permutation in place (a second vector of large rows would
// be fresh memory to fault in).
template <typename Row>
void permute_rows(std::vector<Row>& rows, std::vector<RowKey>& keys) {
  constexpr size_t kPlaced = SIZE_MAX;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (keys[i].position == kPlaced || keys[i].position == i) continue;
    Row held = std::move(rows[i]);
    size_t at = i;
    for (;;) {
      size_t from = keys[at].position;
      keys[at].position = kPlaced;
      if (from == i) {
        rows[at] = std::move(held);
        break;
      }
      rows[at] = std::move(rows[from]);
      at = from;
    }
  }
}

// Sorts `rows` into `before`'s order, rows that compare equal keeping
// theirs. `texts(row)` gives the row's texts that `before` compares, and
// `key(row, ranks, position)` the row's key from their ranks.
template <typename Row, typename Texts, typename Key>
void sort_rows(std::vector<Row>& rows, bool (*before)(const Row&, const Row&), Texts texts, Key key) {
  if (std::is_sorted(rows.begin(), rows.end(), before)) return;
  constexpr size_t kTexts = std::tuple_size_v<decltype(texts(rows.front()))>;
  TextRanks ranks(rows.size());
  std::vector<uint32_t> numbers;
  numbers.reserve(rows.size() * kTexts);
  for (const Row& row : rows)
    for (std::string_view text : texts(row)) numbers.push_back(ranks.add(text));
  ranks.finish(numbers);
  std::vector<RowKey> keys(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) keys[i] = key(rows[i], &numbers[kTexts * i], i);
  std::sort(keys.begin(), keys.end());
  permute_rows(rows, keys);
}

}  // namespace

void sort_for_detection(std::vector<NodeRow>& nodes, std::vector<EdgeRow>& edges) {
  // node_before: file, line, qualified name.
  sort_rows(
      nodes, node_before,
      [](const NodeRow& n) { return std::array<std::string_view, 2>{n.file_path, n.qualified_name}; },
      [](const NodeRow& n, const uint32_t* rank, size_t i) {
        return RowKey{rank[0], n.line_start, rank[1], i};
      });
  // edge_before: source, target, kind.
  sort_rows(
      edges, edge_before,
      [](const EdgeRow& e) {
        return std::array<std::string_view, 3>{e.source_qualified, e.target_qualified, e.kind};
      },
      [](const EdgeRow&, const uint32_t* rank, size_t i) { return RowKey{rank[0], rank[1], rank[2], i}; });
}

std::vector<DetectedCommunity> detect_communities(std::span<const NodeRow> nodes, std::span<const EdgeRow> edges,
                                                  int64_t min_size, const Partitioner& partition,
                                                  int64_t graph_nodes) {
  // The partition follows the order of the vertices and of the edges; rows
  // in any other order than their names' are sorted first, so that it
  // depends on the graph alone, not on the order its rows were written.
  if (!std::is_sorted(nodes.begin(), nodes.end(), node_before) ||
      !std::is_sorted(edges.begin(), edges.end(), edge_before)) {
    std::vector<NodeRow> sorted_nodes(nodes.begin(), nodes.end());
    std::vector<EdgeRow> sorted_edges(edges.begin(), edges.end());
    sort_for_detection(sorted_nodes, sorted_edges);
    return detect_communities(sorted_nodes, sorted_edges, min_size, partition, graph_nodes);
  }
  int64_t effective = std::max<int64_t>(min_size, 1);
  if (nodes.empty()) return {};
  WeightedGraph graph = detection_graph(nodes, edges);
  std::vector<DetectedCommunity> candidates;
  const size_t whole = static_cast<size_t>(std::max<int64_t>(graph_nodes, 0));
  if (!graph.edges.empty())
    candidates = leiden_communities(nodes, edges, graph, static_cast<size_t>(effective), partition, whole);
  if (candidates.empty()) candidates = directory_communities(nodes, edges, effective);
  // The nodes of the whole graph outside these rows count as members for
  // the split, as most of them are in a community of a full detection.
  const int64_t outside = whole > nodes.size() ? static_cast<int64_t>(whole - nodes.size()) : 0;
  return split_oversized_communities(std::move(candidates), nodes, edges, partition, outside);
}

Result<std::vector<DetectedCommunity>> detect_communities_full(sql::Connection& conn, int64_t min_size) {
  HV_ASSIGN(std::vector<NodeRow> nodes, load_graph_nodes(conn, true, RowFields::Graph));
  HV_ASSIGN(std::vector<EdgeRow> edges, load_all_edges(conn, RowFields::Graph));
  sort_for_detection(nodes, edges);
  return detect_communities(nodes, edges, min_size);
}

Result<std::string> write_community_json(std::span<const DetectedCommunity> communities) {
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  for (const DetectedCommunity& c : communities) {
    w.begin_object();
    w.key("name");
    w.string(c.name);
    w.key("level");
    w.int64(c.level);
    w.key("size");
    w.int64(c.size);
    w.key("cohesion");
    w.float64(c.cohesion);
    w.key("dominant_language");
    w.string(c.dominant_language);
    w.key("description");
    w.string(c.description);
    w.key("members");
    w.begin_array();
    for (const std::string& m : c.members) w.string(m);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  return out;
}

}  // namespace holvek
