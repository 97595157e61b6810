// Test counts of changed nodes: own tests, class members, callees, the
// bare-name fallback, and the statements split at 450 names.
#include "graph/impact/changed_nodes.h"

#include "graph/query_fixture.h"

namespace holvek {
namespace {

class Expansion : public testing::QueryStore {
 protected:
  void test_node(const std::string& qn) { node("Test", qn, "test_m.py", qn); }

  uint64_t count(const std::unordered_map<std::string, uint64_t>& counts, const std::string& name) {
    auto it = counts.find(name);
    EXPECT_NE(it, counts.end()) << name;
    return it == counts.end() ? 0 : it->second;
  }
};

TEST_F(Expansion, WaysToATest) {
  for (const char* t : {"t1", "t2", "t3", "t4", "t5", "t6"}) test_node(t);
  // A changed class C with a member C.m; the class is covered through it.
  node("Class", "C", "m.py");
  node("Function", "C.m", "m.py");
  node("Class", "D", "m.py", "m.py::C.D");  // nested class: its tests count, its members' not
  edge("CONTAINS", "m.py::C", "m.py::C.m");
  edge("CONTAINS", "m.py::C", "m.py::C.D");
  edge("CONTAINS", "m.py::C.D", "m.py::C.D.x");
  edge("TESTED_BY", "m.py::C.m", "t1");
  edge("TESTED_BY", "m.py::C.D", "t2");
  edge("TESTED_BY", "m.py::C.D.x", "t3");
  edge("TESTED_BY", "C", "t4");  // bare name of a covered class: not tried
  // A function f, uncovered, with a bare-name test and a callee's test; the
  // callee's callee is not followed; repeated ways count once.
  node("Function", "f", "m.py");
  edge("TESTED_BY", "f", "t4");
  edge("CALLS", "m.py::f", "m.py::g");
  edge("CALLS", "m.py::f", "m.py::f");
  edge("TESTED_BY", "m.py::g", "t5");
  edge("TESTED_BY", "m.py::g", "t4");
  edge("CALLS", "m.py::g", "m.py::h");
  edge("TESTED_BY", "m.py::h", "t6");
  edge("TESTED_BY", "m.py::f", "not_a_node");  // not a stored test
  // A name without "::" gets no fallback; an unknown name still gets a count.
  node("Function", "top", "top", "top");
  edge("TESTED_BY", "m.py::top", "t1");
  // A Type is not expanded by CONTAINS.
  node("Type", "T", "m.py");
  edge("CONTAINS", "m.py::T", "m.py::T.a");
  edge("TESTED_BY", "m.py::T.a", "t1");

  std::vector<std::string> names = {"m.py::C", "m.py::f", "m.py::f", "top", "ghost::g", "m.py::T"};
  auto counts = expand_changed_nodes(conn, names);
  ASSERT_TRUE(counts.has_value()) << counts.error().message();
  EXPECT_EQ(counts->size(), 5u);
  EXPECT_EQ(count(*counts, "m.py::C"), 2u);   // t1 (member), t2 (nested class)
  EXPECT_EQ(count(*counts, "m.py::f"), 2u);   // t4 (bare name, callee), t5 (callee)
  EXPECT_EQ(count(*counts, "top"), 0u);
  EXPECT_EQ(count(*counts, "ghost::g"), 0u);
  EXPECT_EQ(count(*counts, "m.py::T"), 0u);
}

TEST_F(Expansion, EmptyAndChunked) {
  record_statements();
  EXPECT_TRUE(expand_changed_nodes(conn, {})->empty());
  EXPECT_TRUE(statements.empty());

  test_node("t");
  std::vector<std::string> names;
  for (int i = 0; i < 451; ++i) {
    std::string qn = "m.py::f" + std::to_string(i);
    names.push_back(qn);
    edge("CALLS", qn, "m.py::shared");
  }
  edge("TESTED_BY", "m.py::shared", "t");
  edge("TESTED_BY", "f450", "t");  // bare name of the last one, in the second chunk
  auto counts = expand_changed_nodes(conn, names);
  ASSERT_TRUE(counts.has_value());
  for (const std::string& n : names) EXPECT_EQ(count(*counts, n), 1u) << n;
  EXPECT_EQ(placeholder_counts("SELECT qualified_name, kind FROM nodes"), (std::vector<size_t>{450, 1}));
  EXPECT_EQ(placeholder_counts("WHERE kind = ? AND source_qualified IN"), (std::vector<size_t>{451, 2}));
}

}  // namespace
}  // namespace holvek
