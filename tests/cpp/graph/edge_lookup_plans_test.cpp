// The statements that look edges up by source, target or file are planned
// on the index of that column. Without statistics SQLite may prefer the
// kind index (or the composite index led by kind) for "target IN (...)
// AND kind = ...", and then reads every edge of the kind for each lookup,
// so the cost grows with the store rather than with the answer. Each row of
// the table runs one query family on a small store, records the statements
// it runs, and checks their plans.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "graph/file_meta.h"
#include "graph/single_writes.h"
#include "graph/flows/entry_changes.h"
#include "graph/flows/flow_graph.h"
#include "graph/flows/flows.h"
#include "graph/impact/bridges.h"
#include "graph/impact/changed_nodes.h"
#include "graph/impact/level_walk.h"
#include "graph/queries_edge_search.h"
#include "graph/queries_edges.h"
#include "graph/queries_walks.h"
#include "graph/remove.h"
#include "graph/query_fixture.h"
#include "parser/export_dependents.h"
#include "parser/parse_limits.h"
#include "postproc/scores/hub_refresh.h"

namespace holvek {
namespace {

class EdgeLookupPlans : public testing::QueryStore {
 protected:
  // Calls `check` with each statement recorded so far that starts with
  // `prefix` and its plan shown line by line; forgets the record and
  // returns how many it checked.
  size_t check_recorded(std::string_view prefix,
                        const std::function<void(const std::string&, const std::vector<std::string>&,
                                                 const std::string&)>& check) {
    std::vector<std::string> ran = std::move(statements);
    statements.clear();
    size_t checked = 0;
    for (const std::string& sql : ran) {
      if (!sql.starts_with(prefix)) continue;
      std::vector<std::string> plan = plan_of(sql);
      std::string shown;
      for (const std::string& line : plan) shown += "\n  " + line;
      check(sql, plan, shown);
      ++checked;
    }
    return checked;
  }
};

TEST_F(EdgeLookupPlans, LookupsByEndpointUseTheEndpointIndexes) {
  node("File", "a.ts", "a.ts");
  node("Function", "f", "a.ts");
  node("Function", "g", "b.ts");
  edge("IMPORTS_FROM", "b.ts", "a.ts", "b.ts");
  edge("CALLS", "b.ts::g", "a.ts::f", "b.ts");
  edge("CROSS_ARTIFACT", "b.ts::g", "a.ts::f", "b.ts");
  edge("TESTED_BY", "a.ts::f", "b.ts::g", "b.ts");
  edge("CONTAINS", "a.ts", "a.ts::f", "a.ts");

  const std::vector<std::string> names = {"a.ts::f", "b.ts::g"};
  const std::vector<std::string> files = {"a.ts", "b.ts"};
  const std::vector<std::string> kinds = {"CALLS"};
  const std::unordered_set<std::string> name_set(names.begin(), names.end());
  struct Family {
    const char* name;
    std::function<bool()> run;
  };
  const std::vector<Family> families = {
      {"importing_files", [&] { return importing_files(conn, files).has_value(); }},
      {"direct_dependents", [&] { return direct_dependents(conn, files).has_value(); }},
      {"transitive_tests", [&] { return transitive_tests(conn, "a.ts::f", 3).has_value(); }},
      {"export_dependents",
       [&] {
         const std::vector<parser::ChangedExports> modules = {{"a.ts", std::nullopt},
                                                              {"b.ts", std::vector<std::string>{"g"}}};
         return parser::export_dependents(conn, "/nonexistent", modules, parser::ParseLimits{}).has_value();
       }},
      {"stored_export_surfaces", [&] { return parser::stored_export_surfaces(conn, files).has_value(); }},
      {"edges_by_endpoint_set source",
       [&] { return edges_by_endpoint_set(conn, EndpointColumn::Source, names, kinds).has_value(); }},
      {"edges_by_endpoint_set target",
       [&] { return edges_by_endpoint_set(conn, EndpointColumn::Target, names, kinds).has_value(); }},
      {"edge_column_by_endpoint_set",
       [&] {
         return edge_column_by_endpoint_set(conn, EndpointColumn::Target, EndpointColumn::Source, names)
             .has_value();
       }},
      {"edges_by_endpoint", [&] { return edges_by_endpoint(conn, EndpointColumn::Target, "a.ts::f").has_value(); }},
      {"edges_among", [&] { return edges_among(conn, name_set).has_value(); }},
      {"edges_touching_nodes", [&] { return edges_touching_nodes(conn, names).has_value(); }},
      {"has_edge_to_target", [&] { return has_edge_to_target(conn, "a.ts::f", "CALLS").has_value(); }},
      {"import_edges_for_file", [&] { return import_edges_for_file(conn, "a.ts").has_value(); }},
      {"walk_levels", [&] { return walk_levels(conn, names, 3, WalkEdges::All).has_value(); }},
      {"cross_artifact_edges_for_impact", [&] { return cross_artifact_edges_for_impact(conn, names).has_value(); }},
      {"edge_pairs_by_kind_and_sources",
       [&] { return edge_pairs_by_kind_and_sources(conn, names, "CALLS").has_value(); }},
      {"tested_by_pairs_for_sources", [&] { return tested_by_pairs_for_sources(conn, names).has_value(); }},
      {"build_flow_subgraph", [&] { return build_flow_subgraph(conn, name_set).has_value(); }},
      {"tested_flow_ids", [&] { return tested_flow_ids(conn, files).has_value(); }},
      {"entry_changes", [&] { return entry_changes(conn).has_value(); }},
      {"refresh_hub_degrees", [&] { return refresh_hub_degrees(conn, 0.0).has_value(); }},
  };

  // A statement that names an endpoint or file column against a value or a
  // list is a lookup; its plan must search edges on that column.
  const std::regex lookup(R"((source_qualified|target_qualified|file_path)\s*(=\s*(\?|n\.qualified_name)|IN\s*\())");
  const std::regex by_column(R"((source_qualified|target_qualified|file_path)=\?)");
  const std::regex by_kind_only(R"(idx_edges_(kind|composite) \(kind=\?\))");
  const std::regex edges_scan(R"(^SCAN (edges|e|c|o)( |$))");
  record_statements();
  for (const Family& family : families) {
    statements.clear();
    ASSERT_TRUE(family.run()) << family.name;
    std::vector<std::string> ran = std::move(statements);
    statements.clear();
    size_t checked = 0;
    for (const std::string& sql : ran) {
      if (sql.find("edges") == std::string::npos || sql.starts_with("EXPLAIN") || sql.starts_with("DELETE") ||
          !std::regex_search(sql, lookup))
        continue;
      std::vector<std::string> plan = plan_of(sql);
      bool uses_column = false;
      std::string shown;
      for (const std::string& line : plan) {
        shown += "\n  " + line;
        uses_column = uses_column || std::regex_search(line, by_column);
        EXPECT_FALSE(std::regex_search(line, by_kind_only) || std::regex_search(line, edges_scan))
            << family.name << ": " << sql << shown;
      }
      EXPECT_TRUE(uses_column) << family.name << ": " << sql << shown;
      ++checked;
    }
    EXPECT_GT(checked, 0u) << family.name << " ran no edge lookup";
  }
}

// The same for the File nodes of given paths and those a parse limit
// stopped: "kind = 'File'" would let SQLite read every File node per call.
TEST_F(EdgeLookupPlans, FileLookupsUseTheFileIndex) {
  node("File", "a.ts", "a.ts");
  node("Function", "f", "a.ts");
  const std::vector<std::string> files = {"a.ts", "b.ts"};
  record_statements();
  ASSERT_TRUE(get_file_hashes(conn, files).has_value());
  ASSERT_TRUE(get_file_meta_for_files(conn, files).has_value());
  ASSERT_TRUE(get_limit_stopped_files(conn).has_value());
  std::vector<std::string> ran = std::move(statements);
  statements.clear();
  size_t checked = 0;
  for (const std::string& sql : ran) {
    if (sql.starts_with("EXPLAIN") || sql.find("FROM nodes") == std::string::npos) continue;
    std::string shown;
    bool indexed = false;
    for (const std::string& line : plan_of(sql)) {
      shown += "\n  " + line;
      indexed = indexed || line.find("idx_nodes_file (file_path=?)") != std::string::npos ||
                line.find("idx_nodes_limit_stopped") != std::string::npos;
    }
    EXPECT_TRUE(indexed) << sql << shown;
    ++checked;
  }
  EXPECT_EQ(checked, 3u);
}

// Filling the missing signatures reads the nodes without one only.
TEST_F(EdgeLookupPlans, SignaturesAreFilledThroughTheIndexOfUnsignedNodes) {
  node("Function", "f", "a.ts");
  record_statements();
  auto filled = compute_missing_signatures(conn);
  ASSERT_TRUE(filled.has_value()) << filled.error().message();
  EXPECT_EQ(*filled, 1);
  size_t checked = check_recorded("UPDATE nodes SET signature", [](const std::string& sql, const auto&,
                                                                   const std::string& shown) {
    EXPECT_NE(shown.find("idx_nodes_unsigned"), std::string::npos) << sql << shown;
  });
  EXPECT_EQ(checked, 1u);
}

// Removing files' rows, which a store does for every group of rows it
// writes, searches each table by the files (or their nodes): no DELETE
// reads a table whole.
TEST_F(EdgeLookupPlans, RemovingFilesReadsNoTableWhole) {
  node("File", "a.py", "a.py");
  node("Function", "f", "a.py");
  edge("CALLS", "a.py::f", "b.py::g", "a.py");
  exec("INSERT INTO hub_scores (qualified_name, name, kind, file_path, in_degree, out_degree, total_degree, "
       "computed_at) VALUES ('a.py::f', 'f', 'Function', 'a.py', 0, 1, 1, 0)");
  exec("INSERT INTO bridge_scores (qualified_name, name, kind, file_path, betweenness, computed_at) "
       "VALUES ('a.py::f', 'f', 'Function', 'a.py', 0.5, 0)");
  record_statements();
  ASSERT_TRUE(remove_files_data(conn, {"a.py", "c.py"}).has_value());
  ASSERT_TRUE(remove_file_data(conn, "b.py").has_value());
  size_t checked = check_recorded("DELETE", [](const std::string& sql, const std::vector<std::string>& plan,
                                                const std::string& shown) {
    for (const std::string& line : plan) EXPECT_FALSE(line.starts_with("SCAN ")) << sql << shown;
  });
  EXPECT_GE(checked, 12u);
  auto left = conn.prepare("SELECT (SELECT count(*) FROM hub_scores) + (SELECT count(*) FROM bridge_scores)");
  ASSERT_TRUE(left.has_value() && left->step().value_or(false));
  EXPECT_EQ(left->raw_int(0), 0);
}

}  // namespace
}  // namespace holvek
