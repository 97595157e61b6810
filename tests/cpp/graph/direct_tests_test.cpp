// The direct-test rule: get_transitive_tests, the change analysis's test
// gaps and the review questions' hub_risk and untested_hotspot give one
// answer for each way a symbol can be tested, or not.
#include "graph/direct_tests.h"

#include <algorithm>
#include <array>

#include "core/json_value.h"
#include "graph/impact/change_analysis.h"
#include "graph/impact/review_questions.h"
#include "graph/query_fixture.h"
#include "graph/queries_walks.h"

namespace holvek {
namespace {

// A name is cut after its last "::", so of three parts only the final one is left, while dots stay
// because they separate a class from its method.
TEST(DirectTests, BareSymbolName) {
  EXPECT_EQ(bare_symbol_name("src/p.py::Parser.parse"), "Parser.parse");
  EXPECT_EQ(bare_symbol_name("a::b::c"), "c");
  EXPECT_EQ(bare_symbol_name("edit"), "edit");
  // With nothing after the separator the result is empty rather than the path.
  EXPECT_EQ(bare_symbol_name("src/p.py::"), "");
}

// Compares whole strings, so an entry for `edit.inner` does not count as one for `edit`.
bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Each case first calls store_symbol, then adds its own edges, and only then asks the three
// readers, which all query the same `conn`.
class DirectTestAnswers : public testing::QueryStore {
 protected:
  static constexpr const char* kFile = "src/app/termui.py";
  static constexpr const char* kTest = "tests/test_termui.py::test_it";

  // The symbol, a test node, and five calls that make the symbol the
  // busiest code of the store; its hub row makes it the only hub.
  void store_symbol(const std::string& kind, const std::string& name) {
    // One test runs all its cases on one store, so rows of the previous case must go first or its
    // TESTED_BY edges would affect the next answer.
    exec("DELETE FROM nodes; DELETE FROM edges; DELETE FROM hub_scores;");
    node(kind, name, kFile);
    node("Test", "test_it", "tests/test_termui.py");
    // The targets are the plain names helper0 to helper4; a case below gives helper0 a test of its
    // own.
    for (int i = 0; i < 5; ++i) edge("CALLS", qn(name), "helper" + std::to_string(i));
    // The out and total degrees of 5 repeat the five CALLS edges above, so change them together.
    // Names are pasted into the SQL and must hold no single quote.
    exec("INSERT INTO hub_scores (qualified_name, name, kind, file_path, in_degree, out_degree, total_degree, "
         "computed_at) VALUES ('" + qn(name) + "', '" + name + "', '" + kind + "', '" + kFile + "', 0, 5, 5, 0)");
  }

  static std::string qn(const std::string& name) { return std::string(kFile) + "::" + name; }

  std::vector<std::string> gaps() {
    auto text = analyze_changes(conn, std::vector<std::string>{kFile}, std::nullopt);
    EXPECT_TRUE(text.has_value()) << text.error().message();
    std::vector<std::string> out;
    JsonValue report = JsonValue::parse(text.value_or("{}"));
    for (const JsonValue& g : report["test_gaps"])
      out.push_back(g["qualified_name"].get<std::string>());
    return out;
  }

  std::vector<std::string> question_targets(const std::string& category) {
    auto text = suggested_questions_json(conn);
    EXPECT_TRUE(text.has_value()) << text.error().message();
    std::vector<std::string> out;
    for (const JsonValue& q : JsonValue::parse(text.value_or("[]")))
      if (q["category"] == category) out.push_back(q["target"].get<std::string>());
    return out;
  }

  size_t direct_tests(const std::string& name) {
    auto tests = transitive_tests(conn, name, 0);
    EXPECT_TRUE(tests.has_value()) << tests.error().message();
    // An error also counts as 0, which an untested case would accept, so the expectation above is
    // what reports it.
    return tests.value_or(std::vector<JsonValue>{}).size();
  }
};

TEST_F(DirectTestAnswers, AgreeForEveryWayOfBeingTested) {
  struct Case {
    const char* what;
    const char* kind;
    const char* name;
    // A TESTED_BY edge runs from the tested symbol to its test.
    std::vector<std::array<std::string, 3>> edges;  // kind, source, target
    bool tested;
  };
  const std::string test = kTest;
  std::vector<Case> cases = {
      {"by its qualified name", "Function", "edit", {{"TESTED_BY", qn("edit"), test}}, true},
      {"through its bare name (a call through the package)", "Function", "edit", {{"TESTED_BY", "edit", test}}, true},
      {"a method through Class.method", "Function", "Term.edit", {{"TESTED_BY", "Term.edit", test}}, true},
      {"a class through a member", "Class", "Term",
       {{"CONTAINS", qn("Term"), qn("Term.run")}, {"TESTED_BY", qn("Term.run"), test}}, true},
      {"another bare name", "Function", "edit", {{"TESTED_BY", "edit2", test}}, false},
      {"only the target of a TESTED_BY edge", "Function", "edit", {{"TESTED_BY", test, qn("edit")}}, false},
      {"a callee's test is not its own", "Function", "edit", {{"TESTED_BY", "helper0", test}}, false},
      {"a function's CONTAINS targets are no members", "Function", "edit",
       {{"CONTAINS", qn("edit"), qn("edit.inner")}, {"TESTED_BY", qn("edit.inner"), test}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_symbol(c.kind, c.name);
    // These must follow store_symbol, which deletes every edge.
    for (const auto& [kind, source, target] : c.edges) edge(kind, source, target);
    const std::string symbol = qn(c.name);
    EXPECT_EQ(direct_tests(symbol) > 0, c.tested);
    // A tested symbol must be missing from all three lists and an untested one present in each.
    // For example, `edit` with an edge from `edit2` has 0 direct tests and is expected as a gap, a
    // hub_risk and an untested_hotspot.
    EXPECT_EQ(contains(gaps(), symbol), !c.tested);
    EXPECT_EQ(contains(question_targets("hub_risk"), symbol), !c.tested);
    EXPECT_EQ(contains(question_targets("untested_hotspot"), symbol), !c.tested);
  }
}

}  // namespace
}  // namespace holvek
