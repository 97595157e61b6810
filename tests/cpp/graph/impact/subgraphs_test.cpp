// Subgraphs by name list (request order, exact targets, self-loops) and
// around one start name (depths, unstored names, adjacency repeats).
#include "graph/impact/subgraphs.h"

#include <algorithm>
#include <set>

#include "graph/query_fixture.h"

namespace holvek {
namespace {

// Runs both subgraph queries over one small graph: a chain from a through b and c to an unresolved
// target, plus a self-loop on a. The query by names is compared in request order for nodes and as
// a multiset for edges, so repeated edges would show. The query around a start name returns maps,
// and their keys are sorted before comparison so that no test relies on map order.
class Subgraphs : public testing::QueryStore {
 protected:
  void SetUp() override {
    // The override replaces the base SetUp, so the base has to be called explicitly, before the
    // first node is written to the store.
    QueryStore::SetUp();
    node("Function", "a", "m.py");
    node("Function", "b", "m.py");
    node("Function", "c", "m.py");
    edge("CALLS", "m.py::a", "m.py::b");
    edge("CALLS", "m.py::b", "m.py::c");
    edge("CALLS", "m.py::a", "m.py::a");
    edge("CALLS", "m.py::c", "<unresolved:x>");
  }

  static std::vector<std::string> node_names(const std::vector<NodeRow>& nodes) {
    std::vector<std::string> out;
    for (const NodeRow& n : nodes) out.push_back(n.qualified_name);
    return out;
  }

  static std::multiset<std::string> edge_pairs(const std::vector<EdgeRow>& edges) {
    std::multiset<std::string> out;
    for (const EdgeRow& e : edges) out.insert(e.source_qualified + ">" + e.target_qualified);
    return out;
  }

  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(Subgraphs, ByNames) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> nodes;
    std::multiset<std::string> edges;
  };
  // An edge is returned only when both of its ends are requested. A name requested twice gives its
  // node twice but its edges once. "<unresolved:x>" has no node, yet requesting it is enough to
  // bring in the edge from c. An unknown name is skipped without an error.
  std::vector<Case> cases = {
      {{}, {}, {}},
      {{"m.py::a"}, {"m.py::a"}, {"m.py::a>m.py::a"}},
      {{"m.py::b", "m.py::a"}, {"m.py::b", "m.py::a"}, {"m.py::a>m.py::b", "m.py::a>m.py::a"}},
      {{"m.py::a", "m.py::a"}, {"m.py::a", "m.py::a"}, {"m.py::a>m.py::a"}},
      {{"m.py::c"}, {"m.py::c"}, {}},
      {{"m.py::c", "<unresolved:x>"}, {"m.py::c"}, {"m.py::c><unresolved:x>"}},
      {{"nope", "m.py::b"}, {"m.py::b"}, {}},
  };
  for (const Case& c : cases) {
    auto r = subgraph(conn, c.names);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(node_names(r->nodes), c.nodes);
    EXPECT_EQ(edge_pairs(r->edges), c.edges);
  }
}

TEST_F(Subgraphs, AbsoluteNameFindsNodeButTargetsMatchExactly) {
  set_root("/repo");
  auto r = subgraph(conn, std::vector<std::string>{"/repo/m.py::a", "m.py::b"});
  ASSERT_TRUE(r.has_value());
  // The node comes back under its stored relative name, not under the absolute one requested.
  EXPECT_EQ(node_names(r->nodes), (std::vector<std::string>{"m.py::a", "m.py::b"}));
  // a -> b is found through the normalised source; a -> a is not, because
  // its stored target text was not requested.
  EXPECT_EQ(edge_pairs(r->edges), (std::multiset<std::string>{"m.py::a>m.py::b"}));
}

TEST_F(Subgraphs, LocalAroundStart) {
  edge("IMPORTS", "m.py::a", "m.py::b");  // a second edge between a and b
  struct Case {
    std::string start;
    int64_t depth;
    // Holds only names that have a node, while keys holds every name reached, including the start
    // itself when it is unknown, as with "ghost".
    std::vector<std::string> stored;
    std::vector<std::string> keys;
  };
  // Edges are followed both ways: from b, depth 1 reaches a as well as c. A negative depth acts
  // like 0. From a, the unresolved name is three steps away and so appears at depth 3.
  std::vector<Case> cases = {
      {"m.py::a", 0, {"m.py::a"}, {"m.py::a"}},
      {"m.py::a", -1, {"m.py::a"}, {"m.py::a"}},
      {"m.py::b", 1, {"m.py::a", "m.py::b", "m.py::c"}, {"m.py::a", "m.py::b", "m.py::c"}},
      {"m.py::a", 3, {"m.py::a", "m.py::b", "m.py::c"}, {"<unresolved:x>", "m.py::a", "m.py::b", "m.py::c"}},
      {"ghost", 2, {}, {"ghost"}},
      {"<unresolved:x>", 1, {"m.py::c"}, {"<unresolved:x>", "m.py::c"}},
  };
  for (const Case& c : cases) {
    auto r = local_subgraph(conn, c.start, c.depth);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    std::vector<std::string> stored, keys;
    for (const auto& [k, n] : r->nodes) {
      EXPECT_EQ(k, n.qualified_name);
      stored.push_back(k);
    }
    for (const auto& [k, _] : r->adjacency) keys.push_back(k);
    EXPECT_EQ(sorted(stored), c.stored) << c.start << " " << c.depth;
    EXPECT_EQ(sorted(keys), c.keys) << c.start << " " << c.depth;
  }
  // The self-loop puts a twice into its own list; two edges a-b put each
  // name twice into the other's list.
  auto r = local_subgraph(conn, "m.py::a", 0);
  // The edges to b add nothing at depth 0, because b has not been reached.
  EXPECT_EQ(r->adjacency.at("m.py::a"), (std::vector<std::string>{"m.py::a", "m.py::a"}));
  r = local_subgraph(conn, "m.py::a", 1);
  EXPECT_EQ(sorted(r->adjacency.at("m.py::a")),
            (std::vector<std::string>{"m.py::a", "m.py::a", "m.py::b", "m.py::b"}));
  // The edge from b to c is missing from this list, since c is two steps from the start.
  EXPECT_EQ(sorted(r->adjacency.at("m.py::b")), (std::vector<std::string>{"m.py::a", "m.py::a"}));
}

}  // namespace
}  // namespace holvek
