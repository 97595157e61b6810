// Flow graph: which edges become flow edges, and the entry points found on it.
#include "graph/flows/flow_graph.h"

#include <set>

#include "../query_fixture.h"
#include "graph/flows/entry_points.h"

namespace holvek {
namespace {

using testing::QueryStore;

TEST(FlowEdgeFilter, TierAndTargetRules) {
  struct Case {
    const char* target;
    std::optional<std::string> tier;
    std::optional<std::string> extra;
    bool accepted;
  };
  const Case cases[] = {
      {"a.py::f", std::nullopt, std::nullopt, true},
      {"<unresolved:f>", std::string("HIGH"), std::nullopt, false},
      {"a.py::f", std::string("  high \t"), std::nullopt, true},
      {"a.py::f", std::string("exact"), std::nullopt, true},
      {"a.py::f", std::string("LOW"), std::nullopt, false},
      {"a.py::f", std::string("MEDIUM"), std::nullopt, false},
      {"a.py::f", std::string("weird"), std::nullopt, false},  // an unknown tier is not trusted
      {"a.py::f", std::string(" "), std::string("{\"confidence_tier\":\"low\"}"), false},
      {"a.py::f", std::nullopt, std::string("{\"confidence_tier\":\" High \"}"), true},
      {"a.py::f", std::nullopt, std::string("{}"), true},
      {"a.py::f", std::nullopt, std::string("not json"), true},
      {"a.py::f", std::nullopt, std::string("{\"confidence_tier\":3}"), true},
      {"a.py::f", std::string("HIGH"), std::string("{\"confidence_tier\":\"LOW\"}"), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_flow_edge(c.target, c.tier, c.extra), c.accepted)
        << c.target << " " << c.tier.value_or("<null>") << " " << c.extra.value_or("<null>");
}

class FlowGraphStore : public QueryStore {};

TEST_F(FlowGraphStore, LoadsCallsBridgesAndTests) {
  node("Function", "main", "a.py");
  node("Function", "helper", "b.py");
  edge("CALLS", "a.py::main", "b.py::helper", "a.py", 1);
  edge("CALLS", "a.py::main", "b.py::helper", "a.py", 2);
  edge("CALLS", "a.py::main", "<unresolved:x>", "a.py", 3);
  edge("calls", "a.py::main", "b.py::other", "a.py", 4);
  edge("CROSS_ARTIFACT", "a.py::main", "<unresolved:y>", "a.py", 5);
  edge("CROSS_ARTIFACT", "a.py::main", "nowhere", "a.py", 6);
  edge("CROSS_ARTIFACT", "ghost", "a.py::main", "a.py", 7);
  exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, "
       "confidence_tier, updated_at) VALUES ('CROSS_ARTIFACT', 'x', 'b.py::helper', 'helper', 'a.py', 8, 'LOW', 0)");
  edge("TESTED_BY", "b.py::helper", "t.py::test_helper", "t.py", 1);

  auto g = build_flow_graph(conn);
  ASSERT_TRUE(g.has_value()) << g.error().message();
  EXPECT_EQ(g->adjacency.at("a.py::main"),
            (std::vector<std::string>{"b.py::helper", "b.py::helper", "<unresolved:x>"}));
  EXPECT_EQ(g->adjacency.at("ghost"), (std::vector<std::string>{"a.py::main"}));
  EXPECT_FALSE(g->adjacency.contains("x"));
  EXPECT_EQ(g->reverse_adjacency.at("b.py::helper").size(), 2u);
  EXPECT_TRUE(g->tested_names.contains("b.py::helper"));
  EXPECT_EQ(g->nodes_by_qn.size(), 2u);
  EXPECT_EQ(g->nodes_by_id.at(1), g->nodes_by_qn.at("a.py::main"));
}

TEST_F(FlowGraphStore, EmptyStoreGivesEmptyGraph) {
  edge("CROSS_ARTIFACT", "a", "b");  // no nodes: every bridge is dropped
  auto g = build_flow_graph(conn);
  ASSERT_TRUE(g.has_value());
  EXPECT_TRUE(g->adjacency.empty());
  EXPECT_TRUE(g->nodes_by_qn.empty());
}

TEST_F(FlowGraphStore, EntryPointsByCallersNamesAndDecorators) {
  // Called functions that qualify by name or decorator, and some that do not.
  for (const char* name : {"main", "test_parse", "onCreateView", "do_GET", "Main", "do_get", "plain", "self_caller"})
    node("Function", name, "src/m.py");
  node("Function", "routed", "src/m.py", "", "'{\"decorators\":[3,\"app.get(\\\"/\\\")\"]}'");
  node("Function", "posted", "src/m.py", "", "'{\"decorators\":\"router.post\"}'");
  node("Function", "prop", "src/m.py", "", "'{\"decorators\":[\"property\"]}'");
  node("Function", "uncalled", "src/m.py");
  node("Class", "Lonely", "src/m.py");
  node("Function", "only_low_bridge", "src/m.py");
  node("Function", "in_tests_dir", "src/__tests__/a.ts");
  node("Function", "spec_file", "b.spec.tsx");
  node("Function", "py_test_file", "pkg/test_util.py");
  node("Function", "root_test_file", "test_util.py");
  for (const char* name : {"main", "test_parse", "onCreateView", "do_GET", "Main", "do_get", "plain", "routed",
                           "posted", "prop"})
    edge("CALLS", "outside::caller", std::string("src/m.py::") + name);
  edge("CALLS", "src/m.py::self_caller", "src/m.py::self_caller");
  exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, "
       "confidence_tier, updated_at) VALUES ('CROSS_ARTIFACT', 'x', 'src/m.py::only_low_bridge', 'b', 'f', 9, "
       "'LOW', 0)");

  auto g = build_flow_graph(conn);
  ASSERT_TRUE(g.has_value());
  auto names = [&](bool include_tests) {
    std::set<std::string> out;
    for (const NodeRow& n : detect_entry_points(*g, include_tests)) out.insert(n.name);
    return out;
  };
  std::set<std::string> expected = {"main", "test_parse", "onCreateView", "do_GET", "routed",
                                    "posted", "uncalled", "only_low_bridge", "root_test_file"};
  EXPECT_EQ(names(false), expected);
  expected.insert({"in_tests_dir", "spec_file", "py_test_file"});
  EXPECT_EQ(names(true), expected);
}

TEST(EntryPatterns, DecoratorsAndTestFiles) {
  NodeRow n;
  n.kind = "Function";
  n.name = "f";
  auto with = [&](const char* decorator) {
    n.extra = JsonValue::object();
    n.extra["decorators"] = JsonValue::array({decorator});
    return is_entry_point_node(n, true);
  };
  for (const char* d : {"@app.route('/')", "Blueprint.before_request", "cli.command()", "celery.task", "@receiver(x)",
                        "pytest.fixture", "GetMapping", "@Override", "agent.tool_plain", "tool", "api.route",
                        "x.action", "app.use"})
    EXPECT_TRUE(with(d)) << d;
  for (const char* d : {"property", "staticmethod", "cli.commands", "transaction", "PYTEST.fixture", "toolbox"})
    EXPECT_FALSE(with(d)) << d;
  EXPECT_TRUE(is_test_file_path("a/__tests__/x.js"));
  EXPECT_TRUE(is_test_file_path("a\\test_x.py"));
  EXPECT_FALSE(is_test_file_path("a/test_x.pyc"));
  EXPECT_FALSE(is_test_file_path("a.spec.tsx\n"));
}

}  // namespace
}  // namespace holvek
