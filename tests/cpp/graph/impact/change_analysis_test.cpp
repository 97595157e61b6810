// Change analysis: risk scores, the ranges argument, node selection in both
// modes, test gaps, priorities and the summary text.
#include "graph/impact/change_analysis.h"

#include <cmath>
#include <cstdio>

#include "graph/query_fixture.h"

namespace holvek {
namespace {

// Checks change analysis from its parts up to the full report. The risk score, the number format
// and the ranges parser are called directly with tables of cases; the fixture then fills a small
// store and reads the report back as JSON. The report selects nodes in one of two ways, by whole
// files or by line ranges, and the tests keep the two apart because paths match differently in
// each.
NodeRow named(const std::string& name) {
  NodeRow n;
  n.kind = "Function";
  n.name = name;
  n.qualified_name = "m.py::" + name;
  return n;
}

TEST(RiskScore, Terms) {
  // Each case starts from empty facts and changes only the fields it names, so a score can be
  // traced to one term.
  auto with = [](auto change) {
    RiskFacts f;
    change(f);
    return f;
  };
  struct Case {
    const char* what;
    NodeRow node;
    RiskFacts facts;
    double score;
  };
  // The scores add up from these terms: 0.30 without tests, less 0.05 per test down to 0.05; 0.20
  // for a security word anywhere in the name, in either case; 0.05 per flow membership, or the sum
  // of criticalities up to 0.25 when there are any; 0.05 per caller up to 0.10. Three calls from
  // other communities add 0.15, but only if the node has a community: 0.30 + 0.10 + 0.15 = 0.55.
  std::vector<Case> cases = {
      {"nothing", named("plain"), {}, 0.3},
      {"five tests", named("plain"), with([](RiskFacts& f) { f.tests = 5; }), 0.05},
      {"nine tests", named("plain"), with([](RiskFacts& f) { f.tests = 9; }), 0.05},
      {"one test", named("plain"), with([](RiskFacts& f) { f.tests = 1; }), 0.25},
      {"security word", named("refresh_token"), {}, 0.5},
      {"word inside", named("assign_slot"), {}, 0.5},
      {"upper case", named("ValidateInput"), {}, 0.5},
      {"memberships only", named("plain"), with([](RiskFacts& f) { f.memberships = 3; }), 0.45},
      {"criticalities capped", named("plain"), with([](RiskFacts& f) { f.criticalities = {0.4, 0.5}; }), 0.55},
      {"criticalities win over memberships", named("plain"),
       with([](RiskFacts& f) { f.criticalities = {0.1}; f.memberships = 4; }), 0.4},
      {"one caller", named("plain"), with([](RiskFacts& f) { f.incoming_calls = 1; }), 0.35},
      {"many callers", named("plain"), with([](RiskFacts& f) { f.incoming_calls = 7; }), 0.4},
      {"cross community", named("plain"),
       with([](RiskFacts& f) { f.community = 1; f.incoming_calls = 3; f.calls_from_other_communities = 3; }), 0.55},
      {"cross community without own community", named("plain"),
       with([](RiskFacts& f) { f.incoming_calls = 3; f.calls_from_other_communities = 3; }), 0.4},
      {"everything", named("auth"),
       with([](RiskFacts& f) { f.criticalities = {2.0}; f.community = 1; f.incoming_calls = 9;
                               f.calls_from_other_communities = 9; }), 1.0},
      {"rounded to four decimals", named("plain"), with([](RiskFacts& f) { f.criticalities = {0.123456}; }), 0.4235},
  };
  // Exact comparison of doubles works because the score is rounded to four decimals: 0.3 +
  // 0.123456 = 0.423456 becomes 0.4235.
  for (const Case& c : cases) EXPECT_EQ(risk_score(c.node, c.facts), c.score) << c.what;
}

TEST(RiskScore, SummaryNumberFormat) {
  std::vector<std::pair<double, const char*>> cases = {
      {0.3, "0.30"}, {0.0, "0.00"}, {0.125, "0.12"}, {0.375, "0.38"}, {1.0, "1.00"}, {0.4235, "0.42"}};
  // 0.125 and 0.375 are exact in binary and so true ties, which go to the even digit: 0.12 and
  // 0.38.
  for (auto [value, text] : cases) EXPECT_EQ(format_two_decimals(value), text) << value;
  // Rounds as printf's "%.2f" in the C locale for every score and the
  // values around each tie (scores are multiples of 0.0001 in [0, 1]).
  for (int i = 0; i <= 10000; ++i)
    for (double v : {i / 10000.0, std::nextafter(i / 10000.0, 0.0), std::nextafter(i / 10000.0, 2.0)}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.2f", v);
      // ASSERT stops at the first mismatch; the loops make 30003 comparisons.
      ASSERT_EQ(format_two_decimals(v), expected) << v;
    }
}

TEST(ChangedRanges, ShapesAndErrors) {
  auto ok = parse_changed_ranges(R"({"a.py": [[3, 1], [-5, 9223372036854775807]], "b.py": [[1, 1]], "b.py": []})");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  // Ranges come back as written: a reversed pair is not swapped, a negative line is not clamped,
  // and the largest 64-bit value fits. One more than that is refused below.
  EXPECT_EQ(ok->at("a.py"), (std::vector<std::pair<int64_t, int64_t>>{{3, 1}, {-5, INT64_MAX}}));
  EXPECT_TRUE(ok->at("b.py").empty());  // the later member wins
  EXPECT_TRUE(parse_changed_ranges("{}")->empty());

  std::vector<std::pair<const char*, const char*>> bad = {
      // The shapes are named as a Python caller writes them.
      {"null", "expected a JSON object from path to a list of [first, last] line pairs"},
      {"[]", "expected a JSON object from path"},
      {R"({"a": 1})", "expected a list of [first, last] line pairs"},
      {R"({"a": [1]})", "expected a [first, last] pair"},
      {R"({"a": [[1]]})", "invalid length 1, expected a [first, last] pair"},
      {R"({"a": [[1, 2, 3]]})", ""},
      {R"({"a": [[1.5, 2]]})", "floating point `1.5`, expected an integer line number"},
      {R"({"a": [["1", 2]]})", "string \"1\", expected an integer line number"},
      {R"({"a": [[1, 9223372036854775808]]})", "expected an integer line number"},
      {R"({"a": [[1, 2]]} x)", "trailing characters"},
      {R"({"a": [[1, 2]])", ""},
  };
  for (auto [text, fragment] : bad) {
    auto r = parse_changed_ranges(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().kind, ErrorKind::Json) << text;
    // An empty fragment is found in every message, so those rows check only that parsing fails
    // with a Json error.
    EXPECT_NE(r.error().message().find(fragment), std::string::npos) << text << ": " << r.error().message();
  }
}

class Analysis : public testing::QueryStore {
 protected:
  void SetUp() override {
    QueryStore::SetUp();
    // Insert order matters: the File node gets id 1 and handle id 2, and the flow rows below name
    // node 2 by number.
    at("File", "src/app.py", "src/app.py", "src/app.py", 1, 50);
    at("Function", "handle", "src/app.py", "src/app.py::handle", 10, 20);
    at("Function", "login", "src/app.py", "src/app.py::login", 30, 40);
    // The carriage return is there to show that the report strips control characters from names.
    at("Class", "Box\r", "src/app.py", "src/app.py::Box\r", 41, 50);
    at("Type", "Alias", "src/app.py", "src/app.py::Alias", 10, 12);
    // This path also ends with "app.py", which makes suffix matching visible in the range tests.
    at("Function", "other", "src/myapp.py", "src/myapp.py::other", 1, 30);
    at("Test", "test_login", "tests/test_app.py", "tests/test_app.py::test_login", 1, 3);
    // The edge runs from the tested function to its test.
    edge("TESTED_BY", "src/app.py::login", "tests/test_app.py::test_login");
    edge("CALLS", "src/other.py::caller", "src/app.py::handle");
    edge("CALLS", "src/app.py::handle", "src/app.py::login");  // login's test counts for handle
    // One flow through handle, criticality 0.7.
    exec("INSERT INTO flows (name, entry_point_id, depth, node_count, file_count, criticality, path_json) "
         "VALUES ('handle flow', 2, 0, 1, 1, 0.7, '[2]')");
    exec("INSERT INTO flow_memberships (flow_id, node_id, position) VALUES (1, 2, 0)");
  }

  void at(const std::string& kind, const std::string& name, const std::string& file, const std::string& qn,
          int start, int end) {
    exec("INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, language, is_test, "
         "updated_at) VALUES ('" + kind + "', '" + name + "', '" + qn + "', '" + file + "', " +
         std::to_string(start) + ", " + std::to_string(end) + ", 'python', " + (kind == "Test" ? "1" : "0") +
         ", 0)");
  }

  JsonValue analyze(std::vector<std::string> files, std::optional<std::string> ranges) {
    auto text = analyze_changes(conn, files, ranges);
    EXPECT_TRUE(text.has_value()) << text.error().message();
    // The raw text is kept because parsing loses the order of the members, which one test checks.
    // After a failure an empty object still lets the caller parse something.
    last_text = text.value_or("{}");
    return JsonValue::parse(last_text);
  }

  static std::vector<std::string> names(const JsonValue& entries) {
    std::vector<std::string> out;
    for (const JsonValue& e : entries) out.push_back(e["name"].get<std::string>());
    return out;
  }

  std::string last_text;
};

TEST_F(Analysis, WholeFiles) {
  // The file is named twice: the summary counts both entries, but its nodes are reported once.
  JsonValue r = analyze({"src/app.py", "src/app.py"}, std::nullopt);
  // Members in the report's own order.
  size_t at = 0;
  for (const char* key : {"\"summary\"", "\"risk_score\"", "\"changed_functions\"", "\"affected_flows\"",
                          "\"test_gaps\"", "\"review_priorities\""}) {
    size_t next = last_text.find(key);
    ASSERT_NE(next, std::string::npos) << key;
    EXPECT_GE(next, at) << key;
    at = next;
  }
  EXPECT_EQ(names(r["changed_functions"]), (std::vector<std::string>{"handle", "login", "Box"}));
  std::vector<double> scores;
  for (const JsonValue& e : r["changed_functions"]) scores.push_back(e["risk_score"].get<double>());
  // handle: flow 0.25 + one test (its callee's) 0.25 + one caller 0.05;
  // login: one test 0.25 + security 0.2 + one caller 0.05; Box: 0.3.
  EXPECT_EQ(scores, (std::vector<double>{0.55, 0.5, 0.3}));
  // The overall score is the highest entry and not the average, which would be 0.45.
  EXPECT_EQ(r["risk_score"], 0.55);
  // handle is a gap although its score counts a test: that test belongs to its callee login, and
  // only a function's own TESTED_BY edge closes a gap.
  EXPECT_EQ(names(r["test_gaps"]), (std::vector<std::string>{"handle", "Box"}));
  EXPECT_EQ(names(r["review_priorities"]), (std::vector<std::string>{"handle", "login", "Box"}));
  ASSERT_EQ(r["affected_flows"].size(), 1u);
  EXPECT_EQ(r["affected_flows"][0]["steps"][0]["name"], "handle");
  EXPECT_EQ(r["changed_functions"][2]["qualified_name"], "src/app.py::Box");  // sanitised
  EXPECT_EQ(r["summary"],
            "Analyzed 2 changed file(s):\n  - 3 changed function(s)/class(es)\n  - 1 affected flow(s)\n"
            "  - 2 test gap(s)\n  - Overall risk score: 0.55\n  - Untested: handle, Box");

  // A short path is no suffix in whole-file mode.
  r = analyze({"app.py"}, "");
  // An empty ranges text selects whole-file mode just as an absent one does. There a path must
  // equal the stored one, and with nothing selected the overall score is 0.00.
  EXPECT_TRUE(r["changed_functions"].empty());
  EXPECT_EQ(r["summary"],
            "Analyzed 1 changed file(s):\n  - 0 changed function(s)/class(es)\n  - 0 affected flow(s)\n"
            "  - 0 test gap(s)\n  - Overall risk score: 0.00");
}

TEST_F(Analysis, RangeSelection) {
  struct Case {
    const char* ranges;
    std::vector<std::string> selected;
  };
  std::vector<Case> cases = {
      {"{}", {}},
      {R"({"src/app.py": [[9, 9]]})", {}},
      {R"({"src/app.py": [[20, 29]]})", {"handle"}},
      {R"({"src/app.py": [[40, 41]]})", {"login", "Box"}},
      {R"({"src/app.py": []})", {}},
      {R"({"src/app.py": [[0, 0]]})", {}},
      // No stored path "app.py": every path ending with it, myapp.py too.
      {R"({"app.py": [[30, 30]]})", {"login", "other"}},
      {R"({"src/app.py": [[10, 10]], "app.py": [[10, 10]]})", {"handle", "other"}},  // handle once
      // The key is a literal suffix and an empty key selects nothing.
      {R"({"%.py": [[1, 100]]})", {}},
      {R"({"_pp.py": [[1, 100]]})", {}},
      {R"({"": [[1, 100]]})", {}},
      // ASCII letters match either case; each unstored key is looked up alone.
      {R"({"APP.py": [[30, 30]], "nowhere.py": [[1, 100]], "yapp.py": [[1, 100]]})", {"login", "other"}},
  };
  for (const Case& c : cases) {
    // The file list is empty, so whatever is selected comes from the ranges alone.
    JsonValue r = analyze({}, c.ranges);
    std::vector<std::string> got = names(r["changed_functions"]);
    // Both sides are sorted because these cases fix which nodes are selected, not their order.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.selected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.ranges;
    // Flows and the file count follow the file list and not the ranges, so both stay empty even
    // when handle is selected.
    EXPECT_TRUE(r["affected_flows"].empty());
    EXPECT_EQ(r["summary"].get<std::string>().rfind("Analyzed 0 changed file(s):", 0), 0u);
  }
  // A JSON null is an error and not a request for whole-file mode, even when files are given.
  auto bad = analyze_changes(conn, std::vector<std::string>{"src/app.py"}, std::string("null"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, ErrorKind::Json);
}

TEST_F(Analysis, PrioritiesKeepTenInOrder) {
  for (int i = 0; i < 12; ++i)
    at("Function", "f" + std::to_string(i), "big.py", "big.py::f" + std::to_string(i), i + 1, i + 1);
  // One caller lifts f11 to 0.35 while the other eleven stay at 0.30.
  edge("CALLS", "x", "big.py::f11");
  JsonValue r = analyze({"big.py"}, std::nullopt);
  ASSERT_EQ(r["review_priorities"].size(), 10u);
  EXPECT_EQ(r["review_priorities"][0]["name"], "f11");
  EXPECT_EQ(r["review_priorities"][1]["name"], "f0");
  // Equal scores keep node order, so after f11 come f0 to f8, and f9 and f10 fall outside the ten.
  EXPECT_EQ(r["review_priorities"][9]["name"], "f8");
  // The text after the last newline is the untested list. It holds the first five gaps in node
  // order and not by risk, so f11 is not in it.
  EXPECT_EQ(r["summary"].get<std::string>().substr(r["summary"].get<std::string>().rfind('\n') + 1),
            "  - Untested: f0, f1, f2, f3, f4");
}

}  // namespace
}  // namespace holvek
