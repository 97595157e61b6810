// Community summaries, flow snapshots and the risk index.
#include "postproc/summaries.h"

#include <gtest/gtest.h>

#include "graph/query_fixture.h"

namespace holvek {
namespace {

using testing::QueryStore;

class Summaries : public QueryStore {
 protected:
  // Stale rows (summaries of missing communities and the like) need the
  // store's foreign keys off.
  void SetUp() override {
    QueryStore::SetUp();
    exec("PRAGMA foreign_keys = OFF");
  }
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    auto st = conn.prepare(sql);
    EXPECT_TRUE(st.has_value()) << st.error().message();
    while (st->step().value_or(false)) out.emplace_back(st->raw_text(0));
    return out;
  }
};

TEST(PurposeDirectory, CommonPrefixCases) {
  struct Case {
    std::vector<std::string> paths;
    const char* want;
  } cases[] = {
      {{"src/graph/store.py", "src/graph/query.py"}, "graph"},
      {{"src/graph/a.py", "src/gui/b.py"}, "src"},
      {{"src/ab/c.py", "src/abc/d.py"}, "src"},
      {{"src/graph/a.py"}, "graph"},
      {{"a.py", "b.py"}, ""},
      {{"/a.py"}, ""},
      {{}, ""},
      {{"d/\xc3\xa9t\xc3\xa9/a.py", "d/\xc3\xa9t\xc3\xa0/b.py"}, "d"},
  };
  for (const Case& c : cases) EXPECT_EQ(purpose_directory_name(c.paths), c.want) << c.paths.size();
}

TEST(CriticalPath, ShapesByLength) {
  std::unordered_map<int64_t, std::string> names = {{1, "e"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "z"}};
  using V = std::vector<std::string>;
  EXPECT_EQ(critical_path_names("e", {}, names), V{});
  EXPECT_EQ(critical_path_names("e", {1}, names), (V{"e"}));
  EXPECT_EQ(critical_path_names("e", {1, 5}, names), (V{"e", "z"}));
  EXPECT_EQ(critical_path_names("e", {1, 2, 3}, names), (V{"e", "b", "c"}));
  EXPECT_EQ(critical_path_names("e", {1, 2, 3, 4}, names), (V{"e", "b", "c", "d"}));
  EXPECT_EQ(critical_path_names("e", {1, 2, 3, 4, 9, 5}, names), (V{"e", "b", "c", "d", "z"}));
  EXPECT_EQ(critical_path_names("42", {42, 77, 2}, names), (V{"42", "b"}));
}

TEST_F(Summaries, ThreeTables) {
  exec("INSERT INTO communities (id, name, size, dominant_language) VALUES (1, 'core', 4, 'python'), "
       "(2, 'empty', 0, NULL)");
  node("Function", "a", "src/core/x.py");
  node("Function", "b", "src/core/x.py");
  node("Function", "c", "src/core/y.py");
  node("Function", "Authenticate", "src/core/y.py");
  node("Function", "query_builder", "src/core/y.py");
  node("Test", "test_b", "tests/t.py");
  exec("UPDATE nodes SET community_id = 1 WHERE name IN ('a', 'b', 'c', 'Authenticate')");
  for (int i = 0; i < 4; ++i) edge("CALLS", "x" + std::to_string(i), "src/core/y.py::query_builder", "f.py", i);
  for (int i = 0; i < 11; ++i) edge("CALLS", "y" + std::to_string(i), "src/core/y.py::Authenticate", "f.py", i);
  for (int i = 0; i < 3; ++i) edge("CALLS", "z" + std::to_string(i), "src/core/x.py::b", "f.py", i);
  edge("CALLS", "src/core/x.py::c", "src/core/y.py::c", "f.py", 9);
  edge("TESTED_BY", "src/core/x.py::b", "tests/t.py::test_b");
  exec("INSERT INTO flows (id, name, entry_point_id, depth, node_count, file_count, criticality, path_json) "
       "VALUES (7, 'main', 1, 2, 3, 1, 0.5, '[1,2,3]'), (8, 'lost', 99, 0, 0, 0, 0, '')");
  ASSERT_TRUE(compute_summaries(conn).has_value());
  EXPECT_EQ(rows("SELECT community_id || '|' || purpose || '|' || key_symbols || '|' || risk || '|' || size || '|' "
                 "|| dominant_language FROM community_summaries ORDER BY community_id"),
            (std::vector<std::string>{"1|core|[\"Authenticate\",\"b\",\"c\",\"a\"]|unknown|4|python",
                                      "2||[]|unknown|0|"}));
  EXPECT_EQ(rows("SELECT flow_id || '|' || entry_point || '|' || critical_path FROM flow_snapshots ORDER BY flow_id"),
            (std::vector<std::string>{
                "7|src/core/x.py::a|[\"src/core/x.py::a\",\"src/core/x.py::b\",\"src/core/y.py::c\"]", "8|99|[]"}));
  EXPECT_EQ(rows("SELECT qualified_name || '|' || risk_score || '|' || caller_count || '|' || test_coverage || '|' "
                 "|| security_relevant FROM risk_index ORDER BY node_id"),
            (std::vector<std::string>{"src/core/x.py::a|0.3|0|untested|0", "src/core/x.py::b|0.0|3|tested|0",
                                      "src/core/y.py::c|0.3|1|untested|0",
                                      "src/core/y.py::Authenticate|1.0|11|untested|1",
                                      "src/core/y.py::query_builder|0.44999999999999996|4|untested|0",
                                      "tests/t.py::test_b|0.3|0|untested|0"}));
}

TEST_F(Summaries, BadFlowPathStopsAfterCommunities) {
  exec("INSERT INTO communities (id, name, size) VALUES (1, 'one', 0)");
  exec("INSERT INTO flow_snapshots (flow_id, name, entry_point) VALUES (5, 'old', 'x')");
  exec("INSERT INTO risk_index (node_id, qualified_name) VALUES (9, 'old')");
  exec("INSERT INTO flows (id, name, entry_point_id, depth, node_count, file_count, path_json) "
       "VALUES (1, 'f', 1, 0, 0, 0, '[1,2')");
  auto r = compute_summaries(conn);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message().substr(0, 12), "json error: ");
  EXPECT_EQ(rows("SELECT name FROM community_summaries"), (std::vector<std::string>{"one"}));
  EXPECT_EQ(rows("SELECT name FROM flow_snapshots"), (std::vector<std::string>{"old"}));
  EXPECT_EQ(rows("SELECT qualified_name FROM risk_index"), (std::vector<std::string>{"old"}));
}

TEST_F(Summaries, DatabaseErrorInOneStepLetsTheOthersRunAndIsReported) {
  exec("INSERT INTO community_summaries (community_id, name) VALUES (3, 'kept')");
  exec("DROP TABLE communities");
  node("Function", "f", "a.py");
  auto r = compute_summaries(conn);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message().substr(0, 14), "sqlite error: ");
  EXPECT_EQ(rows("SELECT name FROM community_summaries"), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(rows("SELECT qualified_name FROM risk_index"), (std::vector<std::string>{"a.py::f"}));
}

}  // namespace
}  // namespace holvek
