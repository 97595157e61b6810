// bridges.cpp: classification and records of cross-artifact bridges.
#include "graph/impact/bridges.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "graph/in_list.h"

namespace holvek {

namespace {

// Sorts CROSS_ARTIFACT edges into confirmed bridges and low-confidence ones and builds a JSON
// record for each. is_low_confidence_bridge is the base rule, and is_confirmed_bridge also asks
// for a trusted tier. For impact results, cross_artifact_edges_for_impact reads the edges that
// touch the given names in chunks and passes them all to low_confidence_bridge_records, which
// filters them and drops repeated pairs of ends.
constexpr std::string_view kCrossArtifact = "CROSS_ARTIFACT";
constexpr std::string_view kUnresolvedPrefix = "<unresolved:";

// "+kind" keeps the lookup on the source and target indexes; rows come in
// id order, as from the kind index.
constexpr std::string_view kBridgesTouchingHeadSql =
    "SELECT * FROM edges WHERE +kind = 'CROSS_ARTIFACT' AND (source_qualified IN (";

// The standard library has no hash for pairs. The shifts and the constant mix the two halves
// unevenly, so that (a, b) and (b, a) normally hash apart, which a plain XOR would not do.
struct PairHash {
  size_t operator()(const std::pair<std::string, std::string>& p) const {
    size_t a = std::hash<std::string>()(p.first);
    return a ^ (std::hash<std::string>()(p.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

bool has_unresolved_target(const EdgeRow& edge) { return edge.target_qualified.starts_with(kUnresolvedPrefix); }

// The string stored under `key` when `extra` is an object, else nullptr.
const std::string* extra_text(const EdgeRow& edge, const char* key) {
  if (!edge.extra.is_object()) return nullptr;
  auto it = edge.extra.find(key);
  if (it == edge.extra.end() || !it->is_string()) return nullptr;
  // Points into edge.extra, so it is valid only while the edge lives and its extra stays
  // unchanged.
  return &it->get_ref<const std::string&>();
}

bool extra_text_is(const EdgeRow& edge, const char* key, std::string_view want) {
  const std::string* v = extra_text(edge, key);
  return v && *v == want;
}

// The text value, or null; empty texts read as null unless `keep_empty`.
JsonValue extra_text_or_null(const EdgeRow& edge, const char* key, bool keep_empty) {
  const std::string* v = extra_text(edge, key);
  if (!v || (v->empty() && !keep_empty)) return nullptr;
  return *v;
}

// Not the plain opposite of is_low_confidence_bridge: an edge of another kind is neither, and so
// is a bridge that tier_is_trusted turns down although no low-confidence rule names it.
bool is_confirmed_bridge(const EdgeRow& edge) {
  return edge.kind == kCrossArtifact && !has_unresolved_target(edge) && !is_low_confidence_bridge(edge) &&
         tier_is_trusted(edge.confidence_tier);
}

}  // namespace

bool is_low_confidence_bridge(const EdgeRow& edge) {
  if (edge.kind != kCrossArtifact) return false;
  // Decides before the tier is looked at: an unresolved target makes the bridge low-confidence at
  // any tier.
  if (has_unresolved_target(edge)) return true;
  // All three texts must match. A Medium edge with the right role and evidence_kind but no
  // evidence_source goes on to the last line and returns false, since its tier is not Low.
  if (edge.confidence_tier == ConfidenceTier::Medium && extra_text_is(edge, "relationship_role", "describes_symbol") &&
      extra_text_is(edge, "evidence_kind", "markdown_code_span") && extra_text_is(edge, "evidence_source", "code_span"))
    return true;
  return edge.confidence_tier == ConfidenceTier::Low;
}

JsonValue bridge_record(const EdgeRow& edge) {
  JsonValue r = JsonValue::object();
  r["bridge_kind"] = extra_text_or_null(edge, "bridge_kind", false);
  r["claim_strength"] = is_confirmed_bridge(edge) ? "hard" : "caveat";
  r["confidence"] = std::isfinite(edge.confidence) ? JsonValue(edge.confidence) : JsonValue(nullptr);
  r["confidence_tier"] = tier_name(edge.confidence_tier);
  r["evidence_kind"] = extra_text_or_null(edge, "evidence_kind", false);
  r["evidence_source"] = extra_text_or_null(edge, "evidence_source", false);
  r["file_path"] = edge.file_path;
  // Written as a constant instead of edge.kind; the callers here first pass each edge through a
  // classifier that requires this kind.
  r["kind"] = std::string(kCrossArtifact);
  r["line"] = edge.line;
  // Keeps an empty role as "", so it stays distinct from a missing one; the other texts turn both
  // into null.
  r["relationship_role"] = extra_text_or_null(edge, "relationship_role", true);
  r["source"] = edge.source_qualified;
  r["target"] = edge.target_qualified;
  return r;
}

JsonValue low_confidence_bridge_record(const EdgeRow& edge) {
  // Copied out of the full record, so both record forms show the same values for the shared keys.
  JsonValue full = bridge_record(edge);
  JsonValue bridge = JsonValue::object();
  for (const char* key : {"bridge_kind", "confidence_tier", "relationship_role", "source", "target"})
    bridge[key] = full[key];
  JsonValue r = JsonValue::object();
  r["bridge"] = std::move(bridge);
  r["claim_effect"] = "bridge is visible as a caveat only; do not treat the other side as confirmed impact";
  r["reason_code"] = "low_confidence_cross_artifact_bridge";
  r["severity"] = "medium";
  return r;
}

std::vector<JsonValue> split_cross_artifact_edges(std::span<const EdgeRow> edges) {
  std::vector<JsonValue> out;
  for (const EdgeRow& e : edges)
    if (is_confirmed_bridge(e)) out.push_back(bridge_record(e));
  return out;
}

std::vector<JsonValue> low_confidence_bridge_records(std::span<const EdgeRow> edges) {
  std::vector<JsonValue> out;
  std::unordered_set<std::pair<std::string, std::string>, PairHash> seen;
  for (const EdgeRow& e : edges) {
    if (!is_low_confidence_bridge(e)) continue;
    // The first edge of a pair wins, even when a later one has another role or tier. Direction
    // counts: A to B and B to A give two records.
    if (seen.emplace(e.source_qualified, e.target_qualified).second) out.push_back(low_confidence_bridge_record(e));
  }
  return out;
}

Result<std::vector<JsonValue>> cross_artifact_edges_for_impact(sql::Connection& conn,
                                                               std::span<const std::string> names) {
  std::vector<EdgeRow> touching;
  HV_TRY(for_each_chunk(names, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    // The same placeholder list stands in both IN clauses, so the names are bound twice: 3 names
    // fill parameters 1 to 3 for the sources and 4 to 6 for the targets. The count given to
    // prepare_counted must stay twice the chunk size.
    std::string p = placeholder_list(chunk.size());
    std::string sql = std::string(kBridgesTouchingHeadSql) + p + ") OR target_qualified IN (" + p + ")) ORDER BY id";
    HV_ASSIGN(sql::Statement stmt, prepare_counted(conn, sql, 2 * chunk.size()));
    HV_TRY(bind_list(stmt, 1, chunk));
    HV_TRY(bind_list(stmt, static_cast<int>(chunk.size()) + 1, chunk));
    HV_ASSIGN(std::vector<EdgeRow> rows, collect_edge_rows(stmt));
    for (EdgeRow& e : rows) touching.push_back(std::move(e));
    return {};
  }));
  // Runs once over all chunks, because an edge whose source is in one chunk and whose target is in
  // another is read twice; filtering per chunk would report it twice.
  return low_confidence_bridge_records(touching);
}

}  // namespace holvek
