// Node row-set queries: lookup keys relative to repo_root, de-duplication
// and the 450-value IN-lists.
#include "graph/queries_nodes.h"

#include <algorithm>

#include "query_fixture.h"

namespace holvek {
namespace {

using testing::QueryStore;

class NodeQueries : public QueryStore {};

TEST_F(NodeQueries, LookupVariantsOfPaths) {
  set_root("/r");
  struct Case {
    std::string path;
    std::vector<std::string> keys;
  } cases[] = {
      {"/r/a.py", {"/r/a.py", "a.py"}},
      {"a.py", {"a.py"}},
      {"", {""}},
      {"/elsewhere/a.py", {"/elsewhere/a.py"}},
  };
  for (const Case& c : cases) {
    auto keys = file_path_lookup_variants(conn, c.path);
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(*keys, c.keys) << c.path;
  }
  auto distinct = normalize_file_path_keys(conn, std::vector<std::string>{"/r/a.py", "a.py", "b.py", "/r/a.py"});
  ASSERT_TRUE(distinct.has_value());
  EXPECT_EQ(*distinct, (std::vector<std::string>{"/r/a.py", "a.py", "b.py"}));
}

TEST_F(NodeQueries, ByFilePathsGivesEveryRequestedPathItsNodesOnce) {
  set_root("/r");
  node("File", "a.py", "a.py");
  node("Function", "f", "a.py");
  node("Function", "g", "/r/a.py");
  auto map = nodes_by_file_paths(conn, std::vector<std::string>{"/r/a.py", "a.py", "none.py", "a.py"});
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->size(), 3u);
  EXPECT_EQ(map->at("/r/a.py").size(), 3u);  // both forms
  EXPECT_EQ(map->at("a.py").size(), 2u);     // the relative form only
  EXPECT_TRUE(map->at("none.py").empty());

  auto by_file = nodes_by_file(conn, "/r/a.py");
  ASSERT_TRUE(by_file.has_value());
  ASSERT_EQ(by_file->size(), 3u);
  EXPECT_EQ(by_file->front().qualified_name, "/r/a.py::g");  // the path as passed comes first
}

TEST_F(NodeQueries, ByQualifiedNamesPrefersTheNameAsPassed) {
  set_root("/r");
  node("Function", "f", "a.py");
  auto map = nodes_by_qualified_names(conn, std::vector<std::string>{"/r/a.py::f", "a.py::f", "missing"});
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("/r/a.py::f").qualified_name, "a.py::f");
  EXPECT_EQ(map->at("a.py::f").qualified_name, "a.py::f");

  node("Function", "f", "/r/a.py");
  map = nodes_by_qualified_names(conn, std::vector<std::string>{"/r/a.py::f"});
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->at("/r/a.py::f").qualified_name, "/r/a.py::f");

  auto exact = nodes_by_exact_qualified_names(conn, std::vector<std::string>{"/r/b.py::f", "a.py::f"});
  ASSERT_TRUE(exact.has_value());
  ASSERT_EQ(exact->size(), 1u);
  EXPECT_EQ(exact->front().qualified_name, "a.py::f");

  auto single = node_by_qualified_name(conn, "/r/a.py::f");
  ASSERT_TRUE(single.has_value() && single->has_value());
  EXPECT_EQ((*single)->qualified_name, "/r/a.py::f");
}

TEST_F(NodeQueries, ChunksAtFourHundredFifty) {
  std::vector<std::string> names;
  for (int i = 0; i < 451; ++i) {
    node("Function", "f" + std::to_string(i), "a.py");
    names.push_back("a.py::f" + std::to_string(i));
  }
  record_statements();
  auto exact = nodes_by_exact_qualified_names(conn, names);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->size(), 451u);
  auto counts = placeholder_counts("WHERE qualified_name IN (");
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<size_t>{1, 450}));

  statements.clear();
  std::vector<int64_t> ids;
  for (int64_t i = 1; i <= 451; ++i) ids.push_back(i);
  ids.push_back(5);
  auto by_id = nodes_by_ids(conn, ids);
  ASSERT_TRUE(by_id.has_value());
  EXPECT_EQ(by_id->size(), 451u);
  counts = placeholder_counts("WHERE id IN (");
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<size_t>{1, 450}));  // the repeated id is bound once
}

TEST_F(NodeQueries, EmptyInputsRunNoStatement) {
  record_statements();
  EXPECT_TRUE(nodes_by_qualified_names(conn, {})->empty());
  EXPECT_TRUE(nodes_by_exact_qualified_names(conn, {})->empty());
  EXPECT_TRUE(nodes_by_ids(conn, {})->empty());
  EXPECT_TRUE(nodes_by_file_paths(conn, {})->empty());
  EXPECT_TRUE(statements.empty());
}

TEST_F(NodeQueries, RowReaderFailureFailsTheWholeCall) {
  node("Function", "f", "a.py", "", "'not json'");
  auto rows = nodes_by_file(conn, "a.py");
  ASSERT_FALSE(rows.has_value());
  EXPECT_NE(rows.error().message().find("sqlite error: "), std::string::npos);
}

}  // namespace
}  // namespace holvek
