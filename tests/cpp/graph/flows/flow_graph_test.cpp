// Flow graph: which edges become flow edges, and the entry points found on it.
#include "graph/flows/flow_graph.h"

#include <set>

#include "../query_fixture.h"
#include "graph/flows/entry_points.h"

namespace holvek {
namespace {

using testing::QueryStore;

// Columns are the edge's target, the tier from its own column and the extra JSON text. The column
// outranks the extra, so HIGH beside an extra of LOW passes. An edge with no readable tier (null
// column with an extra of {}, broken JSON or the number 3) is accepted, while a tier that is read
// must be HIGH or EXACT once trimmed and put in one case. An unresolved target is refused even at
// HIGH.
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
  // The cases have no names, so the message prints the inputs, with <null> keeping an absent value
  // apart from a blank one.
  for (const Case& c : cases)
    EXPECT_EQ(is_flow_edge(c.target, c.tier, c.extra), c.accepted)
        << c.target << " " << c.tier.value_or("<null>") << " " << c.extra.value_or("<null>");
}

// Adds nothing to QueryStore; TEST_F takes the suite name from the class, so these tests get a
// name of their own.
class FlowGraphStore : public QueryStore {};

// Only main and helper are stored as nodes; each edge below is kept or dropped for a single
// reason, checked by the name lists further down.
TEST_F(FlowGraphStore, LoadsCallsBridgesAndTests) {
  node("Function", "main", "a.py");
  node("Function", "helper", "b.py");
  edge("CALLS", "a.py::main", "b.py::helper", "a.py", 1);
  edge("CALLS", "a.py::main", "b.py::helper", "a.py", 2);
  // A plain call keeps its unresolved target, unlike the bridge to <unresolved:y> below.
  edge("CALLS", "a.py::main", "<unresolved:x>", "a.py", 3);
  // The kind is matched by exact case, so this edge leaves no trace in main's targets.
  edge("calls", "a.py::main", "b.py::other", "a.py", 4);
  edge("CROSS_ARTIFACT", "a.py::main", "<unresolved:y>", "a.py", 5);
  // Dropped because a bridge needs a stored target.
  edge("CROSS_ARTIFACT", "a.py::main", "nowhere", "a.py", 6);
  // Kept although ghost is no node: the source of a bridge need not be stored.
  edge("CROSS_ARTIFACT", "ghost", "a.py::main", "a.py", 7);
  // Raw SQL sets confidence_tier, which the edge() calls here do not pass. LOW drops the bridge
  // although its target is stored.
  exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, "
       "confidence_tier, updated_at) VALUES ('CROSS_ARTIFACT', 'x', 'b.py::helper', 'helper', 'a.py', 8, 'LOW', 0)");
  // The tested function is the source and the test is the target, so the mark goes to helper; the
  // test itself need not be stored.
  edge("TESTED_BY", "b.py::helper", "t.py::test_helper", "t.py", 1);

  auto g = build_flow_graph(conn);
  ASSERT_TRUE(g.has_value()) << g.error().message();
  using Names = std::vector<std::string_view>;
  // Two calls of helper on different lines stay two entries, in the order they were written.
  EXPECT_EQ(g->target_names("a.py::main"), (Names{"b.py::helper", "b.py::helper", "<unresolved:x>"}));
  EXPECT_EQ(g->target_names("ghost"), (Names{"a.py::main"}));
  EXPECT_TRUE(g->target_names("x").empty());
  EXPECT_EQ(g->caller_names("b.py::helper"), (Names{"a.py::main", "a.py::main"}));
  EXPECT_EQ(g->caller_names("a.py::main"), (Names{"ghost"}));
  // Names seen only in edges, such as ghost and x, do not become nodes.
  ASSERT_EQ(g->nodes.size(), 2u);
  const FlowNode* main = g->node_by_qn("a.py::main");
  const FlowNode* helper = g->node_by_qn("b.py::helper");
  ASSERT_TRUE(main && helper);
  EXPECT_TRUE(helper->tested);
  EXPECT_FALSE(main->tested);
  EXPECT_TRUE(main->called);  // through the trusted bridge from ghost
  EXPECT_TRUE(main->calls);
  EXPECT_FALSE(helper->calls);
  // Of main's three calls only <unresolved:x> has no stored node, so the count is 1.
  EXPECT_EQ(g->unstored_calls(*main), 1u);
  // Ids follow the insertion order, main 1 and helper 2; an id past the last one gives null.
  EXPECT_EQ(g->node_by_id(1), main);
  EXPECT_EQ(g->node_by_id(2), helper);
  EXPECT_EQ(g->node_by_id(3), nullptr);
}

TEST_F(FlowGraphStore, EmptyStoreGivesEmptyGraph) {
  edge("CROSS_ARTIFACT", "a", "b");  // no nodes: every bridge is dropped
  auto g = build_flow_graph(conn);
  // An empty store is a success with nothing in it, not an error, and looking up an unknown name
  // gives an empty list.
  ASSERT_TRUE(g.has_value());
  EXPECT_TRUE(g->target_names("a").empty());
  EXPECT_TRUE(g->nodes.empty());
}

// The extra text is parsed only where it may hold decorators; a broken one
// elsewhere still fails the load, as parsing every row did.
TEST_F(FlowGraphStore, ExtraIsCheckedWhereverItIsNotParsed) {
  // The last argument is SQL text, hence the single quotes inside the C++ string.
  node("Function", "f", "a.py", "", "'{\"type_role\":\"class\"}'");
  node("Function", "g", "a.py", "", "'{\"decorators\":[\"app.get\"],\"x\":1}'");
  ASSERT_TRUE(build_flow_graph(conn).has_value());
  // Cut-off JSON that never mentions decorators, so a check made only on decorator rows would miss
  // it.
  node("Function", "h", "a.py", "", "'{\"type_role\":'");
  auto g = build_flow_graph(conn);
  ASSERT_FALSE(g.has_value());
  EXPECT_TRUE(g.error().message().starts_with("sqlite error: Conversion error from type Text")) << g.error().message();
}

// A function qualifies when no accepted edge calls it, or when its name or a decorator matches
// even though it is called.
TEST_F(FlowGraphStore, EntryPointsByCallersNamesAndDecorators) {
  // Called functions that qualify by name or decorator, and some that do not.
  for (const char* name : {"main", "test_parse", "onCreateView", "do_GET", "Main", "do_get", "plain", "self_caller"})
    node("Function", name, "src/m.py");
  // The number 3 is skipped and the string after it still counts.
  node("Function", "routed", "src/m.py", "", "'{\"decorators\":[3,\"app.get(\\\"/\\\")\"]}'");
  // A bare string works like a list of one.
  node("Function", "posted", "src/m.py", "", "'{\"decorators\":\"router.post\"}'");
  node("Function", "prop", "src/m.py", "", "'{\"decorators\":[\"property\"]}'");
  // A key spelled with an escape is the same key.
  node("Function", "escaped", "src/m.py", "", "'{\"\\u0064ecorators\":\"click.command\"}'");
  node("Function", "uncalled", "src/m.py");
  // Nobody calls Lonely, yet it is not expected below: being uncalled does not make a class an
  // entry point.
  node("Class", "Lonely", "src/m.py");
  node("Function", "only_low_bridge", "src/m.py");
  node("Function", "in_tests_dir", "src/__tests__/a.ts");
  node("Function", "spec_file", "b.spec.tsx");
  node("Function", "py_test_file", "pkg/test_util.py");
  // With no directory before the name this path does not count as a test file, so the function is
  // expected even without tests.
  node("Function", "root_test_file", "test_util.py");
  // The caller is not stored but still counts, which is why Main, do_get, plain and prop drop out:
  // name matching minds case, and property is no entry decorator.
  for (const char* name : {"main", "test_parse", "onCreateView", "do_GET", "Main", "do_get", "plain", "routed",
                           "posted", "prop", "escaped"})
    edge("CALLS", "outside::caller", std::string("src/m.py::") + name);
  // A function's call to itself counts as a caller, so self_caller is not expected.
  edge("CALLS", "src/m.py::self_caller", "src/m.py::self_caller");
  exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, "
       "confidence_tier, updated_at) VALUES ('CROSS_ARTIFACT', 'x', 'src/m.py::only_low_bridge', 'b', 'f', 9, "
       "'LOW', 0)");

  auto g = build_flow_graph(conn);
  ASSERT_TRUE(g.has_value());
  auto names = [&](bool include_tests) {
    std::set<std::string> out;
    for (const FlowNode* n : detect_entry_points(*g, include_tests)) out.emplace(n->name);
    return out;
  };
  std::set<std::string> expected = {"main",     "test_parse", "onCreateView",    "do_GET",        "routed",
                                    "posted",   "escaped",    "uncalled",        "only_low_bridge", "root_test_file"};
  EXPECT_EQ(names(false), expected);
  // These three are uncalled too, but their paths mark them as tests, so they appear only when
  // tests are asked for.
  expected.insert({"in_tests_dir", "spec_file", "py_test_file"});
  EXPECT_EQ(names(true), expected);
}

TEST(EntryPatterns, DecoratorsAndTestFiles) {
  NodeRow n;
  n.kind = "Function";
  n.name = "f";
  // Rebuilds extra on each call so that no earlier decorator lingers; the name f matches no name
  // rule, which leaves the decorator to decide.
  auto with = [&](const char* decorator) {
    n.extra = JsonValue::object();
    n.extra["decorators"] = JsonValue::array({decorator});
    return is_entry_point_node(n, true);
  };
  for (const char* d : {"@app.route('/')", "Blueprint.before_request", "cli.command()", "celery.task", "@receiver(x)",
                        "pytest.fixture", "GetMapping", "@Override", "agent.tool_plain", "tool", "api.route",
                        "x.action", "app.use"})
    EXPECT_TRUE(with(d)) << d;
  // Near misses: cli.commands and toolbox run on past an accepted word, and PYTEST.fixture differs
  // from an accepted one only in case.
  for (const char* d : {"property", "staticmethod", "cli.commands", "transaction", "PYTEST.fixture", "toolbox"})
    EXPECT_FALSE(with(d)) << d;
  EXPECT_TRUE(is_test_file_path("a/__tests__/x.js"));
  EXPECT_TRUE(is_test_file_path("a\\test_x.py"));
  EXPECT_FALSE(is_test_file_path("a/test_x.pyc"));
  // The extension must end the path; even a trailing newline refuses it.
  EXPECT_FALSE(is_test_file_path("a.spec.tsx\n"));
}

}  // namespace
}  // namespace holvek
