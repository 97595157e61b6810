// bare_names.cpp: bare-name call and inheritance resolution and the
// demotion of edges with unresolved endpoints.
#include "postproc/resolution/bare_names.h"

#include <algorithm>
#include <array>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "graph/batch_writer.h"
#include "graph/in_list.h"
#include "graph/rows.h"
#include "parser/text.h"

namespace holvek {

namespace {

constexpr const char* kCandidatesHead = "SELECT name, qualified_name FROM nodes WHERE kind IN (";

// The edges a pass decides again: bare targets, and targets an earlier run
// resolved (their extra keeps the bare name).
constexpr const char* kBareCalls =
    "SELECT id, source_qualified, target_qualified, file_path, extra FROM edges "
    "WHERE kind = 'CALLS' AND (target_qualified NOT LIKE '%::%' OR extra LIKE '%\"bare_target\"%')";

constexpr const char* kBareInheritance =
    "SELECT id, source_qualified, target_qualified, file_path, extra FROM edges "
    "WHERE kind IN ('INHERITS', 'IMPLEMENTS') AND (target_qualified NOT LIKE '%::%' OR extra LIKE '%\"bare_target\"%')";

constexpr const char* kRewrite =
    "UPDATE edges SET target_qualified = ?, target_name = ?, confidence = ?, confidence_tier = ?, extra = ? "
    "WHERE id = ?";

constexpr const char* kMarkUnresolved = "UPDATE edges SET extra = ?, confidence = ?, confidence_tier = ? WHERE id = ?";

// Every edge of a demotable kind, with what demotion and its undoing decide
// on; the extra, confidence and file are read only for restore candidates.
constexpr const char* kDemotable =
    "SELECT id, source_qualified, target_qualified, confidence_tier, extra, confidence, file_path FROM edges "
    "WHERE kind IN (?,?,?,?,?,?)";

constexpr const char* kAllQualifiedNames = "SELECT qualified_name FROM nodes";

// MIN keeps a NULL confidence NULL, as SQLite's multi-argument MIN does.
constexpr const char* kDemoteEdge =
    "UPDATE edges SET confidence = MIN(confidence, 0.2), confidence_tier = 'LOW' WHERE id = ?";

constexpr std::string_view kUnresolvedPrefix = "<unresolved:";

constexpr const char* kRestoreConfidence = "UPDATE edges SET confidence = ?, confidence_tier = ? WHERE id = ?";

constexpr std::array<std::string_view, 6> kDemotableKinds = {"CALLS",    "INHERITS",   "IMPLEMENTS",
                                                             "CONTAINS", "REFERENCES", "TESTED_BY"};

constexpr std::array<std::string_view, 24> kFileReferenceSuffixes = {
    ".md", ".markdown", ".py",  ".tf",  ".tfvars", ".rs",    ".js",   ".ts",
    ".tsx", ".jsx",     ".java", ".go", ".rb",     ".php",   ".cs",   ".cpp",
    ".hpp", ".c",       ".h",    ".swift", ".kt",  ".scala", ".dart", ".ipynb"};

constexpr double kResolvedConfidence = 0.6;
constexpr const char* kResolvedTier = "MEDIUM";
constexpr double kUnresolvedConfidence = 0.3;
constexpr const char* kUnresolvedTier = "LOW";

constexpr const char* kBareTargetKey = "bare_target";
constexpr const char* kUnresolvedKey = "bare_name_unresolved";

struct BareEdge {
  int64_t id = 0;
  std::string source_qualified;
  std::string target_qualified;
  std::string file_path;
  std::optional<std::string> extra_text;
  std::optional<JsonValue> extra;          // extra_text read, when needed
  std::optional<std::string> bare_target;  // set when an earlier run resolved the edge
};

// The extra text as a value; NULL and "" read as an empty object.
Result<JsonValue> extra_value(const std::optional<std::string>& text) {
  if (!text || text->empty()) return JsonValue::object();
  auto parsed = parse_json(*text);
  if (!parsed) return fail(GraphError::json(parsed.error().text()));
  return std::move(*parsed);
}

// The edge's extra as a value, read on first use.
Result<JsonValue*> extra_of(BareEdge& e) {
  if (!e.extra) {
    HV_ASSIGN(JsonValue value, extra_value(e.extra_text));
    e.extra = std::move(value);
  }
  return &*e.extra;
}

// Reads every row of `sql` (id, source, target, file, extra). A row whose
// target holds "::" is kept only when its extra names the bare target.
Result<std::vector<BareEdge>> read_bare_edges(sql::Connection& conn, const char* sql) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(sql));
  std::vector<BareEdge> rows;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    BareEdge e;
    HV_ASSIGN(e.id, stmt.get_int(0));
    HV_ASSIGN(e.source_qualified, stmt.get_text(1));
    HV_ASSIGN(e.target_qualified, stmt.get_text(2));
    HV_ASSIGN(e.file_path, stmt.get_text(3));
    HV_ASSIGN(e.extra_text, stmt.get_opt_text(4));
    if (e.extra_text && e.extra_text->find(kBareTargetKey) != std::string::npos) {
      HV_ASSIGN(JsonValue* extra, extra_of(e));
      if (extra->is_object()) {
        auto it = extra->find(kBareTargetKey);
        if (it != extra->end() && it->is_string()) e.bare_target = it->get<std::string>();
      }
    }
    if (!e.bare_target && e.target_qualified.find("::") != std::string::npos) continue;
    rows.push_back(std::move(e));
  }
  return rows;
}

// The name the extractor stored as the edge's target.
const std::string& bare_name_of(const BareEdge& e) { return e.bare_target ? *e.bare_target : e.target_qualified; }

Status rewrite(sql::Statement& update, int64_t id, std::string_view target, std::string_view target_name,
               double confidence, std::string_view tier, const JsonValue& extra) {
  update.reset();
  HV_TRY(update.bind_text(1, target));
  HV_TRY(update.bind_text(2, target_name));
  HV_TRY(update.bind_double(3, confidence));
  HV_TRY(update.bind_text(4, tier));
  HV_TRY(update.bind_text(5, extra_json_text(extra)));
  HV_TRY(update.bind_int(6, id));
  return update.run();
}

// Points the edge at `target`; its extra keeps the bare name, so that later
// runs can decide the edge again, and loses an earlier unresolved mark.
Status retarget(sql::Statement& update, BareEdge& e, const std::string& target) {
  HV_ASSIGN(JsonValue* extra, extra_of(e));
  if (extra->is_object()) {
    (*extra)[kBareTargetKey] = bare_name_of(e);
    extra->erase(kUnresolvedKey);
  }
  return rewrite(update, e.id, target, last_qualified_segment(target), kResolvedConfidence, kResolvedTier, *extra);
}

// Gives an edge an earlier run resolved its bare target back, with the
// confidence its extractor gave it, as the store writer derives it.
Status restore_bare_target(sql::Statement& update, BareEdge& e) {
  std::string bare = *e.bare_target;
  HV_ASSIGN(JsonValue* extra, extra_of(e));
  extra->erase(kBareTargetKey);
  EdgeConfidence c = demote_unresolved(edge_confidence_from_value(*extra), e.source_qualified, bare);
  e.bare_target.reset();
  e.target_qualified = bare;
  return rewrite(update, e.id, bare, edge_target_name(bare), c.confidence, tier_name(c.tier), *extra);
}

Status fill_candidates(sql::Connection& conn, std::span<const std::string_view> kinds, CandidateMap& out) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(in_list_sql(kCandidatesHead, kinds.size())));
  for (size_t i = 0; i < kinds.size(); ++i) HV_TRY(stmt.bind_text(static_cast<int>(i) + 1, kinds[i]));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    HV_ASSIGN(std::string name, stmt.get_text(0));
    HV_ASSIGN(std::string qualified, stmt.get_text(1));
    out[std::move(name)].push_back(std::move(qualified));
  }
  return {};
}

struct Lookups {
  StringSetMap imports;
  SymbolVisibility visibility;
  CandidateMap candidates;
};

Status build_lookups(sql::Connection& conn, std::span<const std::string_view> kinds, Lookups& l) {
  HV_ASSIGN(l.imports, import_targets_by_file(conn));
  HV_ASSIGN(l.visibility, symbol_visibility_by_file(conn));
  return fill_candidates(conn, kinds, l.candidates);
}

// The one visible candidate for the edge's bare name, if any.
std::optional<std::string> resolution_of(const BareEdge& e, const Lookups& l) {
  const std::string& name = bare_name_of(e);
  auto it = l.candidates.find(name);
  if (it == l.candidates.end() || it->second.empty()) return std::nullopt;
  std::string_view source_file = file_part_of_qualified_name(e.source_qualified, e.file_path);
  return unique_resolution_candidate(it->second, source_file, l.imports, l.visibility);
}

// One pass over the rows of `select`: each edge goes to the one visible
// candidate of its bare name; the others are handed to `unresolved`.
template <typename Unresolved>
Result<int64_t> resolve_edges(sql::Connection& conn, std::span<const std::string_view> kinds, const char* select,
                              RewrittenFiles* rewritten, Unresolved unresolved) {
  Lookups l;
  HV_TRY(build_lookups(conn, kinds, l));
  HV_ASSIGN(std::vector<BareEdge> rows, read_bare_edges(conn, select));
  HV_ASSIGN(sql::Statement update, conn.prepare(kRewrite));
  int64_t count = 0;
  for (BareEdge& e : rows) {
    if (looks_like_file_reference(bare_name_of(e))) continue;
    auto chosen = resolution_of(e, l);
    if (chosen && e.bare_target && *chosen == e.target_qualified) continue;
    const bool was_resolved = e.bare_target.has_value();
    if (chosen) {
      HV_TRY(retarget(update, e, *chosen));
      ++count;
    } else {
      HV_TRY(unresolved(update, e));
    }
    if (rewritten && (chosen || was_resolved)) rewritten->insert(e.file_path);
  }
  return count;
}

Result<int64_t> resolve_calls(sql::Connection& conn, RewrittenFiles* rewritten) {
  static constexpr std::array<std::string_view, 3> kKinds = {"Function", "Test", "Class"};
  return resolve_edges(conn, kKinds, kBareCalls, rewritten, [](sql::Statement& update, BareEdge& e) -> Status {
    return e.bare_target ? restore_bare_target(update, e) : Status{};
  });
}

Result<int64_t> resolve_inheritance(sql::Connection& conn, RewrittenFiles* rewritten) {
  static constexpr std::array<std::string_view, 1> kKinds = {"Class"};
  HV_ASSIGN(sql::Statement mark, conn.prepare(kMarkUnresolved));
  return resolve_edges(conn, kKinds, kBareInheritance, rewritten, [&](sql::Statement& update, BareEdge& e) -> Status {
    const bool was_resolved = e.bare_target.has_value();
    HV_ASSIGN(JsonValue* extra, extra_of(e));
    if (was_resolved) {
      HV_TRY(restore_bare_target(update, e));
    } else if (extra->is_object()) {
      auto flag = extra->find(kUnresolvedKey);
      if (flag != extra->end() && flag->is_boolean() && flag->get<bool>()) return {};
    }
    if (extra->is_object()) (*extra)[kUnresolvedKey] = true;
    mark.reset();
    HV_TRY(mark.bind_text(1, write_json(*extra)));
    HV_TRY(mark.bind_double(2, kUnresolvedConfidence));
    HV_TRY(mark.bind_text(3, kUnresolvedTier));
    HV_TRY(mark.bind_int(4, e.id));
    return mark.run();
  });
}

Status bind_demotable_kinds(sql::Statement& stmt) {
  for (size_t i = 0; i < kDemotableKinds.size(); ++i)
    HV_TRY(stmt.bind_text(static_cast<int>(i) + 1, kDemotableKinds[i]));
  return {};
}

struct DemotedEdge {
  int64_t id = 0;
  EdgeConfidence written;  // what the store writer derived from extra
  std::string file_path;
};

// The edges one demotion pass changes: those to restore, those to demote.
struct DemotionPlan {
  std::vector<DemotedEdge> restore;
  std::vector<int64_t> demote;
};

Result<parser::StringSet> node_names(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kAllQualifiedNames));
  parser::StringSet names;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    names.emplace(stmt.raw_text(0));
  }
  return names;
}

// An endpoint that names a node and is not an unresolved placeholder (the
// prefix compared as SQL's LIKE does: A-Z and a-z alike).
bool endpoint_known(std::string_view name, const parser::StringSet& nodes) {
  return !parser::starts_with_ignore_ascii_case(name, kUnresolvedPrefix) && nodes.contains(name);
}

// A tier demotion may lower: NULL counts as EXTRACTED; LOW and UNKNOWN, in
// any ASCII case, are already as low as demotion goes.
bool demotable_tier(const sql::Statement& row, int column) {
  if (row.is_null(column)) return true;
  std::string_view tier = row.raw_text(column);
  return !parser::equal_ignore_ascii_case(tier, "LOW") && !parser::equal_ignore_ascii_case(tier, "UNKNOWN");
}

// The confidence the store writer gave a demoted edge whose endpoints exist
// again, as a full build would have left it; nullopt when the edge stays.
// Edges a bare-name pass wrote (their extra carries its keys) and edges
// written LOW are left alone; so is an edge whose confidence is not the
// demoted one.
std::optional<EdgeConfidence> restored_confidence(const sql::Statement& row, std::string_view source,
                                                  std::string_view target) {
  std::string_view text = row.is_null(4) ? std::string_view("{}") : row.raw_text(4);
  if (text.find(kBareTargetKey) != std::string_view::npos || text.find(kUnresolvedKey) != std::string_view::npos)
    return std::nullopt;
  auto derived = edge_confidence_from_extra(text.empty() ? std::string_view("{}") : text);
  if (!derived) return std::nullopt;  // not JSON: no writer of ours stored it
  EdgeConfidence written = demote_unresolved(*derived, source, target);
  if (written.tier == ConfidenceTier::Low || written.tier == ConfidenceTier::Unknown) return std::nullopt;
  if (row.raw_double(5) != std::min(written.confidence, 0.2)) return std::nullopt;
  return written;
}

// One read of the demotable edges decides both steps. Restoring first and
// demoting after touch disjoint rows: a restored edge has both endpoints,
// so demotion would not take it, and demotion reads no row restoring changed.
Result<DemotionPlan> plan_demotion(sql::Connection& conn) {
  HV_ASSIGN(parser::StringSet nodes, node_names(conn));
  HV_ASSIGN(sql::Statement select, conn.prepare(kDemotable));
  HV_TRY(bind_demotable_kinds(select));
  DemotionPlan plan;
  for (;;) {
    HV_ASSIGN(bool row, select.step());
    if (!row) break;
    std::string_view source = select.raw_text(1);
    std::string_view target = select.raw_text(2);
    const bool known = endpoint_known(source, nodes) && endpoint_known(target, nodes);
    if (!known) {
      if (demotable_tier(select, 3)) plan.demote.push_back(select.raw_int(0));
      continue;
    }
    if (select.column_type(3) != SQLITE_TEXT || select.raw_text(3) != "LOW") continue;
    auto written = restored_confidence(select, source, target);
    if (!written) continue;
    HV_ASSIGN(int64_t id, select.get_int(0));
    HV_ASSIGN(std::string file_path, select.get_text(6));
    plan.restore.push_back({id, *written, std::move(file_path)});
  }
  return plan;
}

Status restore_demoted_edges(sql::Connection& conn, const std::vector<DemotedEdge>& restore,
                             RewrittenFiles* rewritten) {
  HV_ASSIGN(sql::Statement update, conn.prepare(kRestoreConfidence));
  for (const DemotedEdge& e : restore) {
    update.reset();
    HV_TRY(update.bind_double(1, e.written.confidence));
    HV_TRY(update.bind_text(2, tier_name(e.written.tier)));
    HV_TRY(update.bind_int(3, e.id));
    HV_TRY(update.run());
    if (rewritten) rewritten->insert(e.file_path);
  }
  return {};
}

Result<int64_t> demote_edges(sql::Connection& conn, const std::vector<int64_t>& ids) {
  HV_ASSIGN(sql::Statement update, conn.prepare(kDemoteEdge));
  int64_t count = 0;
  for (int64_t id : ids) {
    update.reset();
    HV_TRY(update.bind_int(1, id));
    HV_TRY(update.run());
    count += conn.changes();
  }
  return count;
}

}  // namespace

Result<CandidateMap> bare_name_candidates(sql::Connection& conn, std::span<const std::string_view> kinds) {
  CandidateMap out;
  HV_TRY(fill_candidates(conn, kinds, out));
  return out;
}

bool looks_like_file_reference(std::string_view target) {
  std::string_view head = target.substr(0, target.find("::"));
  if (head.find('/') != std::string_view::npos || head.find('\\') != std::string_view::npos) return true;
  if (head.empty()) return false;
  std::string lower(head);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::any_of(kFileReferenceSuffixes.begin(), kFileReferenceSuffixes.end(),
                     [&](std::string_view suffix) { return lower.ends_with(suffix); });
}

std::optional<std::string> unique_resolution_candidate(const std::vector<std::string>& candidates,
                                                       std::string_view source_file, const StringSetMap& imports,
                                                       const SymbolVisibility& visibility) {
  const std::string* found = nullptr;
  for (const std::string& candidate : candidates) {
    if (!candidate_visible_from(candidate, source_file, imports, visibility)) continue;
    if (found) return std::nullopt;
    found = &candidate;
  }
  if (!found) return std::nullopt;
  return *found;
}

Result<int64_t> resolve_bare_call_targets(sql::Connection& conn) { return resolve_bare_call_targets(conn, nullptr); }

Result<int64_t> resolve_bare_call_targets(sql::Connection& conn, RewrittenFiles* rewritten) {
  return sql::with_transaction(conn, [&](sql::Connection& c) { return resolve_calls(c, rewritten); });
}

Result<int64_t> resolve_bare_inheritance_targets(sql::Connection& conn) {
  return resolve_bare_inheritance_targets(conn, nullptr);
}

Result<int64_t> resolve_bare_inheritance_targets(sql::Connection& conn, RewrittenFiles* rewritten) {
  return sql::with_transaction(conn, [&](sql::Connection& c) { return resolve_inheritance(c, rewritten); });
}

Result<int64_t> demote_unresolved_endpoint_edges(sql::Connection& conn) {
  return demote_unresolved_endpoint_edges(conn, nullptr);
}

Result<int64_t> demote_unresolved_endpoint_edges(sql::Connection& conn, RewrittenFiles* rewritten) {
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Result<int64_t> {
    HV_ASSIGN(DemotionPlan plan, plan_demotion(c));
    HV_TRY(restore_demoted_edges(c, plan.restore, rewritten));
    return demote_edges(c, plan.demote);
  });
}

}  // namespace holvek
