// Suggested review questions: the test-node rule, the hotspot threshold and
// each category's selection, texts and caps.
#include "graph/impact/review_questions.h"

#include <algorithm>

#include "core/json_value.h"
#include "graph/query_fixture.h"

namespace holvek {
namespace {

// Checks two plain rules on bare values, then fills the store's tables and reads the generated
// question list back as JSON. ask() runs the whole generation and of() picks one field of one
// category in list order, so the expected vectors fix ranking and caps as well as selection.
// Bridge and hub questions start from stored score rows, while surprising connections, thin
// communities and hotspots are worked out from nodes, edges and community membership. Each fixture
// test therefore fills only the tables its categories need.
TEST(ReviewQuestions, IsTestNode) {
  auto node = [](std::string path) {
    ReviewNode n;
    n.kind = "Function";
    n.file_path = std::move(path);
    return n;
  };
  // Directory names must match whole and in lower case, with either slash: "testing/" and "Tests/"
  // do not count. In a file name "test" must stand as a separate part, so "latest.py" and
  // "MyTest.py" are not tests.
  std::vector<std::pair<std::string, bool>> paths = {
      {"src/app.py", false},        {"tests/app.py", true},       {"a\\test\\b.py", true},
      {"pkg/__tests__/x.js", true}, {"pkg/test_x.py", true},      {"test.rs", true},
      {"src/tests.rs", true},       {"x_test.py", true},          {"x_tests.rs", true},
      {"a.test.ts", true},          {"b.spec.js", true},          {"src/latest.py", false},
      {"pkg/MyTest.py", false},     {"testing/x.py", false},      {"Tests/x.py", false},
  };
  for (const auto& [path, is_test] : paths) EXPECT_EQ(is_test_node(node(path)), is_test) << path;
  // From here on the path fits none of the forms above, so the flag, the kind or the language
  // alone must decide.
  ReviewNode flagged = node("a.py");
  flagged.is_test = true;
  EXPECT_TRUE(is_test_node(flagged));
  ReviewNode test_kind = node("a.py");
  test_kind.kind = "Test";
  EXPECT_TRUE(is_test_node(test_kind));
  ReviewNode doc = node("a.md");
  doc.language = "markdown";
  EXPECT_TRUE(is_test_node(doc));
}

TEST(ReviewQuestions, PercentileIndex) {
  // The pairs fit ceil(0.95 * n) - 1. For n = 20 that is 19 - 1 = 18, and for n = 101 it is 96 - 1
  // = 95. The index stays below n, and a single entry gives 0.
  std::vector<std::pair<size_t, size_t>> cases = {{1, 0}, {2, 1}, {19, 18}, {20, 18}, {100, 94}, {101, 95}};
  for (auto [n, i] : cases) EXPECT_EQ(hotspot_percentile_index(n), i) << n;
}

class Questions : public testing::QueryStore {
 protected:
  // A failed call is recorded by the expectation, and the fallback "[]" still gives the parser
  // valid input, so the test goes on with an empty list.
  JsonValue ask() {
    auto text = suggested_questions_json(conn);
    EXPECT_TRUE(text.has_value()) << text.error().message();
    return JsonValue::parse(text.value_or("[]"));
  }

  // Keeps the order of the question list, which lets callers compare rankings directly.
  static std::vector<std::string> of(const JsonValue& qs, const std::string& category, const char* field) {
    std::vector<std::string> out;
    for (const JsonValue& q : qs)
      if (q["category"] == category) out.push_back(q[field].get<std::string>());
    return out;
  }

  // The stored size is 0 for every community. The member counts expected in the questions
  // therefore come from the nodes' community_id and not from this column.
  void community(int64_t id, const std::string& name) {
    exec("INSERT INTO communities (id, name, level, cohesion, size) VALUES (" + std::to_string(id) + ", '" + name +
         "', 0, 0, 0)");
  }
  // An UPDATE without a matching row changes nothing, so the node has to be inserted before this
  // call.
  void in_community(const std::string& qn, int64_t id) {
    exec("UPDATE nodes SET community_id = " + std::to_string(id) + " WHERE qualified_name = '" + qn + "'");
  }
};

TEST_F(Questions, EmptyStore) { EXPECT_EQ(*suggested_questions_json(conn), "[]"); }

TEST_F(Questions, ScoreQuestions) {
  for (const char* f : {"a", "b", "c", "d"}) node("Function", f, "src/m.py");
  node("Function", "t", "src/latest.py");  // left out by the SQL filter's LIKE
  // Total degrees run from 10 for a to 13 for d. The carriage return is only in the score row's
  // name, not in the node's, so finding it in the question shows which of the two names is used.
  for (const char* f : {"a", "b", "c", "d"})
    exec(std::string("INSERT INTO hub_scores (qualified_name, name, kind, file_path, in_degree, out_degree, "
                     "total_degree, computed_at) VALUES ('src/m.py::") + f + "', '" + f + "\r', 'Function', "
                     "'src/m.py', 0, 0, " + std::to_string(10 + (f[0] - 'a')) + ", 0)");
  // With degree 99 this hub would lead the ranking if it were not filtered out. is_test_node
  // answers false for the same path, so the two rules differ here.
  exec("INSERT INTO hub_scores (qualified_name, name, kind, file_path, in_degree, out_degree, total_degree, "
       "computed_at) VALUES ('src/latest.py::t', 't', 'Function', 'src/latest.py', 0, 0, 99, 0)");
  auto bridge = [&](const char* qn, const char* name, const char* betweenness) {
    exec(std::string("INSERT INTO bridge_scores (qualified_name, name, kind, file_path, betweenness, computed_at) "
                     "VALUES ('") + qn + "', '" + name + "', 'Function', 'src/m.py', " + betweenness + ", 0)");
  };
  bridge("src/m.py::a", "a", "0.5");
  bridge("src/m.py::b", "b", "0.5");
  bridge("src/m.py::c", "c", "0.9");
  bridge("src/m.py::d", "d", "0.1");
  bridge("gone", "g", "1.0");  // its node is gone
  // The edge alone marks c as covered; no node t1 is stored.
  edge("TESTED_BY", "src/m.py::c", "t1");  // the second-highest hub is tested
  JsonValue qs = ask();
  // "gone" has the highest score but takes none of the three places. c comes first although it is
  // tested, so coverage plays no part here, and d with 0.1 is left out.
  EXPECT_EQ(of(qs, "bridge_node", "target"),
            (std::vector<std::string>{"src/m.py::c", "src/m.py::a", "src/m.py::b"}));
  // By degree the order is d 13, c 12, b 11, a 10. c drops out as tested, and a is not listed
  // although it is untested.
  EXPECT_EQ(of(qs, "hub_risk", "target"), (std::vector<std::string>{"src/m.py::d", "src/m.py::b"}));
  EXPECT_EQ(of(qs, "hub_risk", "question")[0],
            "Hub node 'd\r' has 13 connections but no direct test coverage. Should it be tested?");
  EXPECT_EQ(of(qs, "bridge_node", "question")[0],
            "'c' is a critical connector between multiple code regions. Is it adequately tested and documented?");
  EXPECT_EQ(qs[0]["priority"], "high");
}

TEST_F(Questions, CommunitiesAndHotspots) {
  // Communities 1 and 2 with two nodes each; 3 with three; 4 with a File
  // node only; 5 with none.
  for (int i = 1; i <= 5; ++i) community(i, "c" + std::to_string(i));
  for (const char* f : {"a1", "a2"}) node("Function", f, "one.py");
  for (const char* f : {"b1", "b2"}) node("Function", f, "two.py");
  for (const char* f : {"c1", "c2", "c3"}) node("Function", f, "three.py");
  node("File", "four.py", "four.py");
  for (const char* q : {"one.py::a1", "one.py::a2"}) in_community(q, 1);
  for (const char* q : {"two.py::b1", "two.py::b2"}) in_community(q, 2);
  for (const char* q : {"three.py::c1", "three.py::c2", "three.py::c3"}) in_community(q, 3);
  in_community("four.py", 4);
  // The control character is in the name only, and the question text below must show the name
  // without it. The carriage return in the hub test is kept.
  node("Function", "x\x01y", "one.py", "one.py::xy");
  in_community("one.py::xy", 3);
  // Cross-community edges of any kind; the File endpoint and the self-loop
  // give no candidate.
  edge("CALLS", "one.py::a1", "two.py::b1");
  edge("IMPORTS", "one.py::xy", "two.py::b2");
  edge("CALLS", "three.py::c1", "one.py::a2");
  edge("CALLS", "three.py::c3", "one.py::a2");
  edge("CONTAINS", "four.py", "one.py::a1");
  edge("CALLS", "one.py::a1", "one.py::a1");
  // Degrees: a1 5 (two from the self-loop), b2 5, a2 2, c3 2, the rest 1.
  for (int i = 0; i < 4; ++i) edge("CALLS", "two.py::b2", "helper" + std::to_string(i));
  edge("CALLS", "one.py::a1", "helper0");
  edge("TESTED_BY", "three.py::c3", "t");

  JsonValue qs = ask();
  std::vector<std::string> surprising = of(qs, "surprising_connection", "question");
  // Stops the test here on a wrong count, because the lines below index into the vector.
  ASSERT_EQ(surprising.size(), 3u);
  // Scores: a1->b1 5+1, xy->b2 1+5, c3->a2 2+2, c1->a2 1+2; ties by
  // source name.
  EXPECT_EQ(surprising[0], "'a1' (community 1) calls 'b1' (community 2). Is this coupling intentional?");
  // The edge behind this question is an IMPORTS edge, yet the text says "calls".
  EXPECT_EQ(surprising[1], "'xy' (community 3) calls 'b2' (community 2). Is this coupling intentional?");
  EXPECT_EQ(of(qs, "surprising_connection", "target")[2], "three.py::c3");

  // Communities 1 and 2 hold two nodes each (3 holds four); 4 counts its
  // File node as no member; only the first two thin ones are asked about.
  EXPECT_EQ(of(qs, "thin_community", "target"), (std::vector<std::string>{"community:1", "community:2"}));
  EXPECT_EQ(of(qs, "thin_community", "question")[0],
            "Community 'c1' has only 2 member(s). Should it be merged with a neighbor?");

  // Every degree is at most 5, so the threshold is 5: a1 and b2 qualify.
  std::vector<std::string> hot = of(qs, "untested_hotspot", "target");
  EXPECT_EQ(hot, (std::vector<std::string>{"one.py::a1", "two.py::b2"}));
  EXPECT_EQ(of(qs, "untested_hotspot", "question")[0], "'a1' has 5 connections but no test coverage. Is this a risk?");

  // Category order of the whole list.
  const std::vector<std::string> categories = {"bridge_node", "hub_risk", "surprising_connection",
                                               "thin_community", "untested_hotspot"};
  // Turns each category into its position in the list above. Here the ranks are 2, 2, 2, 3, 3, 4,
  // 4, and sorted ranks mean that the categories come in that order without mixing.
  std::vector<size_t> ranks;
  for (const JsonValue& q : qs)
    ranks.push_back(std::find(categories.begin(), categories.end(), q["category"]) - categories.begin());
  EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end()));
  // Three surprising connections, two thin communities and two hotspots. The score tables are
  // empty in this test, so there are no bridge or hub questions.
  EXPECT_EQ(qs.size(), 7u);
}

}  // namespace
}  // namespace holvek
