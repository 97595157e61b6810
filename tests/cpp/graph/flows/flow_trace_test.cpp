// Flow tracing bounds and the criticality score.
#include "graph/flows/flow_trace.h"

#include "../query_fixture.h"

namespace holvek {
namespace {

using testing::QueryStore;

class FlowTrace : public QueryStore {
 protected:
  FlowGraph graph() {
    auto g = build_flow_graph(conn);
    EXPECT_TRUE(g.has_value());
    return std::move(*g);
  }
  std::optional<FlowInput> trace(const FlowGraph& g, const std::string& qn, int64_t depth) {
    return trace_flow(g, *g.node_by_qn(qn), depth);
  }
  static std::vector<std::string_view> callee_names(const FlowGraph& g, std::string_view qn) {
    std::vector<std::string_view> out;
    for (uint32_t c : g.callees(*g.node_by_qn(qn))) out.push_back(g.nodes[c].qualified_name);
    return out;
  }
};

// A node's list holds its CALLS edges before its CROSS_ARTIFACT edges, each
// kind in id order, whatever order the rows were written in; a bridge that
// is a call too stays where its call put it. Tracing meets members in that
// order, on the whole graph and on a subgraph alike.
TEST_F(FlowTrace, CallsComeBeforeBridgesInEachList) {
  node("Function", "entry", "a.py");
  for (const char* name : {"b", "c", "d", "e"}) node("Function", name, "b.py");
  edge("CROSS_ARTIFACT", "a.py::entry", "b.py::b", "a.py", 1);
  edge("CALLS", "a.py::entry", "b.py::c", "a.py", 2);
  edge("CROSS_ARTIFACT", "a.py::entry", "b.py::d", "a.py", 3);
  edge("CALLS", "a.py::entry", "b.py::e", "a.py", 4);
  edge("CALLS", "a.py::entry", "b.py::d", "a.py", 5);
  FlowGraph whole = graph();
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(whole.target_names("a.py::entry"), (Names{"b.py::c", "b.py::e", "b.py::d", "b.py::b", "b.py::d"}));
  EXPECT_EQ(callee_names(whole, "a.py::entry"), (Names{"b.py::c", "b.py::e", "b.py::d", "b.py::b"}));
  auto flow = trace(whole, "a.py::entry", 15);
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->path, (std::vector<int64_t>{1, 3, 5, 4, 2}));

  auto sub = build_flow_subgraph(conn, {"a.py::entry", "b.py::b", "b.py::c", "b.py::d", "b.py::e"});
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(callee_names(*sub, "a.py::entry"), callee_names(whole, "a.py::entry"));
  EXPECT_EQ(trace(*sub, "a.py::entry", 15)->path, flow->path);
}

TEST_F(FlowTrace, DepthBoundTruncates) {
  node("Function", "entry", "a.py");
  node("Function", "a", "a.py");
  node("Function", "b", "b.py");
  edge("CALLS", "a.py::entry", "a.py::a");
  edge("CALLS", "a.py::a", "b.py::b");
  edge("CALLS", "a.py::a", "a.py::entry");  // a cycle adds nothing
  FlowGraph g = graph();

  auto one = trace(g, "a.py::entry", 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->path, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(one->depth, 1);
  EXPECT_TRUE(one->truncated);
  EXPECT_EQ(one->truncation_reason, std::optional<std::string>("max_depth"));
  EXPECT_EQ(one->file_count, 1);

  auto two = trace(g, "a.py::entry", 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->path, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(two->depth, 2);
  EXPECT_FALSE(two->truncated);
  EXPECT_EQ(two->file_count, 2);
  EXPECT_EQ(two->node_count, 3);
  EXPECT_EQ(two->kind, "reachable_set");
  for (int64_t d : {0, -5}) EXPECT_EQ(trace(g, "a.py::entry", d)->path, two->path);
  EXPECT_FALSE(trace(g, "b.py::b", 15));  // reaches nothing
}

TEST_F(FlowTrace, NodeBoundStopsAt512) {
  node("Function", "entry", "a.py", "", "NULL");
  exec("UPDATE nodes SET name = 'en' || char(13) || 'try' WHERE id = 1");
  std::string sql;
  for (int i = 0; i < 600; ++i) {
    sql += "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, is_test, updated_at) "
           "VALUES ('Function', 'c" + std::to_string(i) + "', 'a.py::c" + std::to_string(i) + "', 'a.py', 1, 1, 0, 0);";
    sql += "INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, updated_at) "
           "VALUES ('CALLS', 'a.py::entry', 'a.py::c" + std::to_string(i) + "', 'c', 'a.py', " +
           std::to_string(i) + ", 0);";
  }
  edge("CALLS", "a.py::c0", "a.py::deeper");
  exec(sql);
  FlowGraph g = graph();
  auto f = trace(g, "a.py::entry", 1);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->path.size(), 512u);
  EXPECT_EQ(f->path[511], 512);  // the 511th callee in list order
  EXPECT_TRUE(f->truncated);
  EXPECT_EQ(f->truncation_reason, std::optional<std::string>("max_nodes"));
  EXPECT_EQ(f->depth, 0);
  EXPECT_EQ(f->name, "entry");
}

TEST_F(FlowTrace, CriticalityTerms) {
  node("Function", "solo", "a.py");
  node("Function", "other", "b.py");
  node("Function", "validate_input", "c.py");
  for (int i = 0; i < 3; ++i) edge("CALLS", "a.py::solo", "ext" + std::to_string(i), "a.py", i);
  edge("CALLS", "a.py::solo", "b.py::other", "a.py", 9);  // a stored node adds nothing
  FlowGraph g = graph();
  int64_t solo[] = {1};
  // one member, 3 unresolved calls: 0.2 * 3/5 + 0.15 (untested)
  EXPECT_DOUBLE_EQ(flow_criticality(g, solo, 0), 0.27);
  int64_t two[] = {2, 3};
  // two files 0.075, one of two security 0.125, untested 0.15, depth 3 0.03
  EXPECT_DOUBLE_EQ(flow_criticality(g, two, 3), 0.38);
  int64_t none[] = {99};
  EXPECT_EQ(flow_criticality(g, none, 5), 0.0);
  EXPECT_EQ(flow_criticality(g, {}, 5), 0.0);
  int64_t many[] = {2, 3, 2, 3};
  EXPECT_DOUBLE_EQ(flow_criticality(g, many, 12), 0.075 + 0.125 + 0.15 + 0.1);
}

TEST_F(FlowTrace, CalleesAreListedOnceAndOutsideCallsCountedOnSubgraphsAlike) {
  node("Function", "entry", "a.py");
  node("Function", "mid", "b.py");
  node("Function", "far", "c.py");
  edge("CALLS", "a.py::entry", "b.py::mid", "a.py", 1);
  edge("CALLS", "a.py::entry", "ext", "a.py", 2);
  edge("CALLS", "a.py::entry", "b.py::mid", "a.py", 3);
  edge("CALLS", "a.py::entry", "ext", "a.py", 4);
  edge("CALLS", "a.py::entry", "c.py::far", "a.py", 5);
  edge("CALLS", "b.py::mid", "a.py::entry", "b.py", 6);
  FlowGraph whole = graph();
  const FlowNode& entry = *whole.node_by_qn("a.py::entry");
  EXPECT_EQ(callee_names(whole, "a.py::entry"), (std::vector<std::string_view>{"b.py::mid", "c.py::far"}));
  EXPECT_EQ(whole.unstored_calls(entry), 2u);
  EXPECT_TRUE(callee_names(whole, "c.py::far").empty());
  EXPECT_FALSE(whole.node_by_qn("c.py::far")->calls);
  auto flow = trace(whole, "a.py::entry", 15);
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->path, (std::vector<int64_t>{1, 2, 3}));

  // far is stored, outside the subgraph: neither followed nor counted.
  auto sub = build_flow_subgraph(conn, {"a.py::entry", "b.py::mid"});
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(callee_names(*sub, "a.py::entry"), (std::vector<std::string_view>{"b.py::mid"}));
  EXPECT_EQ(sub->unstored_calls(*sub->node_by_qn("a.py::entry")), 2u);
  int64_t path[] = {1, 2};
  EXPECT_DOUBLE_EQ(flow_criticality(*sub, path, 1), flow_criticality(whole, path, 1));
}

TEST_F(FlowTrace, CriticalityCountsTestsAndEveryFile) {
  for (int i = 0; i < 6; ++i) node("Function", "f", "m" + std::to_string(i) + ".py");
  edge("TESTED_BY", "m0.py::f", "t.py::t");
  edge("TESTED_BY", "m1.py::f", "t.py::t");
  FlowGraph g = graph();
  int64_t path[] = {1, 2, 3, 4, 5, 6};
  // five or more extra files: 0.3; 2 of 6 tested: 0.15 * 4/6
  EXPECT_DOUBLE_EQ(flow_criticality(g, path, 0), 0.4);
}

}  // namespace
}  // namespace holvek
