// Impact radius: depths, the cut to max_nodes, the bridges the walk follows,
// the edges among the result, the seed table left behind, and the same
// answer from the cached edge index as from the database.
#include "graph/impact/impact_radius.h"

#include <algorithm>
#include <set>

#include "core/json_writer.h"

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

// Every field, in order, as text.
std::string fingerprint(const ImpactRadius& r) {
  std::string out;
  for (const NodeRow& n : r.changed_nodes) out += "changed " + std::to_string(n.id) + " " + n.qualified_name + "\n";
  for (const NodeRow& n : r.impacted_nodes) out += "impacted " + std::to_string(n.id) + " " + n.qualified_name + "\n";
  for (const std::string& f : r.impacted_files) out += "file " + f + "\n";
  for (const EdgeRow& e : r.edges)
    out += "edge " + std::to_string(e.id) + " " + e.kind + " " + e.source_qualified + " " + e.target_qualified + "\n";
  for (const JsonValue& b : r.bridge_transitions) out += "bridge " + write_json(b) + "\n";
  for (const JsonValue& b : r.low_confidence_bridges) out += "low " + write_json(b) + "\n";
  out += "total " + std::to_string(r.total_impacted) + (r.truncated ? " truncated" : "") + "\n";
  return out;
}

// More seeds than one IN-list chunk holds, edge ids that do not follow the
// names, repeated edges, bare names and bridges of every kind, some touching
// seeds of two chunks.
TEST_F(Impact, CachedIndexGivesTheDatabaseAnswer) {
  exec("BEGIN");
  node("File", "big.py", "big.py");
  for (int i = 0; i < 1000; ++i) node("Function", "f" + std::to_string(i), "big.py");
  for (int k = 0; k < 10; ++k)
    for (int j = 0; j < 30; ++j) node("Function", "g" + std::to_string(j), "o" + std::to_string(k) + ".py");
  auto f = [](int i) { return "big.py::f" + std::to_string(i % 1000); };
  auto g = [](int k, int j) { return "o" + std::to_string(k % 10) + ".py::g" + std::to_string(j % 30); };
  for (int n = 0; n < 1000; ++n) {
    int i = (n * 613) % 1000;
    edge("CALLS", f(i), f(i * 37 + 11));
    edge("CALLS", f(i), g(i, i));
    edge("CONTAINS", "big.py", f(i));
    if (i % 7 == 0) edge("CALLS", f(i), "helper" + std::to_string(i % 5));
    if (i % 3 == 0) edge("CALLS", g(i, i), g(i + 1, i + 1));
  }
  edge("CALLS", f(1), f(2));  // a repeated edge
  auto bridge = [&](const std::string& source, const std::string& target, const std::string& tier,
                    const std::string& extra = "{}") {
    exec("INSERT INTO edges (kind, source_qualified, target_qualified, file_path, line, extra, confidence_tier, "
         "updated_at) VALUES ('CROSS_ARTIFACT', '" + source + "', '" + target + "', 'x', 1, '" + extra + "', '" +
         tier + "', 0)");
  };
  bridge(f(5), "doc.md", "LOW");
  bridge(f(5), "doc.md", "LOW");  // the same ends again
  bridge(f(600), "doc.md", "LOW");
  bridge(f(1), f(999), "LOW");
  bridge(f(700), "<unresolved:x>", "HIGH");
  bridge("README.md::s", f(800), "MEDIUM",
         R"({"relationship_role":"describes_symbol","evidence_kind":"markdown_code_span","evidence_source":"code_span"})");
  bridge(f(900), g(1, 1), "HIGH");
  exec("COMMIT");

  WalkCache cache;
  const std::vector<std::string> files = {"big.py", "o3.py", "big.py"};
  for (int64_t depth : {0, 1, 2, 10})
    for (int64_t max_nodes : {0, 7, 100000}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + " max_nodes " + std::to_string(max_nodes));
      auto stored = impact_radius(conn, files, depth, max_nodes);
      auto cached = impact_radius(conn, files, depth, max_nodes, &cache);
      ASSERT_TRUE(stored.has_value() && cached.has_value());
      EXPECT_EQ(fingerprint(*cached), fingerprint(*stored));
    }
  auto r = run(files, 1);
  EXPECT_EQ(r.changed_nodes.size(), 1031u);
  // f5 and f600 -> doc.md (the repeat once), f1 -> f999 (met in two chunks,
  // listed once), the unresolved target and the Markdown code-span claim.
  EXPECT_EQ(r.low_confidence_bridges.size(), 5u);
  EXPECT_EQ(r.bridge_transitions.size(), 1u);
}

}  // namespace
}  // namespace holvek
