// The directory-based grouping and the split of oversized communities.
#include "postproc/communities/partition_steps.h"

#include <gtest/gtest.h>

#include <set>

#include "postproc/communities/community_test_support.h"

namespace holvek {
namespace {

using testing::all_in_one;
using testing::blocks_of;
using testing::make_edge;
using testing::make_node;
using testing::RecordingPartitioner;

// The index in the name keeps qualified names distinct when a path is repeated, so two entries of
// src/store.py are two nodes.
std::vector<NodeRow> nodes_at(const std::vector<std::string>& files) {
  std::vector<NodeRow> out;
  for (size_t i = 0; i < files.size(); ++i) out.push_back(make_node("Function", "f" + std::to_string(i), files[i]));
  return out;
}

// Only the group keys survive in this set; group sizes show up indirectly, through which keys the
// minimum removes.
std::set<std::string> descriptions(const std::vector<DetectedCommunity>& cs) {
  std::set<std::string> out;
  for (const auto& c : cs) out.insert(c.description);
  return out;
}

TEST(DirectoryComponents, Table) {
  using V = std::vector<std::string>;
  // The file name is dropped, a doubled slash gives no empty component, a bare file name has no
  // components, and a backslash separates like a slash.
  EXPECT_EQ(directory_components("src/graph/store.py"), (V{"src", "graph"}));
  EXPECT_EQ(directory_components("a//b//c.py"), (V{"a", "b"}));
  EXPECT_EQ(directory_components("x.py"), V{});
  EXPECT_EQ(directory_components("pkg\\sub\\mod.py"), (V{"pkg", "sub"}));
}

TEST(DirectoryCommunities, Table) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    int64_t min_size;
    std::set<std::string> expected;
  };
  // Two files under each of twelve top directories meet the minimum of 2. A deeper grouping would
  // produce keys such as top0/deep, so the plain top0 shows that depth 1 was used.
  std::vector<std::string> twelve;
  for (int d = 0; d < 12; ++d)
    for (int i = 0; i < 2; ++i) twelve.push_back("top" + std::to_string(d) + "/deep/er/m" + std::to_string(i) + ".py");
  std::set<std::string> twelve_keys;
  for (int d = 0; d < 12; ++d) twelve_keys.insert("Directory-based community: top" + std::to_string(d));
  // With one shared directory the file stem becomes the key: store has two nodes and stays, query
  // has one and is dropped at a minimum of 2. The two deepest-depth cases use the same three
  // files. Each forms a group of one, so a minimum of 2 leaves nothing and a minimum of 1 shows
  // the keys, including b/z apart from b.
  const std::vector<Case> cases = {
      {"empty", {}, 1, {}},
      {"one directory: one group per file stem",
       {"src/store.py", "src/store.py", "src/query.py"}, 2, {"Directory-based community: store"}},
      {"two directories",
       {"src/a/x.py", "src/a/x.py", "src/a/y.py", "src/b/z.py", "src/b/z.py"}, 2,
       {"Directory-based community: a", "Directory-based community: b"}},
      {"deepest depth used when groups stay few", {"src/a/x.py", "src/b/y.py", "src/b/z/w.py"}, 2, {}},
      {"deepest depth keys", {"src/a/x.py", "src/b/y.py", "src/b/z/w.py"}, 1,
       {"Directory-based community: a", "Directory-based community: b", "Directory-based community: b/z"}},
      {"root files", {"setup.py", "Makefile", "src/a.py"}, 1,
       {"Directory-based community: setup", "Directory-based community: root", "Directory-based community: src"}},
      {"dot file gives the empty key", {".env", "src/a.py"}, 1,
       {"Directory-based community: ", "Directory-based community: src"}},
      {"twelve top-level directories stop at depth 1", twelve, 2, twelve_keys},
  };
  for (const Case& c : cases) {
    std::vector<NodeRow> nodes = nodes_at(c.files);
    EXPECT_EQ(descriptions(directory_communities(nodes, {}, c.min_size)), c.expected) << c.what;
  }
}

TEST(DirectoryCommunities, RecordFields) {
  std::vector<NodeRow> nodes = nodes_at({"src/a/x.py", "src/a/x.py", "src/b/y.py"});
  nodes[1].qualified_name = nodes[0].qualified_name;  // a repeated name is listed once
  nodes[2].language = "rust";
  // The only edge runs from group a to group b. Group a thus has no edge inside and one leaving,
  // and its cohesion is 0.0.
  std::vector<EdgeRow> edges = {make_edge("CALLS", nodes[0].qualified_name, nodes[2].qualified_name)};
  auto out = directory_communities(nodes, edges, 1);
  ASSERT_EQ(out.size(), 2u);
  // The order of the two groups is not assumed, so the record is picked by the end of its
  // description.
  const DetectedCommunity& a = out[0].description.ends_with(": a") ? out[0] : out[1];
  // Size counts node rows while members lists distinct names, so the two differ when a name is
  // repeated.
  EXPECT_EQ(a.size, 2);
  EXPECT_EQ(a.members, std::vector<std::string>{nodes[0].qualified_name});
  EXPECT_EQ(a.level, 0);
  EXPECT_EQ(a.name, "a-f0");
  EXPECT_EQ(a.dominant_language, "python");
  EXPECT_DOUBLE_EQ(a.cohesion, 0.0);
}

// Takes the half-open range from..to of nodes. Size is set from the member count, and fields not
// assigned here keep their defaults.
DetectedCommunity community_of(const std::string& name, const std::vector<NodeRow>& nodes, size_t from, size_t to,
                               double cohesion = 0.0) {
  DetectedCommunity c;
  c.name = name;
  c.cohesion = cohesion;
  for (size_t i = from; i < to; ++i) c.members.push_back(nodes[i].qualified_name);
  c.size = static_cast<int64_t>(c.members.size());
  return c;
}

// `count` nodes in lib/core named parse<i>, chained by CALLS edges.
void chain(std::vector<NodeRow>& nodes, std::vector<EdgeRow>& edges, size_t count, const std::string& dir) {
  // Numbering continues from the nodes already present, so names stay unique over several calls:
  // after a first chain of 12, the next starts at parse12.
  size_t first = nodes.size();
  for (size_t i = 0; i < count; ++i) nodes.push_back(make_node("Function", "parse" + std::to_string(first + i), dir + "/m.py"));
  // Starting at the first new node leaves the chain unconnected to earlier ones. A count of n
  // gives n - 1 edges, and a count of 0 gives none.
  for (size_t i = first; i + 1 < nodes.size(); ++i)
    edges.push_back(make_edge("CALLS", nodes[i].qualified_name, nodes[i + 1].qualified_name));
}

TEST(SplitOversized, ThresholdDecidesWhatIsExamined) {
  struct Case {
    std::vector<int64_t> sizes;
    size_t examined;
  };
  // The share of the total matters: 11 of 47 members is not examined, 12 of 47 is. Share alone is
  // not enough, though, since 8 of 24 is a larger part and is still passed over.
  const std::vector<Case> cases = {{{30, 5, 5}, 1}, {{8, 8, 8}, 0}, {{11, 36}, 1}, {{12, 35}, 2}};
  for (const Case& c : cases) {
    std::vector<NodeRow> nodes;
    std::vector<EdgeRow> edges;
    std::vector<DetectedCommunity> communities;
    for (int64_t size : c.sizes) {
      size_t from = nodes.size();
      chain(nodes, edges, static_cast<size_t>(size), "lib/c" + std::to_string(from));
      communities.push_back(community_of("c", nodes, from, nodes.size()));
    }
    RecordingPartitioner p;
    p.answer = all_in_one;
    split_oversized_communities(communities, nodes, edges, p.fn());
    // One graph is recorded per community handed to the partitioner, so this count is the number
    // examined.
    EXPECT_EQ(p.graphs.size(), c.examined) << c.sizes[0];
  }
}

TEST(SplitOversized, PartsReplaceTheCommunityWithCountedNames) {
  std::vector<NodeRow> nodes;
  std::vector<EdgeRow> edges;
  chain(nodes, edges, 12, "lib/core");
  chain(nodes, edges, 12, "lib/io");
  chain(nodes, edges, 2, "lib/small");
  // The small community sits between the two large ones to show that parts take the place of their
  // original and the order of the rest is kept.
  std::vector<DetectedCommunity> communities = {community_of("core", nodes, 0, 12),
                                                community_of("small", nodes, 24, 26, 0.25),
                                                community_of("io", nodes, 12, 24)};
  RecordingPartitioner p;
  p.answer = [](const WeightedGraph& g) -> Partition {
    std::vector<int64_t> out(g.vertex_count);
    // Twelve vertices fall into three parts of four: 0 to 3, 4 to 7 and 8 to 11.
    for (int64_t i = 0; i < g.vertex_count; ++i) out[i] = i < 4 ? 0 : (i < 8 ? 1 : 2);
    return out;
  };
  auto out = split_oversized_communities(communities, nodes, edges, p.fn());
  // Two calls for three communities: the one with two members never reaches the partitioner.
  ASSERT_EQ(p.settings.size(), 2u);
  EXPECT_EQ(p.settings[0].resolution, 0.5);
  EXPECT_EQ(p.settings[0].iterations, 100);
  std::vector<std::string> names;
  for (const auto& c : out) names.push_back(c.name);
  // The counter runs on across communities, so the parts of io start at sub4 and not at sub1.
  EXPECT_EQ(names, (std::vector<std::string>{"core-sub1", "core-sub2", "core-sub3", "small", "io-sub4", "io-sub5",
                                             "io-sub6"}));
  EXPECT_EQ(out[0].level, 1);
  EXPECT_EQ(out[0].size, 4);
  EXPECT_EQ(out[0].description, "Split from core-parse0");
  EXPECT_DOUBLE_EQ(out[0].cohesion, 0.75);  // 3 edges inside, 1 to the next part
  // The single edge of this community lies inside it, so computing the value anew would give 1.0;
  // 0.25 shows that the record passed through unchanged.
  EXPECT_DOUBLE_EQ(out[3].cohesion, 0.25);  // kept
}

TEST(SplitOversized, CommunitiesThatStayWhole) {
  struct Case {
    const char* what;
    size_t with_rows;  // members that have a node row
    bool self_loops_only;
    std::function<Partition(const WeightedGraph&)> answer;
  };
  // In the first two cases the answer has several groups, so the community does not stay whole
  // because of a one-part partition. In the last two the graph is usable and the answer itself,
  // one group or no value, prevents the split.
  const std::vector<Case> cases = {
      {"only 9 members with node rows", 9, false, blocks_of(3)},
      {"only self-loops", 12, true, blocks_of(3)},
      {"one part", 12, false, all_in_one},
      {"facility error", 12, false, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<NodeRow> nodes;
    std::vector<EdgeRow> edges;
    chain(nodes, edges, 12, "lib/core");
    if (c.self_loops_only) {
      edges.clear();
      for (const NodeRow& n : nodes) edges.push_back(make_edge("CALLS", n.qualified_name, n.qualified_name));
    }
    std::vector<DetectedCommunity> communities = {community_of("core", nodes, 0, 12)};
    // Shrinking the rows has to follow community_of: the community still names 12 members, but
    // only the first nine can be found in nodes.
    nodes.resize(c.with_rows);
    RecordingPartitioner p;
    p.answer = c.answer;
    auto out = split_oversized_communities(communities, nodes, edges, p.fn());
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0].name, "core") << c.what;
  }
}

TEST(SplitOversized, EveryInternalEdgeAddsAGraphEdge) {
  std::vector<NodeRow> nodes;
  std::vector<EdgeRow> edges;
  chain(nodes, edges, 12, "lib/core");
  // This edge runs back over the pair parse0 and parse1, which the chain has already joined.
  edges.push_back(make_edge("CONTAINS", nodes[1].qualified_name, nodes[0].qualified_name));
  std::vector<DetectedCommunity> communities = {community_of("core", nodes, 0, 12)};
  RecordingPartitioner p;
  p.answer = all_in_one;
  split_oversized_communities(communities, nodes, edges, p.fn());
  ASSERT_EQ(p.graphs.size(), 1u);
  // Eleven chain edges plus the one back make 12. Unlike the detection graph, the split graph does
  // not merge the two edges of a pair.
  EXPECT_EQ(p.graphs[0].edges.size(), 12u);
  // The last row also supplies the last weight, 0.3 for CONTAINS, so the weights follow the order
  // of the edge rows here.
  EXPECT_EQ(p.graphs[0].weights.back(), 0.3);
}

}  // namespace
}  // namespace holvek
