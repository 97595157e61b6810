// The full rebuild, the incremental re-trace (which must agree with a
// rebuild), affected flows and the criticality refresh.
#include "graph/flows/flows.h"

#include <map>

#include "../query_fixture.h"
#include "graph/flows/flow_graph.h"
#include "graph/flows/flow_json.h"

namespace holvek {
namespace {

using testing::QueryStore;

class FlowRoads : public QueryStore {
 protected:
  // Three files: app.py's main calls svc.py, which calls db.py; a second
  // entry point in cli.py calls only db.py; util.py is called by nobody.
  void small_repo() {
    node("Function", "main", "app.py");
    node("Function", "serve", "svc.py");
    node("Function", "query_rows", "db.py");
    node("Function", "connect", "db.py");
    node("Function", "run", "cli.py");
    node("Function", "lonely", "util.py");
    node("Function", "test_serve", "tests/test_svc.py");
    edge("CALLS", "app.py::main", "svc.py::serve", "app.py", 1);
    edge("CALLS", "svc.py::serve", "db.py::query_rows", "svc.py", 2);
    edge("CALLS", "db.py::query_rows", "db.py::connect", "db.py", 3);
    edge("CALLS", "db.py::query_rows", "sqlite3.connect", "db.py", 4);
    edge("CALLS", "cli.py::run", "db.py::connect", "cli.py", 5);
    edge("TESTED_BY", "svc.py::serve", "tests/test_svc.py::test_serve", "tests/test_svc.py", 6);
    edge("CALLS", "tests/test_svc.py::test_serve", "svc.py::serve", "tests/test_svc.py", 7);
  }

  // entry name -> (member names, criticality), independent of flow ids.
  std::map<std::string, std::pair<std::vector<std::string>, double>> flow_set() {
    std::map<std::string, std::pair<std::vector<std::string>, double>> out;
    auto stmt = conn.prepare(
        "SELECT n.qualified_name, f.path_json, f.criticality, f.depth, f.truncated FROM flows f "
        "JOIN nodes n ON n.id = f.entry_point_id");
    EXPECT_TRUE(stmt.has_value());
    while (*stmt->step()) {
      std::vector<std::string> members;
      for (int64_t id : JsonValue::parse(std::string(stmt->raw_text(1)))) {
        auto q = conn.prepare("SELECT qualified_name FROM nodes WHERE id = " + std::to_string(id));
        EXPECT_TRUE(*q->step());
        members.emplace_back(q->raw_text(0));
      }
      out[std::string(stmt->raw_text(0))] = {members, stmt->raw_double(2)};
    }
    return out;
  }

  int64_t count(const std::string& sql) {
    auto stmt = conn.prepare(sql);
    EXPECT_TRUE(stmt.has_value());
    EXPECT_TRUE(*stmt->step());
    return stmt->raw_int(0);
  }
};

TEST_F(FlowRoads, RebuildStoresMostCriticalFirst) {
  small_repo();
  auto r = rebuild_flows(conn, 15, false);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r, "{\"count\":2}");
  auto flows = flow_set();
  ASSERT_EQ(flows.size(), 2u);
  EXPECT_EQ(flows["app.py::main"].first,
            (std::vector<std::string>{"app.py::main", "svc.py::serve", "db.py::query_rows", "db.py::connect"}));
  EXPECT_EQ(flows["cli.py::run"].first, (std::vector<std::string>{"cli.py::run", "db.py::connect"}));
  // ids grow with falling criticality
  EXPECT_EQ(count("SELECT COUNT(*) FROM flows a JOIN flows b ON a.id < b.id WHERE a.criticality < b.criticality"), 0);
  EXPECT_EQ(count("SELECT file_count FROM flows f JOIN nodes n ON n.id = f.entry_point_id WHERE n.name = 'main'"), 3);

  ASSERT_EQ(*rebuild_flows(conn, 15, true), "{\"count\":3}");  // the test now starts a flow
  ASSERT_EQ(*rebuild_flows(conn, 1, false), "{\"count\":2}");
  EXPECT_EQ(flow_set()["app.py::main"].first.size(), 2u);
}

TEST_F(FlowRoads, RebuildIsTheSameOnAnyNumberOfWorkers) {
  // Many entry points of equal criticality, so that their stored order
  // (the flow ids) shows the order in which they were taken back.
  for (int i = 0; i < 24; ++i) {
    std::string file = "m" + std::to_string(i % 5) + ".py";
    node("Function", "entry" + std::to_string(i), file);
    node("Function", "step" + std::to_string(i), "lib.py");
    edge("CALLS", file + "::entry" + std::to_string(i), "lib.py::step" + std::to_string(i), file, i);
    edge("CALLS", "lib.py::step" + std::to_string(i), "lib.py::step" + std::to_string((i + 1) % 24), "lib.py", i);
  }
  auto rows = [&] {
    auto stmt = conn.prepare(
        "SELECT n.qualified_name, f.path_json, f.criticality FROM flows f JOIN nodes n ON n.id = f.entry_point_id "
        "ORDER BY f.id");
    EXPECT_TRUE(stmt.has_value());
    std::vector<std::string> out;
    while (*stmt->step())
      out.push_back(std::string(stmt->raw_text(0)) + " " + std::string(stmt->raw_text(1)) + " " +
                    std::to_string(stmt->raw_double(2)));
    return out;
  };
  ASSERT_EQ(*rebuild_flows(conn, 15, false, 1), "{\"count\":24}");
  const std::vector<std::string> one = rows();
  ASSERT_EQ(one.size(), 24u);
  for (size_t workers : {size_t{2}, size_t{5}}) {
    ASSERT_TRUE(rebuild_flows(conn, 15, false, workers).has_value());
    EXPECT_EQ(rows(), one) << workers;
  }
}

TEST_F(FlowRoads, IncrementalAfterUnchangedFileEqualsRebuild) {
  small_repo();
  ASSERT_TRUE(rebuild_flows(conn, 15, false).has_value());
  auto full = flow_set();
  for (const char* file : {"db.py", "svc.py", "app.py", "util.py", "gone.py"}) {
    std::vector<std::string> changed{file};
    auto n = incremental_trace_flows(conn, changed, 15);
    ASSERT_TRUE(n.has_value()) << n.error().message();
    EXPECT_EQ(flow_set(), full) << file;
  }
  // On a graph too large for a subgraph (the upstream set of db.py is more
  // than half of the nodes), the whole graph gives the same answer.
  std::vector<std::string> changed{"db.py", "svc.py", "app.py", "cli.py"};
  ASSERT_TRUE(incremental_trace_flows(conn, changed, 15).has_value());
  EXPECT_EQ(flow_set(), full);
}

// More callers of a changed file than one statement's list of names would
// hold: each of their flows is replaced once, as a rebuild has them.
TEST_F(FlowRoads, IncrementalReplacesTheFlowsOfManyCallers) {
  node("Function", "step", "lib.py");
  node("Function", "leaf", "lib.py");
  edge("CALLS", "lib.py::step", "lib.py::leaf", "lib.py", 1);
  for (int i = 0; i < 600; ++i) {
    std::string file = "v" + std::to_string(i % 40) + ".py";
    std::string name = "view" + std::to_string(i);
    node("Function", name, file);
    edge("CALLS", file + "::" + name, "lib.py::step", file, i);
  }
  ASSERT_EQ(*rebuild_flows(conn, 15, false), "{\"count\":600}");
  // lib.py is stored again: step now calls one more function.
  exec("DELETE FROM nodes WHERE file_path = 'lib.py'; DELETE FROM edges WHERE file_path = 'lib.py';");
  node("Function", "step", "lib.py");
  node("Function", "leaf", "lib.py");
  node("Function", "extra", "lib.py");
  edge("CALLS", "lib.py::step", "lib.py::leaf", "lib.py", 1);
  edge("CALLS", "lib.py::step", "lib.py::extra", "lib.py", 2);
  auto n = incremental_trace_flows(conn, std::vector<std::string>{"lib.py"}, 15);
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_EQ(*n, 600);
  EXPECT_EQ(count("SELECT COUNT(*) FROM flows"), 600);
  auto retraced = flow_set();
  EXPECT_EQ(retraced["v7.py::view7"].first,
            (std::vector<std::string>{"v7.py::view7", "lib.py::step", "lib.py::leaf", "lib.py::extra"}));
  ASSERT_TRUE(rebuild_flows(conn, 15, false).has_value());
  EXPECT_EQ(retraced, flow_set());
}

TEST_F(FlowRoads, IncrementalFollowsAChangedFile) {
  small_repo();
  ASSERT_TRUE(rebuild_flows(conn, 15, false).has_value());
  int64_t cli_flow = count("SELECT f.id FROM flows f JOIN nodes n ON n.id = f.entry_point_id WHERE n.name = 'run'");

  // svc.py is re-stored: serve now also calls a new function of svc.py,
  // and a new uncalled function appears there.
  exec("DELETE FROM nodes WHERE file_path = 'svc.py'; DELETE FROM edges WHERE file_path = 'svc.py';");
  node("Function", "serve", "svc.py");
  node("Function", "audit", "svc.py");
  node("Function", "fresh_start", "svc.py");
  edge("CALLS", "svc.py::serve", "db.py::query_rows", "svc.py", 2);
  edge("CALLS", "svc.py::serve", "svc.py::audit", "svc.py", 3);
  edge("CALLS", "svc.py::fresh_start", "svc.py::audit", "svc.py", 4);
  std::vector<std::string> changed{"svc.py"};
  auto n = incremental_trace_flows(conn, changed, 15);
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_EQ(*n, 2);  // main (upstream) and fresh_start (new)
  auto flows = flow_set();
  EXPECT_EQ(flows["app.py::main"].first.size(), 5u);
  EXPECT_TRUE(flows.contains("svc.py::fresh_start"));
  // The unrelated flow keeps its row.
  EXPECT_EQ(count("SELECT f.id FROM flows f JOIN nodes n ON n.id = f.entry_point_id WHERE n.name = 'run'"), cli_flow);

  auto incremental = flow_set();
  ASSERT_TRUE(rebuild_flows(conn, 15, false).has_value());
  EXPECT_EQ(flow_set(), incremental);
}

TEST_F(FlowRoads, IncrementalFollowsCallersGainedAndLostInOtherFiles) {
  // run in a.py calls g in b.py, g calls h; other in c.py calls nothing.
  node("Function", "run", "a.py");
  node("Function", "g", "b.py");
  node("Function", "h", "b.py");
  node("Function", "other", "c.py");
  edge("CALLS", "a.py::run", "b.py::g", "a.py", 1);
  edge("CALLS", "b.py::g", "b.py::h", "b.py", 2);
  ASSERT_TRUE(rebuild_flows(conn, 15, false).has_value());
  // Each step re-stores one file (its nodes get new ids), re-traces on
  // three workers and must end where a rebuild ends.
  struct Step {
    const char* file;
    std::vector<std::pair<std::string, std::string>> calls;
    const char* bridge_tier;  // a CROSS_ARTIFACT edge into b.py::g, or none
    std::vector<std::string> entries;
  };
  const Step steps[] = {
      {"a.py", {}, nullptr, {"b.py::g"}},                                  // g loses its only caller
      {"c.py", {{"c.py::other", "b.py::g"}}, nullptr, {"c.py::other"}},  // g gains one
      {"c.py", {}, "LOW", {"b.py::g"}},                                    // an untrusted bridge is no call
      {"c.py", {}, "HIGH", {"c.py::other"}},                               // a trusted one is
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.file);
    std::string file = step.file;
    std::string name = file == "a.py" ? "run" : "other";
    exec("DELETE FROM nodes WHERE file_path = '" + file + "'; DELETE FROM edges WHERE file_path = '" + file + "';");
    node("Function", name, file);
    for (const auto& [source, target] : step.calls) edge("CALLS", source, target, file, 3);
    if (step.bridge_tier)
      exec("INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, "
           "confidence_tier, updated_at) VALUES ('CROSS_ARTIFACT', 'c.py::other', 'b.py::g', 'g', 'c.py', 4, '" +
           std::string(step.bridge_tier) + "', 0)");
    std::vector<std::string> changed{file};
    auto n = incremental_trace_flows(conn, changed, 15, 3);
    ASSERT_TRUE(n.has_value()) << n.error().message();
    auto incremental = flow_set();
    std::vector<std::string> entries;
    for (const auto& [entry, flow] : incremental) entries.push_back(entry);
    EXPECT_EQ(entries, step.entries);
    ASSERT_TRUE(rebuild_flows(conn, 15, false).has_value());
    EXPECT_EQ(flow_set(), incremental);
  }
}

TEST_F(FlowRoads, CalleeFileChangeKeepsCallerFlows) {
  small_repo();
  ASSERT_TRUE(rebuild_flows(conn, 15, false).has_value());
  // db.py re-stored with new node ids: the stored paths name deleted ids.
  exec("DELETE FROM nodes WHERE file_path = 'db.py'; DELETE FROM edges WHERE file_path = 'db.py';");
  node("Function", "query_rows", "db.py");
  node("Function", "connect", "db.py");
  edge("CALLS", "db.py::query_rows", "db.py::connect", "db.py", 3);
  std::vector<std::string> changed{"db.py"};
  ASSERT_TRUE(incremental_trace_flows(conn, changed, 15).has_value());
  auto incremental = flow_set();
  EXPECT_EQ(incremental.size(), 2u);
  ASSERT_TRUE(rebuild_flows(conn, 15, false).has_value());
  EXPECT_EQ(flow_set(), incremental);
}

TEST_F(FlowRoads, AffectedFlowsByEveryRule) {
  small_repo();
  ASSERT_TRUE(rebuild_flows(conn, 15, false).has_value());
  auto ids = [&](std::vector<std::string> files) {
    auto r = affected_flow_ids(conn, files);
    EXPECT_TRUE(r.has_value());
    return r.value_or(std::vector<int64_t>{});
  };
  int64_t main_flow = count("SELECT f.id FROM flows f JOIN nodes n ON n.id = f.entry_point_id WHERE n.name='main'");
  int64_t run_flow = count("SELECT f.id FROM flows f JOIN nodes n ON n.id = f.entry_point_id WHERE n.name='run'");
  EXPECT_EQ(ids({"svc.py"}), (std::vector<int64_t>{main_flow}));
  auto both = std::vector<int64_t>{std::min(main_flow, run_flow), std::max(main_flow, run_flow)};
  EXPECT_EQ(ids({"db.py"}), both);
  EXPECT_TRUE(ids({"util.py"}).empty());
  set_root("/repo");
  EXPECT_EQ(ids({"/repo/svc.py"}), (std::vector<int64_t>{main_flow}));  // absolute spellings too

  // Entry point gone: a node of a changed file with the flow's name.
  exec("DELETE FROM nodes WHERE qualified_name = 'cli.py::run'");
  node("Function", "run", "moved.py");
  EXPECT_EQ(ids({"moved.py"}), (std::vector<int64_t>{run_flow}));
  EXPECT_TRUE(ids({"util.py"}).empty());

  // Many changed files bind as one JSON array, beyond the parameter limit.
  std::vector<std::string> many;
  for (int i = 0; i < 40000; ++i) many.push_back("x" + std::to_string(i) + ".py");
  many.push_back("svc.py");
  EXPECT_EQ(ids(many), (std::vector<int64_t>{main_flow}));

  auto objects = get_affected_flows_json(conn, std::vector<std::string>{"db.py"});
  ASSERT_TRUE(objects.has_value());
  ASSERT_EQ(objects->size(), 2u);  // run's entry node is gone; its member connect is in db.py
  auto deleted = delete_affected_flows(conn, std::vector<std::string>{"svc.py"});
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(*deleted, (std::vector<int64_t>{1}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM flows WHERE id = " + std::to_string(main_flow)), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM flow_memberships WHERE flow_id = " + std::to_string(main_flow)), 0);
}

TEST_F(FlowRoads, CriticalityRefreshAndUpdates) {
  small_repo();
  ASSERT_TRUE(rebuild_flows(conn, 15, false).has_value());
  exec("UPDATE flows SET criticality = criticality + 2e-9");
  auto g = build_flow_graph(conn);
  ASSERT_TRUE(g.has_value());
  std::unordered_set<int64_t> ids{1, 2, 77};
  auto n = refresh_flow_criticalities(conn, *g, ids);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 2);
  exec("UPDATE flows SET criticality = criticality + 1e-10");
  EXPECT_EQ(*refresh_flow_criticalities(conn, *g, ids), 0);
  exec("UPDATE flows SET path_json = 'not json' WHERE id = 1");
  EXPECT_EQ(*refresh_flow_criticalities(conn, *g, ids), 1);
  EXPECT_EQ(count("SELECT criticality = 0.0 FROM flows WHERE id = 1"), 1);

  EXPECT_EQ(*update_flow_criticalities(conn, "[[2, 0.1], [2, 1]]"), 2);
  EXPECT_EQ(count("SELECT criticality = 1.0 FROM flows WHERE id = 2"), 1);
  for (const char* bad : {"[[7]]", "[[7, 0.5, 1]]", "[[\"7\", 0.5]]", "[[7.0, 0.5]]", "{}", "[[7, 0.5]] x"}) {
    auto r = update_flow_criticalities(conn, bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().message().starts_with("json error: ")) << r.error().message();
  }
}

}  // namespace
}  // namespace holvek
