// bare_names.cpp: bare-name call and inheritance resolution and the
// demotion of edges with unresolved endpoints.
#include "postproc/resolution/bare_names.h"

#include <algorithm>
#include <array>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "graph/in_list.h"

namespace holvek {

namespace {

constexpr const char* kCandidatesHead = "SELECT name, qualified_name FROM nodes WHERE kind IN (";

constexpr const char* kBareCalls =
    "SELECT id, source_qualified, target_qualified, file_path FROM edges "
    "WHERE kind = 'CALLS' AND target_qualified NOT LIKE '%::%'";

constexpr const char* kBareInheritance =
    "SELECT id, source_qualified, target_qualified, file_path, extra FROM edges "
    "WHERE kind IN ('INHERITS', 'IMPLEMENTS') AND target_qualified NOT LIKE '%::%'";

constexpr const char* kRetarget =
    "UPDATE edges SET target_qualified = ?, target_name = ?, confidence = ?, confidence_tier = ? WHERE id = ?";

constexpr const char* kMarkUnresolved = "UPDATE edges SET extra = ?, confidence = ?, confidence_tier = ? WHERE id = ?";

constexpr const char* kDemote =
    "UPDATE edges SET confidence = MIN(confidence, 0.2), confidence_tier = 'LOW' "
    "WHERE kind IN (?,?,?,?,?,?) "
    "AND UPPER(COALESCE(confidence_tier, 'EXTRACTED')) NOT IN ('LOW', 'UNKNOWN') "
    "AND ( target_qualified LIKE '<unresolved:%' OR source_qualified LIKE '<unresolved:%' "
    "OR NOT EXISTS ( SELECT 1 FROM nodes n WHERE n.qualified_name = edges.target_qualified ) "
    "OR NOT EXISTS ( SELECT 1 FROM nodes n WHERE n.qualified_name = edges.source_qualified ) )";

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

struct BareEdge {
  int64_t id = 0;
  std::string source_qualified;
  std::string target_qualified;
  std::string file_path;
  std::optional<std::string> extra;
};

// Reads every row of `sql` (id, source, target, file, [extra]).
Result<std::vector<BareEdge>> read_bare_edges(sql::Connection& conn, const char* sql, bool with_extra) {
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
    if (with_extra) {
      HV_ASSIGN(e.extra, stmt.get_opt_text(4));
    }
    rows.push_back(std::move(e));
  }
  return rows;
}

Status retarget(sql::Statement& update, int64_t id, const std::string& target) {
  update.reset();
  HV_TRY(update.bind_text(1, target));
  HV_TRY(update.bind_text(2, last_qualified_segment(target)));
  HV_TRY(update.bind_double(3, kResolvedConfidence));
  HV_TRY(update.bind_text(4, kResolvedTier));
  HV_TRY(update.bind_int(5, id));
  return update.run();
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

Result<int64_t> resolve_calls(sql::Connection& conn) {
  static constexpr std::array<std::string_view, 3> kKinds = {"Function", "Test", "Class"};
  Lookups l;
  HV_TRY(build_lookups(conn, kKinds, l));
  HV_ASSIGN(std::vector<BareEdge> rows, read_bare_edges(conn, kBareCalls, false));
  HV_ASSIGN(sql::Statement update, conn.prepare(kRetarget));
  int64_t count = 0;
  for (const BareEdge& e : rows) {
    if (looks_like_file_reference(e.target_qualified)) continue;
    auto it = l.candidates.find(e.target_qualified);
    if (it == l.candidates.end() || it->second.empty()) continue;
    std::string_view source_file = file_part_of_qualified_name(e.source_qualified, e.file_path);
    auto chosen = unique_resolution_candidate(it->second, source_file, l.imports, l.visibility);
    if (!chosen) continue;
    HV_TRY(retarget(update, e.id, *chosen));
    ++count;
  }
  return count;
}

Result<int64_t> resolve_inheritance(sql::Connection& conn) {
  static constexpr std::array<std::string_view, 1> kKinds = {"Class"};
  Lookups l;
  HV_TRY(build_lookups(conn, kKinds, l));
  HV_ASSIGN(std::vector<BareEdge> rows, read_bare_edges(conn, kBareInheritance, true));
  HV_ASSIGN(sql::Statement update, conn.prepare(kRetarget));
  HV_ASSIGN(sql::Statement mark, conn.prepare(kMarkUnresolved));
  static const std::vector<std::string> kNone;
  int64_t count = 0;
  for (const BareEdge& e : rows) {
    if (looks_like_file_reference(e.target_qualified)) continue;
    auto it = l.candidates.find(e.target_qualified);
    const std::vector<std::string>& candidates = it == l.candidates.end() ? kNone : it->second;
    std::string_view source_file = file_part_of_qualified_name(e.source_qualified, e.file_path);
    if (auto chosen = unique_resolution_candidate(candidates, source_file, l.imports, l.visibility)) {
      HV_TRY(retarget(update, e.id, *chosen));
      ++count;
      continue;
    }
    JsonValue extra = JsonValue::object();
    if (e.extra && !e.extra->empty()) {
      auto parsed = parse_json(*e.extra);
      if (!parsed) return fail(GraphError::json(parsed.error().text()));
      extra = std::move(*parsed);
    }
    if (extra.is_object()) {
      auto flag = extra.find("bare_name_unresolved");
      if (flag != extra.end() && flag->is_boolean() && flag->get<bool>()) continue;
      extra["bare_name_unresolved"] = true;
    }
    mark.reset();
    HV_TRY(mark.bind_text(1, write_json(extra)));
    HV_TRY(mark.bind_double(2, kUnresolvedConfidence));
    HV_TRY(mark.bind_text(3, kUnresolvedTier));
    HV_TRY(mark.bind_int(4, e.id));
    HV_TRY(mark.run());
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

Result<int64_t> resolve_bare_call_targets(sql::Connection& conn) {
  return sql::with_transaction(conn, resolve_calls);
}

Result<int64_t> resolve_bare_inheritance_targets(sql::Connection& conn) {
  return sql::with_transaction(conn, resolve_inheritance);
}

Result<int64_t> demote_unresolved_endpoint_edges(sql::Connection& conn) {
  return sql::with_transaction(conn, [](sql::Connection& c) -> Result<int64_t> {
    HV_ASSIGN(sql::Statement stmt, c.prepare(kDemote));
    for (size_t i = 0; i < kDemotableKinds.size(); ++i)
      HV_TRY(stmt.bind_text(static_cast<int>(i) + 1, kDemotableKinds[i]));
    HV_TRY(stmt.run());
    return c.changes();
  });
}

}  // namespace holvek
