// Edge row-set queries: endpoint sets with kinds, normalised endpoints,
// edges among and around nodes, and the chunk sizes (225 where the list is
// bound twice).
#include "graph/queries_edges.h"

#include <algorithm>

#include "query_fixture.h"

namespace holvek {
namespace {

using testing::QueryStore;

// Runs the edge queries on a handful of hand-written edges and checks which rows come back, in
// what order and under which key. Where the number of bound values matters, the test starts the
// statement recorder after its inserts and then counts the placeholders in the recorded SQL. Tests
// of normalised names set the root first, since the shorter form of a name is worked out from it.
class EdgeQueries : public QueryStore {};

TEST_F(EdgeQueries, EndpointSetFiltersKindsAndDropsRepeatedNames) {
  edge("CALLS", "a.py::f", "b");
  edge("IMPORTS_FROM", "a.py::f", "c.py");
  edge("CALLS", "x", "y");
  record_statements();
  // An empty kind list means no filter, so both edges of a.py::f come back.
  auto all = edges_by_endpoint_set(conn, EndpointColumn::Source, std::vector<std::string>{"a.py::f", "a.py::f"},
                                   {});
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->at("a.py::f").size(), 2u);
  // The name was passed twice but is bound once: one statement with one placeholder.
  EXPECT_EQ(placeholder_counts("source_qualified IN ("), (std::vector<size_t>{1}));

  auto calls = edges_by_endpoint_set(conn, EndpointColumn::Source, std::vector<std::string>{"a.py::f"},
                                     std::vector<std::string>{"CALLS"});
  ASSERT_TRUE(calls.has_value());
  ASSERT_EQ(calls->at("a.py::f").size(), 1u);
  EXPECT_EQ(calls->at("a.py::f")[0].kind, "CALLS");
}

TEST_F(EdgeQueries, ColumnByEndpointKeepsRepeats) {
  edge("CALLS", "s", "t", "f.py", 1);
  edge("CALLS", "s", "t", "f.py", 2);
  auto targets = edge_column_by_endpoint_set(conn, EndpointColumn::Source, EndpointColumn::Target,
                                             std::vector<std::string>{"s", "none"});
  ASSERT_TRUE(targets.has_value());
  // The two edges differ only in their line, and each gives its target; "none" adds nothing.
  EXPECT_EQ(*targets, (std::vector<std::string>{"t", "t"}));
}

TEST_F(EdgeQueries, SingleEndpointTriesTheNormalisedForm) {
  set_root("/r");
  edge("CALLS", "a.py::f", "x");
  edge("CALLS", "/r/a.py::f", "y");
  auto rows = edges_by_endpoint(conn, EndpointColumn::Source, "/r/a.py::f");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  // The name as passed is tried first, so its edge leads although it was inserted second; the rows
  // are not in id order overall.
  EXPECT_EQ((*rows)[0].target_qualified, "y");
  EXPECT_EQ((*rows)[1].target_qualified, "x");
  auto keys = key_lookup_variants(conn, "/r/a.py");
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(*keys, (std::vector<std::string>{"/r/a.py", "a.py"}));
}

TEST_F(EdgeQueries, AmongKeepsEdgesWithBothEndsInTheSet) {
  edge("CALLS", "a", "b");
  edge("CALLS", "b", "a");
  edge("CALLS", "a", "a");
  edge("CALLS", "a", "c");
  edge("CALLS", "c", "a");
  auto rows = edges_among(conn, {"a", "b"});
  ASSERT_TRUE(rows.has_value());
  // a to b, b to a and the loop a to a stay; both edges with c have one end outside the set.
  EXPECT_EQ(rows->size(), 3u);
}

TEST_F(EdgeQueries, ByIdsInListOrderWithRepeats) {
  edge("CALLS", "a", "b");
  edge("CALLS", "b", "c");
  edge("CONTAINS", "c", "d");
  auto rows = edges_by_ids(conn, std::vector<int64_t>{3, 1, 99, 3, 2});
  ASSERT_TRUE(rows.has_value());
  std::vector<int64_t> ids;
  for (const EdgeRow& e : *rows) ids.push_back(e.id);
  // The list sets the order: 3 comes back twice and 99, which has no row, is skipped.
  EXPECT_EQ(ids, (std::vector<int64_t>{3, 1, 3, 2}));
  EXPECT_EQ(rows->front().kind, "CONTAINS");
  EXPECT_TRUE(edges_by_ids(conn, {})->empty());
}

TEST_F(EdgeQueries, TouchingNodesFillsBothMapsForEveryName) {
  edge("CALLS", "x", "y");
  auto maps = edges_touching_nodes(conn, std::vector<std::string>{"x", "y", "z", "x"});
  ASSERT_TRUE(maps.has_value());
  auto& [by_source, by_target] = *maps;
  // Three distinct names were asked for, and each has an entry in both maps, even z without edges.
  // The sizes are checked before the [] lookups below, which would insert a missing key.
  EXPECT_EQ(by_source.size(), 3u);
  EXPECT_EQ(by_target.size(), 3u);
  EXPECT_EQ(by_source["x"].size(), 1u);
  EXPECT_TRUE(by_source["y"].empty());
  EXPECT_TRUE(by_target["x"].empty());
  EXPECT_EQ(by_target["y"].size(), 1u);
  EXPECT_TRUE(by_source["z"].empty() && by_target["z"].empty());
}

TEST_F(EdgeQueries, TouchingNodesWithNormalisedNames) {
  set_root("/r");
  edge("CALLS", "a.py::f", "x");
  edge("CALLS", "/r/a.py::f", "y");
  auto maps = edges_touching_nodes(conn, std::vector<std::string>{"/r/a.py::f", "a.py::f"});
  ASSERT_TRUE(maps.has_value());
  // The absolute name collects the edges of both forms, the relative name only its own, so one
  // edge can stand under two names.
  EXPECT_EQ(maps->first["/r/a.py::f"].size(), 2u);
  EXPECT_EQ(maps->first["a.py::f"].size(), 1u);
}

TEST_F(EdgeQueries, TouchingNodesAcrossChunksOfTwoHundredTwentyFive) {
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("n" + std::to_string(i));
  // The two ends lie 250 places apart, more than a chunk of 225, so they always fall in different
  // chunks. Edge n0 to n250 therefore matches two statements, yet must be filed once under its
  // source and once under its target.
  for (int i = 0; i < 500; ++i) edge("CALLS", names[i], names[(i + 250) % 500]);
  record_statements();
  auto maps = edges_touching_nodes(conn, names);
  ASSERT_TRUE(maps.has_value());
  for (const std::string& n : names) {
    EXPECT_EQ(maps->first[n].size(), 1u) << n;
    EXPECT_EQ(maps->second[n].size(), 1u) << n;
  }
  auto counts = placeholder_counts("OR target_qualified IN (");
  // Sorted so that the check does not depend on the order in which the chunks run.
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<size_t>{100, 450, 450}));  // 225 + 225 + 50 keys, each bound twice
}

TEST_F(EdgeQueries, RowRoutines) {
  exec("INSERT INTO flows (name, entry_point_id, depth, node_count, file_count, path_json) "
       "VALUES ('a', 1, 1, 1, 1, '[1]'), ('b', 2, 1, 1, 1, CAST('[2]' AS BLOB))");
  auto stmt = conn.prepare("SELECT id, entry_point_id, path_json FROM flows ORDER BY id");
  ASSERT_TRUE(stmt.has_value());
  std::optional<GraphError> failure;
  auto first = next_flow_path_row(*stmt, failure);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->path_json, "[1]");
  // An empty optional alone could mean the end of the rows or a bad row. A caller looping over
  // this routine has to look at failure afterwards to tell them apart.
  EXPECT_FALSE(next_flow_path_row(*stmt, failure).has_value());
  EXPECT_TRUE(failure.has_value());  // the blob path is a failure, not the end

  node("File", "a.py", "a.py");
  EXPECT_TRUE(*node_id_exists(conn, 1));
  EXPECT_FALSE(*node_id_exists(conn, 99));
}

}  // namespace
}  // namespace holvek
