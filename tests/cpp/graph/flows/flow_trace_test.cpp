// Flow tracing bounds and the criticality score.
#include "graph/flows/flow_trace.h"

#include <algorithm>
#include <unordered_set>

#include "../query_fixture.h"
#include "graph/rows.h"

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
  // The lookup is not checked for null, so qn must name a stored node.
  std::optional<FlowInput> trace(const FlowGraph& g, const std::string& qn, int64_t depth) {
    return trace_flow(g, *g.node_by_qn(qn), depth);
  }
  // Callees are indexes into g.nodes, not store ids. The result holds views, so keep the graph
  // alive while using it.
  static std::vector<std::string_view> callee_names(const FlowGraph& g, std::string_view qn) {
    std::vector<std::string_view> out;
    for (uint32_t c : g.callees(*g.node_by_qn(qn))) out.push_back(g.nodes[c].qualified_name);
    return out;
  }
};

// A node's callees are listed by the first line that calls them, whatever
// the edge kind and the order the rows were written in. Tracing meets
// members in that order, on the whole graph and on a subgraph alike.
TEST_F(FlowTrace, CalleesComeByTheLineOfTheirFirstCall) {
  node("Function", "entry", "a.py");
  // Ids follow this order: entry 1, b 2, c 3, d 4, e 5.
  for (const char* name : {"b", "c", "d", "e"}) node("Function", name, "b.py");
  edge("CROSS_ARTIFACT", "a.py::entry", "b.py::d", "a.py", 3);
  edge("CALLS", "a.py::entry", "b.py::c", "a.py", 2);
  edge("CROSS_ARTIFACT", "a.py::entry", "b.py::b", "a.py", 4);
  edge("CALLS", "a.py::entry", "b.py::e", "a.py", 5);
  edge("CALLS", "a.py::entry", "b.py::e", "a.py", 1);  // an earlier call of e, written last
  FlowGraph whole = graph();
  using Names = std::vector<std::string_view>;
  // Target names stay in the order the rows were written, with e twice; only the callee list is
  // sorted and free of repeats.
  EXPECT_EQ(whole.target_names("a.py::entry"), (Names{"b.py::d", "b.py::c", "b.py::b", "b.py::e", "b.py::e"}));
  EXPECT_EQ(callee_names(whole, "a.py::entry"), (Names{"b.py::e", "b.py::c", "b.py::d", "b.py::b"}));
  auto flow = trace(whole, "a.py::entry", 15);
  ASSERT_TRUE(flow);
  // First calls by line are e 1, c 2, d 3 and b 4, which as ids gives 5, 3, 4, 2 after the entry.
  EXPECT_EQ(flow->path, (std::vector<int64_t>{1, 5, 3, 4, 2}));

  auto sub = build_flow_subgraph(conn, {"a.py::entry", "b.py::b", "b.py::c", "b.py::d", "b.py::e"});
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(callee_names(*sub, "a.py::entry"), callee_names(whole, "a.py::entry"));
  EXPECT_EQ(trace(*sub, "a.py::entry", 15)->path, flow->path);
}

// The members of a flow cut at its node bound: the same graph written in
// another row order (other ids, other list orders as read), and loaded
// whole or as a subgraph read in several chunks of names, gives the same
// members in the same order. Many calls share a line, as `a() + b()` does.
TEST(FlowTraceOrder, ACappedFlowHoldsTheSameMembersWhateverTheRowOrder) {
  struct Row {
    std::string source, target;
    int line;
  };
  std::vector<std::string> names = {"a.py::entry"};
  // One entry, 10 mids and 600 leaves make 611 nodes, more than a flow may hold, so the order of
  // the walk decides which leaves are left out.
  std::vector<Row> rows;
  for (int m = 0; m < 10; ++m) {
    std::string mid = "m" + std::to_string(m) + ".py::mid";
    names.push_back(mid);
    rows.push_back({"a.py::entry", mid, m % 3});
    for (int k = 0; k < 60; ++k) {
      std::string leaf = "l" + std::to_string(m) + ".py::leaf_" + std::to_string(k);
      names.push_back(leaf);
      // Each of the four lines holds 15 of a mid's 60 leaves, so ties occur at the level where the
      // flow is cut as well.
      rows.push_back({mid, leaf, k % 4});
    }
  }
  // Builds a fresh store for each run, so ids depend only on the chosen writing order, then traces
  // the entry and returns its members.
  auto members = [&](bool reversed, bool subgraph) {
    auto c = open_store_connection(":memory:");
    EXPECT_TRUE(c.has_value());
    std::string sql;
    auto add_node = [&](const std::string& qn) {
      std::string file = qn.substr(0, qn.find("::"));
      sql += "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, is_test, updated_at) "
             "VALUES ('Function', 'f', '" + qn + "', '" + file + "', 1, 1, 0, 0);";
    };
    auto add_edge = [&](const Row& r) {
      sql += "INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, "
             "updated_at) VALUES ('CALLS', '" + r.source + "', '" + r.target + "', 'f', 'x.py', " +
             std::to_string(r.line) + ", 0);";
    };
    // Writing backwards gives the entry the highest id instead of the lowest and turns round each
    // list of edges as read.
    if (reversed) {
      std::for_each(names.rbegin(), names.rend(), add_node);
      std::for_each(rows.rbegin(), rows.rend(), add_edge);
    } else {
      std::for_each(names.begin(), names.end(), add_node);
      std::for_each(rows.begin(), rows.end(), add_edge);
    }
    EXPECT_TRUE(c->execute_script(sql).has_value());
    auto g = subgraph ? build_flow_subgraph(*c, std::unordered_set<std::string>(names.begin(), names.end()))
                      : build_flow_graph(*c);
    EXPECT_TRUE(g.has_value());
    auto flow = trace_flow(*g, *g->node_by_qn("a.py::entry"), 15);
    EXPECT_TRUE(flow);
    EXPECT_TRUE(flow->truncated);
    std::vector<std::string> out;
    // Members are compared by name, since the same node has another id in the reversed store.
    for (int64_t id : flow->path) out.emplace_back(g->node_by_id(id)->qualified_name);
    return out;
  };
  ASSERT_GT(names.size(), kInListChunk);  // the subgraph is read in more than one chunk
  std::vector<std::string> written = members(false, false);
  // The flow is filled exactly to its bound; a shorter one would mean that nothing had been cut
  // and the order was not put to the test.
  ASSERT_EQ(written.size(), kMaxFlowNodes);
  EXPECT_EQ(members(true, false), written);
  EXPECT_EQ(members(false, true), written);
  EXPECT_EQ(members(true, true), written);
}

// The chain is entry, a, b with an edge back from a to entry, and the ids are 1, 2 and 3.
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
  // a sits at the depth limit and still has a callee, b, that was not taken; that is what marks
  // the flow as cut.
  EXPECT_TRUE(one->truncated);
  EXPECT_EQ(one->truncation_reason, std::optional<std::string>("max_depth"));
  EXPECT_EQ(one->file_count, 1);

  auto two = trace(g, "a.py::entry", 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->path, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(two->depth, 2);
  // The limit is reached here too, but b calls nothing, so nothing was left out.
  EXPECT_FALSE(two->truncated);
  EXPECT_EQ(two->file_count, 2);
  EXPECT_EQ(two->node_count, 3);
  EXPECT_EQ(two->kind, "reachable_set");
  // Zero and negative depths do not stop at the entry: they reach the same members as depth 2.
  for (int64_t d : {0, -5}) EXPECT_EQ(trace(g, "a.py::entry", d)->path, two->path);
  // An entry that reaches no other node gives no flow at all, rather than a flow of one.
  EXPECT_FALSE(trace(g, "b.py::b", 15));  // reaches nothing
}

TEST_F(FlowTrace, NodeBoundStopsAt512) {
  node("Function", "entry", "a.py", "", "NULL");
  // Puts a carriage return inside the name; the flow's name at the end of the test must come out
  // without it.
  exec("UPDATE nodes SET name = 'en' || char(13) || 'try' WHERE id = 1");
  std::string sql;
  // Callee c0 gets id 2, c1 id 3 and so on, and each call has its own line, so line order and id
  // order agree.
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
  // The entry fills position 0 and callee number k position k, with id k + 1; the last place, 511,
  // therefore holds id 512.
  EXPECT_EQ(f->path[511], 512);  // the 511th callee in list order
  EXPECT_TRUE(f->truncated);
  EXPECT_EQ(f->truncation_reason, std::optional<std::string>("max_nodes"));
  // The bound is met while the entry's own callees are still being taken, and the depth stays 0
  // although members one call away are in the path.
  EXPECT_EQ(f->depth, 0);
  EXPECT_EQ(f->name, "entry");
}

TEST_F(FlowTrace, CriticalityTerms) {
  node("Function", "solo", "a.py");
  node("Function", "other", "b.py");
  // The one node here that counts as security related, by its name.
  node("Function", "validate_input", "c.py");
  // The ext targets have no nodes, so these are the three calls that the first score counts.
  for (int i = 0; i < 3; ++i) edge("CALLS", "a.py::solo", "ext" + std::to_string(i), "a.py", i);
  edge("CALLS", "a.py::solo", "b.py::other", "a.py", 9);  // a stored node adds nothing
  FlowGraph g = graph();
  int64_t solo[] = {1};
  // one member, 3 unresolved calls: 0.2 * 3/5 + 0.15 (untested)
  EXPECT_DOUBLE_EQ(flow_criticality(g, solo, 0), 0.27);
  int64_t two[] = {2, 3};
  // two files 0.075, one of two security 0.125, untested 0.15, depth 3 0.03
  EXPECT_DOUBLE_EQ(flow_criticality(g, two, 3), 0.38);
  // An id without a node adds nothing; a path with no known member scores 0, whatever its depth,
  // just like an empty one.
  int64_t none[] = {99};
  EXPECT_EQ(flow_criticality(g, none, 5), 0.0);
  EXPECT_EQ(flow_criticality(g, {}, 5), 0.0);
  // Repeating both ids leaves the shares alone: still two files, and 2 of 4 security related is
  // still half. Depth adds 0.01 a level up to 0.1, so 12 gives 0.1 and not 0.12.
  int64_t many[] = {2, 3, 2, 3};
  EXPECT_DOUBLE_EQ(flow_criticality(g, many, 12), 0.075 + 0.125 + 0.15 + 0.1);
}

// entry calls mid and ext twice each, on alternating lines, and far once; mid calls back to entry.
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
  // Counted by call, not by name: ext is one name called on two lines.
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
  // The subgraph must tell ext, which is in no store row, from far, which is merely left out of
  // it. Counting far would make this 3 and raise the criticality above the whole graph's.
  EXPECT_EQ(sub->unstored_calls(*sub->node_by_qn("a.py::entry")), 2u);
  // Both graphs use the store's node ids, so one path serves for the two.
  int64_t path[] = {1, 2};
  EXPECT_DOUBLE_EQ(flow_criticality(*sub, path, 1), flow_criticality(whole, path, 1));
}

TEST_F(FlowTrace, CriticalityCountsTestsAndEveryFile) {
  // Six nodes of the same name, told apart only by their files.
  for (int i = 0; i < 6; ++i) node("Function", "f", "m" + std::to_string(i) + ".py");
  edge("TESTED_BY", "m0.py::f", "t.py::t");
  edge("TESTED_BY", "m1.py::f", "t.py::t");
  FlowGraph g = graph();
  // Five files beyond the first would give 5 * 0.075 = 0.375 at the rate of the two-file case, but
  // the term stops at 0.3. With 0.1 for the four untested members the score is 0.4.
  int64_t path[] = {1, 2, 3, 4, 5, 6};
  // five or more extra files: 0.3; 2 of 6 tested: 0.15 * 4/6
  EXPECT_DOUBLE_EQ(flow_criticality(g, path, 0), 0.4);
}

}  // namespace
}  // namespace holvek
