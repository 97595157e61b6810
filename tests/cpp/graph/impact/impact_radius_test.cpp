// Impact radius: depths, the cut to max_nodes, the bridges the walk follows,
// the edges among the result and the seed table left behind.
#include "graph/impact/impact_radius.h"

#include <algorithm>
#include <set>

#include "graph/query_fixture.h"

namespace holvek {
namespace {

class Impact : public testing::QueryStore {
 protected:
  // a.py::f -> b.py::g -> c.py::k; b.py::h and c.py::k both call the bare
  // name "helper"; every file contains its functions.
  void chain() {
    for (const char* f : {"a.py", "b.py", "c.py"}) node("File", f, f);
    node("Function", "f", "a.py");
    node("Function", "g", "b.py");
    node("Function", "h", "b.py");
    node("Function", "k", "c.py");
    edge("CONTAINS", "a.py", "a.py::f");
    edge("CONTAINS", "b.py", "b.py::g");
    edge("CONTAINS", "b.py", "b.py::h");
    edge("CONTAINS", "c.py", "c.py::k");
    edge("CALLS", "a.py::f", "b.py::g");
    edge("CALLS", "b.py::g", "c.py::k");
    edge("CALLS", "b.py::h", "helper");
    edge("CALLS", "c.py::k", "helper");
  }

  ImpactRadius run(std::vector<std::string> files, int64_t depth, int64_t max_nodes = 500) {
    auto r = impact_radius(conn, files, depth, max_nodes);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? std::move(*r) : ImpactRadius{};
  }

  static std::vector<std::string> names(const std::vector<NodeRow>& nodes) {
    std::vector<std::string> out;
    for (const NodeRow& n : nodes) out.push_back(n.qualified_name);
    return out;
  }

  static std::set<std::string> edge_set(const std::vector<EdgeRow>& edges) {
    std::set<std::string> out;
    for (const EdgeRow& e : edges) out.insert(e.kind + " " + e.source_qualified + " " + e.target_qualified);
    return out;
  }

  std::set<std::string> seed_table() {
    auto stmt = conn.prepare("SELECT qn FROM _impact_seeds");
    EXPECT_TRUE(stmt.has_value());
    auto rows = collect_text_rows(*stmt);
    return {rows->begin(), rows->end()};
  }
};

TEST_F(Impact, DepthsAndCuts) {
  chain();
  struct Case {
    int64_t depth;
    int64_t max_nodes;
    std::vector<std::string> impacted;
    int64_t total;
    bool truncated;
  };
  std::vector<Case> cases = {
      {0, 500, {}, 0, false},
      {0, 0, {}, 0, false},
      {1, 500, {"b.py::g"}, 1, false},
      {2, 500, {"b.py::g", "b.py", "c.py::k"}, 3, false},
      // Depth 3 reaches "helper", a bare name: counted, but no node.
      {3, 500, {"b.py::g", "b.py", "c.py::k", "b.py::h", "c.py"}, 6, false},
      {3, 6, {"b.py::g", "b.py", "c.py::k", "b.py::h", "c.py"}, 6, false},
      {3, 5, {"b.py::g", "b.py", "c.py::k", "b.py::h", "c.py"}, 6, true},  // drops "helper", last in order
      {3, 4, {"b.py::g", "b.py", "c.py::k", "b.py::h"}, 6, true},
      {3, 0, {}, 6, true},
      {1000000, 500, {"b.py::g", "b.py", "c.py::k", "b.py::h", "c.py"}, 6, false},
      {-3, 500, {}, 0, false},
  };
  for (const Case& c : cases) {
    ImpactRadius r = run({"a.py"}, c.depth, c.max_nodes);
    SCOPED_TRACE("depth " + std::to_string(c.depth) + " max_nodes " + std::to_string(c.max_nodes));
    EXPECT_EQ(names(r.impacted_nodes), c.impacted);
    EXPECT_EQ(r.total_impacted, c.total);
    EXPECT_EQ(r.truncated, c.truncated);
    std::vector<std::string> changed = names(r.changed_nodes);
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"a.py", "a.py::f"}));
  }
}

TEST_F(Impact, FilesEdgesAndSeedTable) {
  chain();
  ImpactRadius r = run({"a.py", "a.py"}, 2);
  EXPECT_EQ(r.impacted_files, (std::vector<std::string>{"b.py", "c.py"}));
  EXPECT_EQ(edge_set(r.edges), (std::set<std::string>{"CONTAINS a.py a.py::f", "CALLS a.py::f b.py::g",
                                                       "CONTAINS b.py b.py::g", "CALLS b.py::g c.py::k"}));
  EXPECT_EQ(seed_table(), (std::set<std::string>{"a.py", "a.py::f", "b.py::g", "b.py", "c.py::k"}));

  // Depth 0: only the edges among the changed nodes.
  r = run({"a.py"}, 0);
  EXPECT_EQ(edge_set(r.edges), (std::set<std::string>{"CONTAINS a.py a.py::f"}));
  EXPECT_EQ(seed_table(), (std::set<std::string>{"a.py", "a.py::f"}));

  // No seeds: an empty result, and the table keeps the previous call's rows.
  for (std::vector<std::string> files : {std::vector<std::string>{}, std::vector<std::string>{"zzz.py"}}) {
    r = run(files, 2);
    EXPECT_TRUE(r.changed_nodes.empty() && r.impacted_nodes.empty() && r.edges.empty());
    EXPECT_EQ(r.total_impacted, 0);
  }
  EXPECT_EQ(seed_table(), (std::set<std::string>{"a.py", "a.py::f"}));
}

TEST_F(Impact, AbsolutePathUnderRootAndCycles) {
  set_root("/repo");
  node("Function", "f", "a.py");
  node("Function", "g", "b.py");
  edge("CALLS", "a.py::f", "b.py::g");
  edge("CALLS", "b.py::g", "a.py::f");
  ImpactRadius r = run({"/repo/a.py"}, 5);
  EXPECT_EQ(names(r.changed_nodes), (std::vector<std::string>{"a.py::f"}));
  EXPECT_EQ(names(r.impacted_nodes), (std::vector<std::string>{"b.py::g"}));
  EXPECT_EQ(r.total_impacted, 1);  // the seed reached again is not counted
}

TEST_F(Impact, BridgesTheWalkFollows) {
  node("Function", "s", "x.py");
  struct Case {
    const char* target;
    const char* tier;
    bool walked;
  };
  std::vector<Case> cases = {
      {"t_null", "NULL", true},        {"t_high_lower", "'high'", true}, {"t_exact", "'EXACT'", true},
      {"t_medium", "'MEDIUM'", false}, {"t_low", "'LOW'", false},       {"t_unknown", "'UNKNOWN'", false},
      {"t_empty", "''", false},        {"<unresolved:t>", "'HIGH'", false},
      {"<UNRESOLVED:u>", "'HIGH'", false},
  };
  for (const Case& c : cases) {
    node("Function", c.target, "y.py", c.target);
    exec(std::string("INSERT INTO edges (kind, source_qualified, target_qualified, file_path, line, "
                     "confidence_tier, updated_at) VALUES ('CROSS_ARTIFACT', 'x.py::s', '") +
         c.target + "', 'x.py', 1, " + c.tier + ", 0)");
  }
  // A MEDIUM bridge between two reached nodes is listed, not walked.
  exec("INSERT INTO edges (kind, source_qualified, target_qualified, file_path, line, confidence_tier, updated_at) "
       "VALUES ('CROSS_ARTIFACT', 't_null', 't_exact', 'y.py', 2, 'MEDIUM', 0)");
  ImpactRadius r = run({"x.py"}, 1);
  std::set<std::string> reached;
  for (const NodeRow& n : r.impacted_nodes) reached.insert(n.qualified_name);
  for (const Case& c : cases) EXPECT_EQ(reached.contains(c.target), c.walked) << c.target;
  EXPECT_TRUE(edge_set(r.edges).contains("CROSS_ARTIFACT t_null t_exact"));
  // Confirmed: the three walked bridges; the MEDIUM one is neither.
  EXPECT_EQ(r.bridge_transitions.size(), 3u);
  // Low-confidence bridges touching the seed: LOW and the unresolved one
  // (that test is case-sensitive, unlike the walk's).
  std::set<std::string> low;
  for (const JsonValue& b : r.low_confidence_bridges) low.insert(b["bridge"]["target"].get<std::string>());
  EXPECT_EQ(low, (std::set<std::string>{"t_low", "<unresolved:t>"}));
}

}  // namespace
}  // namespace holvek
