// Cross-artifact bridges: which edges are confirmed or low-confidence, what
// their records hold, and the look-up of low-confidence bridges at names.
#include "graph/impact/bridges.h"

#include <set>

#include "graph/query_fixture.h"

namespace holvek {
namespace {

// Checks how cross-artifact edges are sorted by confidence and what the records made from them
// contain. The first tests build edges in memory from one template, changing only the tier, the
// extra or the target, and pass them straight to the classifiers and record builders. The fixture
// tests insert rows into a store and also inspect the SQL that the look-up runs.
EdgeRow bridge(ConfidenceTier tier, JsonValue extra = JsonValue::object(), std::string target = "doc.md") {
  EdgeRow e;
  e.kind = "CROSS_ARTIFACT";
  e.source_qualified = "a.py::f";
  e.target_qualified = std::move(target);
  e.file_path = "a.py";
  e.line = 7;
  e.extra = std::move(extra);
  e.confidence_tier = tier;
  return e;
}

// These three texts together turn a Medium edge into a low-confidence one; changing any one of
// them is meant to break the match.
JsonValue code_span_claim() {
  return {{"relationship_role", "describes_symbol"},
          {"evidence_kind", "markdown_code_span"},
          {"evidence_source", "code_span"}};
}

TEST(Bridges, Classification) {
  struct Case {
    const char* what;
    EdgeRow edge;
    bool low;
    bool confirmed;
  };
  JsonValue almost = code_span_claim();
  almost["evidence_source"] = "other";
  // A Low edge of another kind shows that the kind is checked before the tier counts.
  EdgeRow calls = bridge(ConfidenceTier::Low);
  calls.kind = "CALLS";
  std::vector<Case> cases = {
      {"high", bridge(ConfidenceTier::High), false, true},
      {"extracted", bridge(ConfidenceTier::Extracted), false, true},
      {"exact", bridge(ConfidenceTier::Exact), false, true},
      {"low", bridge(ConfidenceTier::Low), true, false},
      {"medium code span", bridge(ConfidenceTier::Medium, code_span_claim()), true, false},
      {"medium, one text differs", bridge(ConfidenceTier::Medium, almost), false, false},
      {"medium plain", bridge(ConfidenceTier::Medium), false, false},
      {"unknown", bridge(ConfidenceTier::Unknown), false, false},
      {"high but unresolved", bridge(ConfidenceTier::High, JsonValue::object(), "<unresolved:x>"), true, false},
      {"extra not an object", bridge(ConfidenceTier::Low, JsonValue::array()), true, false},
      {"other kind", calls, false, false},
  };
  for (const Case& c : cases) {
    // The two answers are not opposites: a plain Medium edge and an Unknown one are neither
    // low-confidence nor confirmed.
    EXPECT_EQ(is_low_confidence_bridge(c.edge), c.low) << c.what;
    EXPECT_EQ(split_cross_artifact_edges(std::vector<EdgeRow>{c.edge}).size(), c.confirmed ? 1u : 0u) << c.what;
  }
}

TEST(Bridges, RecordKeysAndNulls) {
  // An empty bridge_kind and a non-text evidence_kind both become null in the record, but an empty
  // relationship_role stays an empty text.
  EdgeRow e = bridge(ConfidenceTier::High,
                     {{"bridge_kind", ""}, {"evidence_kind", 3}, {"evidence_source", "grep"}, {"relationship_role", ""}});
  e.confidence = 0.75;
  JsonValue r = bridge_record(e);
  EXPECT_EQ(r.dump(),
            R"({"bridge_kind":null,"claim_strength":"hard","confidence":0.75,"confidence_tier":"HIGH",)"
            R"("evidence_kind":null,"evidence_source":"grep","file_path":"a.py","kind":"CROSS_ARTIFACT","line":7,)"
            R"("relationship_role":"","source":"a.py::f","target":"doc.md"})");
  EXPECT_EQ(bridge_record(bridge(ConfidenceTier::Unknown))["claim_strength"], "caveat");

  JsonValue low = low_confidence_bridge_record(bridge(ConfidenceTier::Low, {{"bridge_kind", "opens"}}));
  EXPECT_EQ(low.dump(),
            R"({"bridge":{"bridge_kind":"opens","confidence_tier":"LOW","relationship_role":null,"source":"a.py::f",)"
            R"("target":"doc.md"},"claim_effect":"bridge is visible as a caveat only; do not treat the other side )"
            R"(as confirmed impact","reason_code":"low_confidence_cross_artifact_bridge","severity":"medium"})");
}

// The edges differ only in line, 7 and 9, and both stay; the look-up below, in contrast, reports a
// pair of ends once.
TEST(Bridges, ConfirmedDuplicatesAreKept) {
  EdgeRow a = bridge(ConfidenceTier::High);
  EdgeRow b = a;
  b.line = 9;
  EXPECT_EQ(split_cross_artifact_edges(std::vector<EdgeRow>{a, b}).size(), 2u);
}

class BridgeLookup : public testing::QueryStore {
 protected:
  // The tier is pasted in as raw SQL, so callers bring their own quotes or pass a bare NULL.
  void cross(const std::string& source, const std::string& target, const std::string& tier, int line = 1) {
    exec("INSERT INTO edges (kind, source_qualified, target_qualified, file_path, line, confidence_tier, "
         "updated_at) VALUES ('CROSS_ARTIFACT', '" + source + "', '" + target + "', 'f.py', " +
         std::to_string(line) + ", " + tier + ", 0)");
  }
};

TEST_F(BridgeLookup, EachPairOnceAcrossChunks) {
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("n" + std::to_string(i));
  cross("n0", "n499", "'LOW'");            // both ends listed, in two chunks
  cross("n0", "n499", "'LOW'", 2);         // same pair, another line
  cross("n1", "outside", "'HIGH'");        // trusted: not low-confidence
  cross("outside", "n2", "NULL");          // NULL tier reads as EXTRACTED
  cross("n3", "<unresolved:x>", "'HIGH'");  // unresolved target
  edge("CALLS", "n4", "n5");
  // Recording starts after the inserts, so that only the look-up's own statements are counted.
  record_statements();
  auto found = cross_artifact_edges_for_impact(conn, names);
  ASSERT_TRUE(found.has_value()) << found.error().message();
  // Two remain: n0 to n499, found from both chunks and on two lines but reported once, and n3 with
  // its unresolved target.
  ASSERT_EQ(found->size(), 2u);
  std::set<std::string> targets;
  for (const JsonValue& r : *found) targets.insert(r["bridge"]["target"].get<std::string>());
  EXPECT_EQ(targets, (std::set<std::string>{"n499", "<unresolved:x>"}));
  // Each name is bound twice, once for the source and once for the target. 500 names split into
  // 450 and 50, which gives 900 and 100 placeholders.
  EXPECT_EQ(placeholder_counts("kind = 'CROSS_ARTIFACT'"), (std::vector<size_t>{900, 100}));

  // Cleared so that the next check can show that an empty name list runs no SQL at all.
  statements.clear();
  EXPECT_TRUE(cross_artifact_edges_for_impact(conn, {})->empty());
  EXPECT_TRUE(statements.empty());
}

}  // namespace
}  // namespace holvek
