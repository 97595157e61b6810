// Shared loaders: community slices (edges across many community ids) and
// the lookups keyed by ids, names and paths.
#include "graph/loaders.h"

#include "query_fixture.h"

namespace holvek {
namespace {

using testing::QueryStore;

// Each test fills an in-memory store with plain inserts, calls the loaders on the same connection
// and compares counts or values with what those rows must give. Inserts never name an id, so the
// tests count on ids following insertion order, with the first node as 1. A node gets its
// community through a later UPDATE, so in_community has to come after the matching node call;
// before it, the UPDATE matches no row and changes nothing.
class Loaders : public QueryStore {
 protected:
  void in_community(const std::string& qn, int64_t community) {
    exec("UPDATE nodes SET community_id = " + std::to_string(community) + " WHERE qualified_name = '" + qn + "'");
  }
};

TEST_F(Loaders, CommunityEdgesAcrossFarApartIds) {
  // 600 communities of one node each; the edge joins the first and the last.
  std::vector<int64_t> ids;
  // f0 lands in community 1 and f599 in community 600. A list of 600 ids is longer than one
  // 450-value IN-list, so an edge between the two would be lost if both ends were tested against
  // the same chunk.
  for (int i = 0; i < 600; ++i) {
    node("Function", "f" + std::to_string(i), "a.py");
    in_community("a.py::f" + std::to_string(i), i + 1);
    ids.push_back(i + 1);
  }
  node("File", "a.py", "a.py");
  in_community("a.py", 1);
  edge("CALLS", "a.py::f0", "a.py::f599");
  edge("CALLS", "a.py::f0", "a.py::f1");
  edge("CONTAINS", "a.py", "a.py::f0");  // File endpoint
  edge("CALLS", "a.py::f1", "outside");

  // With false both ends must be non-File nodes in the listed communities. That keeps f0 to f599
  // and f0 to f1; the File's own community does not count, and "outside" has no node.
  auto inside = load_community_edges(conn, ids, false);
  ASSERT_TRUE(inside.has_value());
  EXPECT_EQ(inside->size(), 2u);

  auto either = load_community_edges(conn, ids, true);
  ASSERT_TRUE(either.has_value());
  EXPECT_EQ(either->size(), 4u);  // the CONTAINS edge too, through its target

  // Communities 1 and 2 hold f0 and f1, so only the edge between them stays and f0 to f599 drops
  // out.
  auto some = load_community_edges(conn, std::vector<int64_t>{1, 2}, false);
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(some->size(), 1u);
  EXPECT_TRUE(load_community_edges(conn, {}, true)->empty());

  auto nodes = load_community_nodes(conn, ids);
  ASSERT_TRUE(nodes.has_value());
  EXPECT_EQ(nodes->size(), 600u);  // the File node is left out
}

TEST_F(Loaders, EdgePartsPutTogetherAreTheEdgeTable) {
  EXPECT_EQ(edge_id_span(conn)->count, 0);
  for (int i = 0; i < 9; ++i) edge("CALLS", "a.py::f", "g" + std::to_string(i));
  // Ids 1, 4, 5, 6, 7 and 8 remain, so count (6) is smaller than last - first + 1 (8).
  exec("DELETE FROM edges WHERE id IN (2, 3, 9)");  // gaps, and a last id below the highest ever given
  auto span = edge_id_span(conn);
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(span->count, 6);
  EXPECT_EQ(span->first, 1);
  EXPECT_EQ(span->last, 8);
  auto all = load_all_edges(conn);
  ASSERT_TRUE(all.has_value());
  // 0 makes the lower range empty and 8 the upper one, 1 cuts right before the gap, and 4 gives 1,
  // 4 and 5 to 8.
  for (int64_t middle : {0, 1, 4, 8}) {
    auto lower = load_edges_between(conn, span->first, middle, 0);
    auto upper = load_edges_between(conn, middle + 1, span->last, 0);
    ASSERT_TRUE(lower.has_value() && upper.has_value());
    std::vector<int64_t> ids;
    // The parts are joined without sorting, so the order inside each range is checked too.
    for (const auto& part : {*lower, *upper})
      for (const EdgeRow& e : part) ids.push_back(e.id);
    std::vector<int64_t> want;
    for (const EdgeRow& e : *all) want.push_back(e.id);
    EXPECT_EQ(ids, want) << "split after id " << middle;
  }
}

TEST_F(Loaders, LookupsFillMissingKeys) {
  node("Function", "f", "a.py");
  in_community("a.py::f", 3);
  node("Function", "g", "a.py");
  auto by_id = get_community_ids_by_node_ids(conn, std::vector<int64_t>{1, 2, 999});
  ASSERT_TRUE(by_id.has_value());
  EXPECT_EQ(by_id->size(), 3u);
  EXPECT_EQ(by_id->at(1), std::optional<int64_t>(3));
  // A node without a community and an id without a node both map to an empty optional.
  EXPECT_FALSE(by_id->at(2).has_value());
  EXPECT_FALSE(by_id->at(999).has_value());

  auto by_name = get_community_ids_by_qualified_names(conn, std::vector<std::string>{"a.py::f", "nope"});
  ASSERT_TRUE(by_name.has_value());
  // Unlike the lookup by id, a name without a node gets no entry.
  EXPECT_EQ(by_name->size(), 1u);

  exec("INSERT INTO flows (name, entry_point_id, depth, node_count, file_count, criticality, path_json) "
       "VALUES ('a', 1, 1, 1, 1, 0.5, '[]'), ('b', 1, 1, 1, 1, 2, '[]')");
  exec("INSERT INTO flow_memberships (flow_id, node_id, position) VALUES (1, 1, 0), (2, 1, 0)");
  auto counts = count_flow_memberships_for_nodes(conn, std::vector<int64_t>{1, 2});
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->at(1), 2);
  // Node 2 is in no flow, yet it has a key with 0 here and an empty list below; at() would throw
  // if the key were missing.
  EXPECT_EQ(counts->at(2), 0);
  auto crit = get_flow_criticalities_for_nodes(conn, std::vector<int64_t>{1, 2});
  ASSERT_TRUE(crit.has_value());
  EXPECT_EQ(crit->at(1).size(), 2u);
  EXPECT_TRUE(crit->at(2).empty());
}

TEST_F(Loaders, AffectedCommunities) {
  node("Function", "f", "a.py");
  node("Function", "g", "b.py");
  node("Function", "h", "c.py");
  in_community("a.py::f", 3);
  in_community("b.py::g", 5);
  EXPECT_EQ(*count_affected_communities(conn, std::vector<std::string>{"a.py", "b.py"}), 2);
  EXPECT_EQ(*count_affected_communities(conn, std::vector<std::string>{"c.py"}), 0);  // no community stored
  exec("INSERT INTO communities (name) VALUES ('c')");
  // h still has no community_id, but the answer rises from 0 to 1 once the communities table holds
  // a row.
  EXPECT_EQ(*count_affected_communities(conn, std::vector<std::string>{"c.py"}), 1);
  EXPECT_EQ(*count_affected_communities(conn, {}), 0);
}

TEST_F(Loaders, FilesMatchingAndBriefs) {
  node("File", "pkg/a.py", "pkg/a.py");
  node("File", "b.PY", "b.PY");
  node("File", "a.pyi", "a.pyi");
  auto files = get_files_matching(conn, ".py");
  ASSERT_TRUE(files.has_value());
  // Two is what a suffix match that ignores case gives: pkg/a.py and b.PY, but not a.pyi.
  EXPECT_EQ(files->size(), 2u);

  node("Test", "t", "t.py");
  auto brief = node_brief_by_qualified_name(conn, "t.py::t", true);
  ASSERT_TRUE(brief.has_value() && brief->has_value());
  EXPECT_EQ((*brief)->dump(),
            R"({"file_path":"t.py","indirect":true,"kind":"Test","name":"t","qualified_name":"t.py::t"})");
  // An unknown name is a successful result holding an empty optional, not an error.
  EXPECT_FALSE(node_brief_by_qualified_name(conn, "nope", false)->has_value());
}

}  // namespace
}  // namespace holvek
