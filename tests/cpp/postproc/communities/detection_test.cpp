// Community detection over rows: the detection graph, the Leiden settings,
// minimum sizes, the fallbacks, the JSON form, and the determinism of the
// real Leiden run.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "postproc/communities/communities.h"
#include "postproc/communities/community_test_support.h"
#include "postproc/communities/partition_steps.h"

namespace holvek {
namespace {

using testing::all_in_one;
using testing::blocks_of;
using testing::make_edge;
using testing::make_node;
using testing::RecordingPartitioner;

// Qualified names come out as file::prefix0, file::prefix1 and so on, because make_node joins the
// file and the name. That is why tests below can write endpoints such as a.py::f0 by hand.
std::vector<NodeRow> functions_in(const std::string& file, int count, const std::string& prefix = "f") {
  std::vector<NodeRow> out;
  for (int i = 0; i < count; ++i) out.push_back(make_node("Function", prefix + std::to_string(i), file));
  return out;
}

// Comparing members as a set leaves their order open, but it also collapses duplicates, so tests
// that care about repeats must count them separately.
std::set<std::string> member_set(const DetectedCommunity& c) { return {c.members.begin(), c.members.end()}; }

// Two nodes give at most one pair, so a recorded weight list with a single value also proves that
// edges in both directions merge into one.
TEST(DetectionGraph, FirstEdgeOfAPairDecidesTheWeight) {
  struct Case {
    const char* what;
    std::vector<EdgeRow> edges;
    std::vector<double> weights;
  };
  // With CONTAINS f0 to f1 and CALLS f1 to f0, the CONTAINS row sorts first by source and the pair
  // weighs 0.3. Swap the directions and CALLS comes first, giving 1.0. Kinds are matched with
  // their case: lower-case calls weighs 0.5, not the 1.0 of CALLS. In the last case only TESTED_BY
  // joins two different known nodes, so its 0.4 is the one weight left.
  const std::vector<Case> cases = {
      {"CALLS then CONTAINS back", {make_edge("CALLS", "a.py::f0", "a.py::f1"), make_edge("CONTAINS", "a.py::f1", "a.py::f0")}, {1.0}},
      // The rows' order does not matter: the pair's first edge in the
      // order of source, target and kind decides.
      {"CONTAINS then CALLS back", {make_edge("CONTAINS", "a.py::f1", "a.py::f0"), make_edge("CALLS", "a.py::f0", "a.py::f1")}, {1.0}},
      {"CONTAINS back then CALLS", {make_edge("CONTAINS", "a.py::f0", "a.py::f1"), make_edge("CALLS", "a.py::f1", "a.py::f0")}, {0.3}},
      {"lower-case calls", {make_edge("calls", "a.py::f0", "a.py::f1")}, {0.5}},
      {"REFERENCES", {make_edge("REFERENCES", "a.py::f0", "a.py::f1")}, {0.5}},
      {"INHERITS", {make_edge("INHERITS", "a.py::f0", "a.py::f1")}, {0.8}},
      {"self-loop and unknown endpoint add nothing",
       {make_edge("CALLS", "a.py::f0", "a.py::f0"), make_edge("CALLS", "a.py::f0", "b.py::zz"),
        make_edge("TESTED_BY", "a.py::f0", "a.py::f1")},
       {0.4}},
  };
  std::vector<NodeRow> nodes = functions_in("a.py", 2);
  for (const Case& c : cases) {
    RecordingPartitioner p;
    p.answer = all_in_one;
    // The returned communities are ignored here; the test looks at the graph that the partitioner
    // was handed.
    detect_communities(nodes, c.edges, 2, p.fn());
    ASSERT_EQ(p.graphs.size(), 1u) << c.what;
    EXPECT_EQ(p.graphs[0].weights, c.weights) << c.what;
    EXPECT_EQ(p.graphs[0].vertex_count, 2);
  }
}

TEST(DetectionGraph, SettingsOfTheRun) {
  // The expected resolutions agree with 1 / max(1, log10(count)): 100 nodes give 1/2, 1000 give
  // 1/3, and 5 nodes, whose logarithm is below one, stay at 1.0.
  for (auto [count, resolution] : std::vector<std::pair<int, double>>{{5, 1.0}, {100, 0.5}, {1000, 1.0 / 3.0}}) {
    std::vector<NodeRow> nodes = functions_in("a.py", count);
    // One usable edge is needed, because without one the partitioner is not called and no settings
    // would be recorded.
    std::vector<EdgeRow> edges = {make_edge("CALLS", "a.py::f0", "a.py::f1")};
    RecordingPartitioner p;
    p.answer = all_in_one;
    detect_communities(nodes, edges, 2, p.fn());
    // Only the first recorded settings are compared, so later partitioner calls in the same run do
    // not affect the test.
    ASSERT_FALSE(p.settings.empty());
    EXPECT_DOUBLE_EQ(p.settings[0].resolution, resolution) << count;
    EXPECT_EQ(p.settings[0].iterations, 2);
    EXPECT_EQ(p.settings[0].seed, 20260813u);
    EXPECT_EQ(p.settings[0].tolerance, 1e-10);
  }
}

TEST(Detection, GroupsOfTheMinimumSizeBecomeCommunities) {
  // Six nodes in two Leiden groups of four and two.
  std::vector<NodeRow> nodes = functions_in("src/auth/a.py", 6, "token");
  // Neither edge crosses the two groups. The group of four therefore has one edge inside and none
  // leaving, which gives the cohesion of 1.0 checked below.
  std::vector<EdgeRow> edges = {make_edge("CALLS", nodes[0].qualified_name, nodes[1].qualified_name),
                                make_edge("CALLS", nodes[4].qualified_name, nodes[5].qualified_name)};
  RecordingPartitioner p;
  // Vertices 0 to 3 get number 0, and 4 and 5 get number 1. With a minimum of 3 the second group
  // is dropped. The member check below relies on vertex i standing for nodes[i], which holds as
  // the names token0 to token5 are already in sorted order.
  p.answer = blocks_of(4);
  auto out = detect_communities(nodes, edges, 3, p.fn());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size, 4);
  EXPECT_EQ(out[0].level, 0);
  EXPECT_EQ(out[0].description, "Community of 4 nodes");
  // The first half comes from the directory in src/auth/a.py, the second is the name of the first
  // node.
  EXPECT_EQ(out[0].name, "auth-token0");
  EXPECT_EQ(out[0].dominant_language, "python");
  EXPECT_DOUBLE_EQ(out[0].cohesion, 1.0);
  EXPECT_EQ(member_set(out[0]), (std::set<std::string>{nodes[0].qualified_name, nodes[1].qualified_name,
                                                        nodes[2].qualified_name, nodes[3].qualified_name}));
}

TEST(Detection, ZeroOrNegativeMinimumActsAsOne) {
  std::vector<NodeRow> nodes = functions_in("a.py", 3);
  std::vector<EdgeRow> edges = {make_edge("CALLS", "a.py::f0", "a.py::f1")};
  for (int64_t min_size : {0, -5, 1}) {
    RecordingPartitioner p;
    // Each node is a group of its own, so three results mean that groups of one were kept. The
    // directory fallback could not produce that count, since the three nodes share one file and so
    // one key.
    p.answer = blocks_of(1);
    EXPECT_EQ(detect_communities(nodes, edges, min_size, p.fn()).size(), 3u) << min_size;
  }
}

TEST(Detection, FallsBackToDirectories) {
  // Nodes in src/a (3) and src/b (2).
  std::vector<NodeRow> nodes = functions_in("src/a/x.py", 3);
  // The src/b nodes are appended after the three of src/a, so index 3 below is the first node of
  // src/b.
  for (NodeRow& n : functions_in("src/b/y.py", 2)) nodes.push_back(n);
  const std::string a0 = nodes[0].qualified_name;
  const std::string b0 = nodes[3].qualified_name;
  struct Case {
    const char* what;
    std::vector<EdgeRow> edges;
    std::function<Partition(const WeightedGraph&)> answer;  // empty: the facility fails
    int64_t min_size;
    size_t partitioner_calls;
  };
  // Three roads lead to the same fallback, told apart by the number of partitioner calls. A
  // self-loop and an unknown endpoint leave no edge, so there is no call at all. The null answer
  // makes the recorder note the graph and then return no value, hence one call. Groups of one,
  // below the minimum of 2, are also found only after one call.
  const std::vector<Case> cases = {
      {"no usable edge", {make_edge("CALLS", a0, a0), make_edge("CALLS", a0, "elsewhere::g")}, blocks_of(1), 2, 0},
      {"facility error", {make_edge("CALLS", a0, b0)}, nullptr, 2, 1},
      {"every group too small", {make_edge("CALLS", a0, b0)}, blocks_of(1), 2, 1},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case keeps the call counts from adding up across cases.
    RecordingPartitioner p;
    p.answer = c.answer;
    auto out = detect_communities(nodes, c.edges, c.min_size, p.fn());
    EXPECT_EQ(p.graphs.size(), c.partitioner_calls) << c.what;
    std::set<std::string> descriptions;
    for (const auto& community : out) descriptions.insert(community.description);
    // Both directories reach the minimum of 2 with three and two nodes. Their shared src is left
    // out of the keys.
    EXPECT_EQ(descriptions, (std::set<std::string>{"Directory-based community: a", "Directory-based community: b"}))
        << c.what;
  }
}

TEST(Detection, EmptyInputsAndOversizedMinimum) {
  RecordingPartitioner p;
  p.answer = all_in_one;
  EXPECT_TRUE(detect_communities({}, {}, 2, p.fn()).empty());
  std::vector<NodeRow> nodes = functions_in("a.py", 3);
  std::vector<EdgeRow> edges = {make_edge("CALLS", "a.py::f0", "a.py::f1")};
  // With three nodes and a minimum of 4, neither the single partition group nor a directory group
  // can be large enough, so the fallback yields nothing either.
  EXPECT_TRUE(detect_communities(nodes, edges, 4, p.fn()).empty());
}

TEST(WriteCommunityJson, KeysInFieldOrder) {
  DetectedCommunity c;
  c.name = "a\"b";
  c.level = -1;
  c.size = 2;
  c.cohesion = 1.0;
  c.dominant_language = "";
  c.description = "Community of 2 nodes";
  c.members = {"x::y", "x::z"};
  // The same record twice shows the comma between objects and that nothing carries over from one
  // to the next.
  auto json = write_community_json(std::vector<DetectedCommunity>{c, c});
  ASSERT_TRUE(json.has_value());
  // In a raw string the backslash is literal, so the expected text holds an escaped quote.
  // Cohesion keeps its decimal part as 1.0, and an empty language is written as an empty string
  // instead of being left out.
  const std::string one =
      R"({"name":"a\"b","level":-1,"size":2,"cohesion":1.0,"dominant_language":"","description":"Community of 2 nodes","members":["x::y","x::z"]})";
  EXPECT_EQ(*json, "[" + one + "," + one + "]");
  EXPECT_EQ(*write_community_json({}), "[]");
}

// A mid-size graph of 40 dense clusters of 25 nodes in 8 directories, with
// a few edges between clusters.
void generated_graph(std::vector<NodeRow>& nodes, std::vector<EdgeRow>& edges) {
  // Node i of cluster c lands at index c * 25 + i, which the lookup below depends on; the vectors
  // must therefore be empty on entry. Each cluster has its own file, and clusters whose numbers
  // are equal modulo 8 share a directory.
  for (int c = 0; c < 40; ++c)
    for (int i = 0; i < 25; ++i)
      nodes.push_back(make_node("Function", "fn" + std::to_string(c) + "_" + std::to_string(i),
                                "pkg/d" + std::to_string(c % 8) + "/m" + std::to_string(c) + ".py"));
  auto qn = [&](int c, int i) { return nodes[static_cast<size_t>(c * 25 + i)].qualified_name; };
  for (int c = 0; c < 40; ++c) {
    // Node 1 calls nodes 8, 9 and 10. Three of the 75 calls in a cluster are self-loops, for
    // instance i = 4 with k = 1, where 29 % 25 is 4 again; those add nothing to the detection
    // graph.
    for (int i = 0; i < 25; ++i)
      for (int k = 1; k <= 3; ++k) edges.push_back(make_edge("CALLS", qn(c, i), qn(c, (i * 7 + k) % 25)));
    // These links form a ring: cluster 39 points back to cluster 0.
    edges.push_back(make_edge("IMPORTS_FROM", qn(c, 0), qn((c + 1) % 40, 3)));
  }
}

// Rows are sorted by their texts' bytes (unsigned, a prefix first), rows
// that compare equal keep their order (told apart here by their ids), and
// the rows themselves move with their keys.
TEST(SortForDetection, OrdersByBytesAndKeepsTiesInTheirOrder) {
  // The two bytes above 0x7f sort after the ASCII texts only if bytes are compared as unsigned.
  // The pairs a / ab and ab / ab\x01 test prefixes, and a.b sorts before a::b because the dot is
  // the smaller byte.
  const std::vector<std::string> texts = {"a", "ab", "a.b", "b", "\xc3\xa9", "Z", "", "a::b", "ab\x01"};
  std::mt19937 random(7);
  auto pick = [&] { return texts[random() % texts.size()]; };
  std::vector<NodeRow> nodes;
  std::vector<EdgeRow> edges;
  for (int i = 0; i < 400; ++i) {
    // C++ leaves the order of these pick() calls open, so compilers may build different rows from
    // the same seed. That is harmless, since the expected order is computed from the same rows.
    NodeRow n = make_node("Function", pick(), pick());
    n.qualified_name = pick();
    // Nine texts, three lines and nine qualified names allow 243 node keys, so 400 nodes must
    // contain ties.
    n.line_start = static_cast<int64_t>(random() % 3);
    n.id = i;
    nodes.push_back(n);
    EdgeRow e = make_edge(pick(), pick(), pick());
    e.id = i;
    // The path is not part of the edge key. It travels along as payload and shows that whole rows
    // move.
    e.file_path = std::to_string(i);
    edges.push_back(e);
  }
  auto node_key = [](const NodeRow& n) { return std::tie(n.file_path, n.line_start, n.qualified_name); };
  auto edge_key = [](const EdgeRow& e) { return std::tie(e.source_qualified, e.target_qualified, e.kind); };
  // The copies must be taken before sort_for_detection reorders the vectors in place; stable_sort
  // then serves as the reference for the order of ties.
  std::vector<NodeRow> want_nodes = nodes;
  std::vector<EdgeRow> want_edges = edges;
  std::stable_sort(want_nodes.begin(), want_nodes.end(),
                   [&](const NodeRow& a, const NodeRow& b) { return node_key(a) < node_key(b); });
  std::stable_sort(want_edges.begin(), want_edges.end(),
                   [&](const EdgeRow& a, const EdgeRow& b) { return edge_key(a) < edge_key(b); });

  sort_for_detection(nodes, edges);
  ASSERT_EQ(nodes.size(), want_nodes.size());
  ASSERT_EQ(edges.size(), want_edges.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i].id, want_nodes[i].id) << i;
    EXPECT_EQ(node_key(nodes[i]), node_key(want_nodes[i])) << i;
    EXPECT_EQ(nodes[i].name, want_nodes[i].name) << i;
  }
  for (size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(edges[i].id, want_edges[i].id) << i;
    EXPECT_EQ(edges[i].file_path, want_edges[i].file_path) << i;
  }
}

TEST(Detection, RealLeidenIsDeterministicAndCoversEveryNodeOnce) {
  std::vector<NodeRow> nodes;
  std::vector<EdgeRow> edges;
  generated_graph(nodes, edges);
  // No partitioner is passed, so this goes through the default one instead of a fixed answer.
  auto first = detect_communities(nodes, edges, 2);
  auto second = detect_communities(nodes, edges, 2);
  ASSERT_FALSE(first.empty());
  std::map<std::string, int> seen;
  for (const auto& c : first)
    for (const auto& m : c.members) ++seen[m];
  // Together with the count of 1 below, this requires that no node was lost in a group under the
  // minimum of 2 and that none was listed twice.
  EXPECT_EQ(seen.size(), nodes.size());
  for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;

  auto partition = [](const std::vector<DetectedCommunity>& cs) {
    std::set<std::set<std::string>> out;
    for (const auto& c : cs) out.insert(member_set(c));
    return out;
  };
  EXPECT_EQ(partition(first), partition(second));
  EXPECT_GT(first.size(), 1u);

  // Rows written in another order (other ids) give the same communities,
  // names and measures.
  std::reverse(nodes.begin(), nodes.end());
  std::reverse(edges.begin(), edges.end());
  auto reversed = detect_communities(nodes, edges, 2);
  // Sets ignore the order in which communities are returned, while cohesion is compared exactly,
  // so even a rounding difference caused by row order would fail.
  auto rows = [](const std::vector<DetectedCommunity>& cs) {
    std::set<std::tuple<std::set<std::string>, std::string, int64_t, double>> out;
    for (const auto& c : cs) out.insert({member_set(c), c.name, c.level, c.cohesion});
    return out;
  };
  EXPECT_EQ(rows(reversed), rows(first));
}

TEST(Leiden, EveryVertexGetsANumberAndBadGraphsFail) {
  WeightedGraph g;
  g.vertex_count = 4;
  g.edges = {{0, 1}, {2, 3}};
  g.weights = {1.0, 1.0};
  Partition p = leiden_partition(g, LeidenSettings{});
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(p->size(), 4u);
  // Vertices are compared with each other rather than with fixed numbers, as which component gets
  // which number is not part of the check.
  EXPECT_EQ((*p)[0], (*p)[1]);
  EXPECT_EQ((*p)[2], (*p)[3]);
  EXPECT_NE((*p)[0], (*p)[2]);

  WeightedGraph bad = g;
  // Vertex 7 does not exist in a graph of four, and the call must answer with no value.
  bad.edges = {{0, 7}};
  bad.weights = {1.0};
  EXPECT_FALSE(leiden_partition(bad, LeidenSettings{}).has_value());

  // Two components of one edge each, split apart: Q = 2 * (1/2 - 1/4).
  EXPECT_DOUBLE_EQ(*graph_modularity(g, {0, 0, 1, 1}), 0.5);
  // igraph refuses negative weights here; its error handler stays silent.
  WeightedGraph negative = g;
  negative.weights = {-1.0, 2.0};
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  std::optional<double> refused = graph_modularity(negative, {0, 0, 1, 1});
  // Reading a capture also ends it, so both are read before the checks and a failure message can
  // reach the real streams.
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

TEST(Leiden, RunsFromSeveralThreadsAtOnce) {
  std::vector<NodeRow> nodes;
  std::vector<EdgeRow> edges;
  generated_graph(nodes, edges);
  auto expected = detect_communities(nodes, edges, 2);
  // The vector has its full size before the threads start, so the references they hold stay valid
  // and each thread writes only its own element.
  std::vector<std::vector<DetectedCommunity>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { r = detect_communities(nodes, edges, 2); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_EQ(r.size(), expected.size());
    // Comparing by index is stricter than the determinism test above: the communities and their
    // members must also come in the same order.
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].members, expected[i].members);
  }
}

}  // namespace
}  // namespace holvek
