// Node row-set queries: lookup keys relative to repo_root, de-duplication
// and the 450-value IN-lists.
#include "graph/queries_nodes.h"

#include <algorithm>

#include "query_fixture.h"

namespace holvek {
namespace {

using testing::QueryStore;

// Checks how node lookups turn requested paths and names into keys, and how the rows found are
// filed, ordered and de-duplicated. With a root set, an absolute path is looked up as passed and
// then relative to the root, so tests store nodes in either form and see which one answers. Chunk
// and empty-input tests read the recorded SQL, so recording starts before the lookup under test.
class NodeQueries : public QueryStore {};

TEST_F(NodeQueries, LookupVariantsOfPaths) {
  set_root("/r");
  struct Case {
    std::string path;
    // Only a path under the root gains a second key; a relative, empty or foreign path keeps just
    // itself.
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
  // Only the exact repeat is dropped. The two forms of a.py both stay, in order of first
  // appearance.
  EXPECT_EQ(*distinct, (std::vector<std::string>{"/r/a.py", "a.py", "b.py"}));
}

TEST_F(NodeQueries, ByFilePathsGivesEveryRequestedPathItsNodesOnce) {
  set_root("/r");
  node("File", "a.py", "a.py");
  node("Function", "f", "a.py");
  node("Function", "g", "/r/a.py");
  auto map = nodes_by_file_paths(conn, std::vector<std::string>{"/r/a.py", "a.py", "none.py", "a.py"});
  ASSERT_TRUE(map.has_value());
  // Four paths with one repeat make three keys.
  ASSERT_EQ(map->size(), 3u);
  EXPECT_EQ(map->at("/r/a.py").size(), 3u);  // both forms
  EXPECT_EQ(map->at("a.py").size(), 2u);     // the relative form only
  EXPECT_TRUE(map->at("none.py").empty());

  auto by_file = nodes_by_file(conn, "/r/a.py");
  ASSERT_TRUE(by_file.has_value());
  ASSERT_EQ(by_file->size(), 3u);
  // g was inserted last but is stored under the absolute path that was asked for, so it precedes
  // the two nodes of the relative form.
  EXPECT_EQ(by_file->front().qualified_name, "/r/a.py::g");  // the path as passed comes first
}

TEST_F(NodeQueries, ByQualifiedNamesPrefersTheNameAsPassed) {
  set_root("/r");
  node("Function", "f", "a.py");
  auto map = nodes_by_qualified_names(conn, std::vector<std::string>{"/r/a.py::f", "a.py::f", "missing"});
  ASSERT_TRUE(map.has_value());
  // A name without a node gets no entry here, whereas nodes_by_file_paths gives an empty list.
  ASSERT_EQ(map->size(), 2u);
  // The key is the name as requested; the row keeps its stored name, so the two can differ.
  EXPECT_EQ(map->at("/r/a.py::f").qualified_name, "a.py::f");
  EXPECT_EQ(map->at("a.py::f").qualified_name, "a.py::f");

  node("Function", "f", "/r/a.py");
  map = nodes_by_qualified_names(conn, std::vector<std::string>{"/r/a.py::f"});
  ASSERT_TRUE(map.has_value());
  // Now both forms have a row, and the one stored under the requested name wins over the relative
  // one.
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

  // Recording stays on, so the earlier statements are cleared before the second count.
  statements.clear();
  std::vector<int64_t> ids;
  for (int64_t i = 1; i <= 451; ++i) ids.push_back(i);
  // This repeat falls past the first 450 ids. Dropping repeats only within a chunk would bind it
  // again and give 2 and 450 placeholders.
  ids.push_back(5);
  auto by_id = nodes_by_ids(conn, ids);
  ASSERT_TRUE(by_id.has_value());
  EXPECT_EQ(by_id->size(), 451u);
  counts = placeholder_counts("WHERE id IN (");
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<size_t>{1, 450}));  // the repeated id is bound once
}

// Names in a scrambled order with repeats (within and across chunks) and
// names without a node: the rows taken from memory come in the order the
// chunked IN-list query gives, and the ordered lookup keeps the list order.
TEST_F(NodeQueries, RowsInListOrderWithoutReadingAgain) {
  std::vector<std::string> names;
  std::vector<std::string> stored;
  for (int i = 0; i < 1000; ++i) {
    // 7919 and 1000 share no factor, so i runs through all 1000 names once in scrambled order: f0,
    // f919, f838 and so on.
    std::string name = "f" + std::to_string((i * 7919) % 1000);
    names.push_back("a.py::" + name);
    // Every third name, from i = 0, gets no node, which leaves 666 stored.
    if (i % 3) {
      node("Function", name, "a.py");
      stored.push_back("a.py::" + name);
    }
  }
  const std::string within = names[400], across = names[3];
  // Inserted at 10, the name moves its first copy from 400 to 401, so both lie in the first 450
  // values.
  names.insert(names.begin() + 10, within);  // again in its own chunk
  names.push_back(across);                   // again in a later chunk
  auto by_query = nodes_by_exact_qualified_names(conn, names);
  auto rows = nodes_by_exact_qualified_names(conn, stored);
  ASSERT_TRUE(by_query.has_value() && rows.has_value());
  // Reversed so that merely keeping the order of the rows handed in would fail; the order has to
  // be rebuilt from names.
  std::reverse(rows->begin(), rows->end());
  std::vector<NodeRow> from_memory = nodes_in_exact_lookup_order(names, std::move(*rows));
  auto key = [](const std::vector<NodeRow>& v) {
    std::vector<std::pair<int64_t, std::string>> out;
    for (const NodeRow& n : v) out.emplace_back(n.id, n.qualified_name);
    return out;
  };
  EXPECT_EQ(key(from_memory), key(*by_query));

  auto in_order = nodes_by_exact_qualified_names_in_order(conn, names);
  ASSERT_TRUE(in_order.has_value());
  std::vector<std::string> expected;
  // Walking names rather than stored keeps repeats, so a stored name listed twice is expected
  // twice.
  for (const std::string& name : names)
    if (std::find(stored.begin(), stored.end(), name) != stored.end()) expected.push_back(name);
  std::vector<std::string> got;
  for (const NodeRow& n : *in_order) got.push_back(n.qualified_name);
  EXPECT_EQ(got, expected);
}

TEST_F(NodeQueries, EmptyInputsRunNoStatement) {
  record_statements();
  EXPECT_TRUE(nodes_by_qualified_names(conn, {})->empty());
  EXPECT_TRUE(nodes_by_exact_qualified_names(conn, {})->empty());
  EXPECT_TRUE(nodes_by_exact_qualified_names_in_order(conn, {})->empty());
  EXPECT_TRUE(nodes_by_ids(conn, {})->empty());
  EXPECT_TRUE(nodes_by_file_paths(conn, {})->empty());
  // Nothing at all may run, not even a read of the root.
  EXPECT_TRUE(statements.empty());
}

TEST_F(NodeQueries, RowReaderFailureFailsTheWholeCall) {
  // The inner quotes make this a valid SQL string, so the insert succeeds and the bad JSON shows
  // only when the row is read.
  node("Function", "f", "a.py", "", "'not json'");
  auto rows = nodes_by_file(conn, "a.py");
  ASSERT_FALSE(rows.has_value());
  EXPECT_NE(rows.error().message().find("sqlite error: "), std::string::npos);
}

}  // namespace
}  // namespace holvek
