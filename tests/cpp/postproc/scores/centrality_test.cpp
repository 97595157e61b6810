// Hub and bridge score rows: full and community-scoped runs.
#include "postproc/scores/centrality.h"

#include <gtest/gtest.h>

#include "graph/loaders.h"
#include "graph/query_fixture.h"

namespace holvek {
namespace {

using testing::QueryStore;

class Centrality : public QueryStore {
 protected:
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    auto st = conn.prepare(sql);
    EXPECT_TRUE(st.has_value()) << st.error().message();
    while (st->step().value_or(false)) out.emplace_back(st->raw_text(0));
    return out;
  }
  CentralityCounts run(const std::optional<std::vector<std::string>>& files = std::nullopt) {
    auto r = persist_centrality_scores(conn, files);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r.value_or(CentralityCounts{});
  }
  // Communities 1, 2 and 3 of five nodes each (files c1.py to c3.py, so that
  // 1 and 2 stay within half of the graph) and six nodes without one in
  // free.py.
  void three_communities() {
    exec("INSERT INTO communities (id, name, size) VALUES (1, 'one', 5), (2, 'two', 5), (3, 'three', 5)");
    for (int c = 1; c <= 3; ++c)
      for (int i = 0; i < 5; ++i) {
        std::string file = "c" + std::to_string(c) + ".py";
        std::string name = "f" + std::to_string(c) + std::to_string(i);
        node("Function", name, file);
        exec("UPDATE nodes SET community_id = " + std::to_string(c) + " WHERE name = '" + name + "'");
      }
    for (int i = 0; i < 6; ++i) node("Function", "g" + std::to_string(i), "free.py");
  }
};

TEST_F(Centrality, FullRunDegreesBetweennessAndOrder) {
  node("File", "m.py", "m.py");
  node("Function", "a", "m.py");
  node("Function", "b", "m.py");
  node("Function", "c", "m.py");
  node("Function", "Bz", "m.py");
  node("Function", "lonely", "m.py");
  node("Function", "loop", "m.py");
  edge("CALLS", "m.py::a", "m.py::b");
  edge("CALLS", "m.py::b", "m.py::c");
  edge("CALLS", "m.py::Bz", "m.py::c");
  edge("CALLS", "m.py::a", "<unresolved:x>");
  edge("CONTAINS", "m.py", "m.py::a");
  edge("CALLS", "m.py::loop", "m.py::loop");
  exec("INSERT INTO hub_scores VALUES ('m.py::lonely', 'lonely', 'Function', 'm.py', 1, 1, 2, NULL, 0)");
  auto counts = run();
  EXPECT_EQ(counts.at("hub_scores_persisted"), 5);
  EXPECT_EQ(counts.at("bridge_scores_persisted"), 2);
  EXPECT_EQ(rows("SELECT qualified_name || ':' || in_degree || '/' || out_degree || '/' || total_degree "
                 "FROM hub_scores ORDER BY rowid"),
            (std::vector<std::string>{"m.py::a:1/2/3", "m.py::b:1/1/2", "m.py::c:2/0/2", "m.py::loop:1/1/2",
                                      "m.py::Bz:0/1/1"}));
  // Seven names (the File node and the unresolved target count); a lies
  // on three shortest paths from m.py, b on a->c and m.py->c.
  EXPECT_EQ(rows("SELECT qualified_name || ':' || betweenness FROM bridge_scores ORDER BY rowid"),
            (std::vector<std::string>{"m.py::a:0.1", "m.py::b:0.066667"}));
}

TEST_F(Centrality, BetweennessComputedBeforehandWritesTheSameRows) {
  node("File", "m.py", "m.py");
  for (const char* name : {"a", "b", "c", "d"}) node("Function", name, "m.py");
  edge("CALLS", "m.py::a", "m.py::b");
  edge("CALLS", "m.py::a", "m.py::c");
  edge("CALLS", "m.py::b", "m.py::d");
  edge("CALLS", "m.py::c", "m.py::d");
  edge("CALLS", "m.py::d", "<unresolved:x>");
  edge("CONTAINS", "m.py", "m.py::a");
  const std::string hubs = "SELECT qualified_name || ':' || total_degree FROM hub_scores ORDER BY rowid";
  const std::string bridges = "SELECT qualified_name || ':' || betweenness FROM bridge_scores ORDER BY rowid";
  run();
  auto want_hubs = rows(hubs), want_bridges = rows(bridges);
  ASSERT_FALSE(want_bridges.empty());
  exec("DELETE FROM hub_scores");
  exec("DELETE FROM bridge_scores");
  auto nodes = load_graph_nodes(conn, true);
  auto edges = load_all_edges(conn);
  ASSERT_TRUE(nodes && edges);
  auto counts = store_whole_graph_scores(conn, *nodes, *edges, whole_graph_betweenness(*edges, 3));
  ASSERT_TRUE(counts.has_value()) << counts.error().message();
  EXPECT_EQ(counts->at("bridge_scores_persisted"), static_cast<int64_t>(want_bridges.size()));
  EXPECT_EQ(rows(hubs), want_hubs);
  EXPECT_EQ(rows(bridges), want_bridges);
}

TEST_F(Centrality, EmptyGraphClearsBothTables) {
  exec("INSERT INTO bridge_scores VALUES ('x', 'x', 'Function', 'f', 0.5, NULL, 0)");
  auto counts = run(std::vector<std::string>{});
  EXPECT_EQ(counts.at("hub_scores_persisted"), 0);
  EXPECT_EQ(counts.at("bridge_scores_persisted"), 0);
  EXPECT_TRUE(rows("SELECT qualified_name FROM bridge_scores").empty());
}

// A scoped run scores betweenness over the scope only, but leaves every hub
// row as a full run would: a stale row outside the scope is corrected, and
// nodes outside any community get theirs.
TEST_F(Centrality, ScopedRunKeepsEveryHubRowInLineWithTheEdges) {
  // Community 1 changed, 2 is its neighbour, 3 unrelated.
  three_communities();
  edge("CALLS", "c1.py::f10", "c1.py::f11");
  edge("CALLS", "c1.py::f11", "c2.py::f20");
  edge("CALLS", "c1.py::f11", "free.py::g0");
  edge("CALLS", "c3.py::f30", "c3.py::f31");
  exec("INSERT INTO hub_scores VALUES ('c3.py::f30', 'f30', 'Function', 'c3.py', 0, 9, 9, 3, 0)");
  exec("INSERT INTO hub_scores VALUES ('c2.py::f24', 'f24', 'Function', 'c2.py', 0, 9, 9, 2, 0)");
  exec("INSERT INTO hub_scores VALUES ('c3.py::f31', 'f31', 'Function', 'c3.py', 1, 0, 1, 3, 0)");
  exec("INSERT INTO hub_scores VALUES ('gone.py::x', 'x', 'Function', 'gone.py', 1, 0, 1, NULL, 0)");
  auto counts = run(std::vector<std::string>{"c1.py"});
  EXPECT_EQ(counts.at("hub_scores_persisted"), 3);
  const std::vector<std::string> full_run = {"c1.py::f10:0/1:1", "c1.py::f11:1/2:1", "c2.py::f20:1/0:2",
                                             "c3.py::f30:0/1:3", "c3.py::f31:1/0:3", "free.py::g0:1/0:-"};
  const char* listing = "SELECT qualified_name || ':' || in_degree || '/' || out_degree || ':' || "
                        "COALESCE(community_id, '-') FROM hub_scores ORDER BY qualified_name";
  EXPECT_EQ(rows(listing), full_run);
  // The row that was right already is not written again.
  EXPECT_EQ(rows("SELECT computed_at FROM hub_scores WHERE qualified_name = 'c3.py::f31'"),
            (std::vector<std::string>{"0.0"}));
  run();
  EXPECT_EQ(rows(listing), full_run);
}

// Once the scores were written, the store notes what can change a hub row,
// and a scoped run brings those rows in line: after writes anywhere (by any
// connection) its hub rows are what a full run writes.
TEST_F(Centrality, ScopedRunFollowsWhatTheStoreNotedSinceTheLastRun) {
  three_communities();
  edge("CALLS", "c1.py::f10", "c1.py::f11");
  edge("CALLS", "c1.py::f11", "c2.py::f20");
  edge("CALLS", "c3.py::f30", "c3.py::f31");
  edge("CALLS", "c3.py::f31", "free.py::g1");
  const char* listing = "SELECT qualified_name || ':' || name || ':' || file_path || ':' || in_degree || '/' || "
                        "out_degree || ':' || COALESCE(community_id, '-') FROM hub_scores ORDER BY qualified_name";
  const std::vector<std::string> writes = {
      "DELETE FROM edges WHERE source_qualified = 'c3.py::f30'",
      "INSERT INTO edges (kind, source_qualified, target_qualified, file_path, updated_at) "
      "VALUES ('CALLS', 'free.py::g2', 'c3.py::f32', 'free.py', 0)",
      "UPDATE edges SET target_qualified = 'c3.py::f34' WHERE target_qualified = 'free.py::g1'",
      "UPDATE nodes SET community_id = NULL WHERE qualified_name = 'c3.py::f32'",
      "UPDATE nodes SET name = 'renamed', file_path = 'moved.py' WHERE qualified_name = 'c3.py::f34'",
      "DELETE FROM nodes WHERE qualified_name = 'free.py::g2'",
  };
  run();
  for (const std::string& write : writes) {
    SCOPED_TRACE(write);
    auto before = rows(listing);
    exec(write);
    run(std::vector<std::string>{"c1.py"});
    auto scoped = rows(listing);
    EXPECT_NE(scoped, before);
    run();
    EXPECT_EQ(scoped, rows(listing));
  }
}

}  // namespace
}  // namespace holvek
