// artifact_refs.cpp: Markdown and Terraform artifact reference resolution.
#include "postproc/resolution/artifact_refs.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/unicode_space.h"
#include "graph/in_list.h"
#include "postproc/resolution/visibility.h"

namespace holvek {

namespace {

constexpr const char* kMarkdownRefs =
    "SELECT id, target_qualified, extra FROM edges WHERE kind='CROSS_ARTIFACT' AND "
    "(extra LIKE '%original_symbol_name%' OR extra LIKE '%unresolved_target_name%')";
constexpr const char* kMarkdownCandidatesHead = "SELECT name, qualified_name, language FROM nodes WHERE name IN (";
constexpr const char* kMarkdownCandidatesTail = " AND language != 'markdown'";
constexpr const char* kMarkdownResolve =
    "UPDATE edges SET target_qualified = ?, target_name = ?, extra = ?, confidence = ?, confidence_tier = ? "
    "WHERE id = ?";
constexpr const char* kMarkdownDrop = "DELETE FROM edges WHERE id = ?";
constexpr const char* kMarkdownUnresolve =
    "UPDATE edges SET target_qualified = ?, extra = ?, confidence = 0.2, confidence_tier = 'LOW' WHERE id = ?";

constexpr const char* kTerraformRefs =
    "SELECT id, target_qualified, extra FROM edges WHERE kind='CROSS_ARTIFACT' AND "
    "extra LIKE '%original_symbol_name%'";
constexpr const char* kTerraformCandidates =
    "SELECT qualified_name, language, file_path FROM nodes WHERE name = ? AND kind IN ('Function', 'Test') "
    "AND language != 'markdown'";
constexpr const char* kTerraformResolve =
    "UPDATE edges SET target_qualified=?, target_name=?, extra=?, confidence=?, confidence_tier=? WHERE id=?";

constexpr const char* kUnresolvedPrefix = "<unresolved:";

struct RefRow {
  int64_t id = 0;
  std::string target_qualified;
  std::optional<std::string> extra;
};

Result<std::vector<RefRow>> read_ref_rows(sql::Connection& conn, const char* sql) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(sql));
  std::vector<RefRow> rows;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    RefRow r;
    HV_ASSIGN(r.id, stmt.get_int(0));
    HV_ASSIGN(r.target_qualified, stmt.get_text(1));
    HV_ASSIGN(r.extra, stmt.get_opt_text(2));
    rows.push_back(std::move(r));
  }
  return rows;
}

bool string_member_equals(const JsonValue& object, const char* key, std::string_view wanted) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == wanted;
}

struct PendingRef {
  int64_t id = 0;
  std::string target_qualified;
  bool legacy = false;
  std::string name;
  JsonValue extra;
};

// The documentation reference of a row with its extra edited, or nullopt
// when the row is no such reference.
std::optional<PendingRef> pending_markdown_ref(RefRow& row) {
  if (!row.extra) return std::nullopt;
  auto parsed = parse_json(*row.extra);
  if (!parsed || !parsed->is_object() || parsed->empty()) return std::nullopt;
  JsonValue& extra = *parsed;
  bool documentation = string_member_equals(extra, "source_language", "markdown") ||
                       string_member_equals(extra, "bridge_kind", "documentation");
  if (!documentation) return std::nullopt;
  auto key = extra.find("original_symbol_name");
  if (key == extra.end()) key = extra.find("unresolved_target_name");
  if (key == extra.end() || !key->is_string()) return std::nullopt;
  PendingRef ref;
  ref.name = key->get<std::string>();
  extra.erase("unresolved_target_name");
  extra["original_symbol_name"] = ref.name;
  ref.id = row.id;
  ref.target_qualified = std::move(row.target_qualified);
  ref.legacy = row.extra->find("unresolved_target_name") != std::string::npos;
  ref.extra = std::move(extra);
  return ref;
}

struct MarkdownCandidate {
  std::string qualified_name;
  std::optional<std::string> language;
};

Result<std::unordered_map<std::string, std::vector<MarkdownCandidate>>> markdown_candidates(
    sql::Connection& conn, const std::unordered_set<std::string>& names) {
  std::unordered_map<std::string, std::vector<MarkdownCandidate>> out;
  std::vector<std::string> list(names.begin(), names.end());
  HV_TRY(for_each_chunk(std::span<const std::string>(list), kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kMarkdownCandidatesHead, chunk, kMarkdownCandidatesTail));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(std::string name, stmt.get_text(0));
      MarkdownCandidate c;
      HV_ASSIGN(c.qualified_name, stmt.get_text(1));
      HV_ASSIGN(c.language, stmt.get_opt_text(2));
      out[std::move(name)].push_back(std::move(c));
    }
    return {};
  }));
  return out;
}

Result<MarkdownRefCounts> markdown_pass(sql::Connection& conn) {
  HV_ASSIGN(std::vector<RefRow> rows, read_ref_rows(conn, kMarkdownRefs));
  std::vector<PendingRef> pending;
  std::unordered_set<std::string> names;
  for (RefRow& row : rows) {
    auto ref = pending_markdown_ref(row);
    if (!ref) continue;
    names.insert(ref->name);
    pending.push_back(std::move(*ref));
  }
  HV_ASSIGN(auto candidates, markdown_candidates(conn, names));
  HV_ASSIGN(sql::Statement resolve, conn.prepare(kMarkdownResolve));
  HV_ASSIGN(sql::Statement drop, conn.prepare(kMarkdownDrop));
  HV_ASSIGN(sql::Statement unresolve, conn.prepare(kMarkdownUnresolve));
  MarkdownRefCounts counts;
  static const std::vector<MarkdownCandidate> kNone;
  for (PendingRef& ref : pending) {
    auto it = candidates.find(ref.name);
    const auto& list = it == candidates.end() ? kNone : it->second;
    bool code_span = string_member_equals(ref.extra, "evidence_kind", "markdown_code_span") &&
                     string_member_equals(ref.extra, "evidence_source", "code_span");
    if (list.size() == 1) {
      const MarkdownCandidate& c = list.front();
      double confidence = code_span ? 0.4 : 0.8;
      const char* tier = code_span ? "MEDIUM" : "HIGH";
      ref.extra["target_language"] = c.language.value_or("unknown");
      ref.extra["confidence"] = confidence;
      ref.extra["confidence_tier"] = tier;
      if (ref.target_qualified == c.qualified_name && !ref.legacy) continue;
      resolve.reset();
      HV_TRY(resolve.bind_text(1, c.qualified_name));
      HV_TRY(resolve.bind_text(2, last_qualified_segment(c.qualified_name)));
      HV_TRY(resolve.bind_text(3, write_json(ref.extra)));
      HV_TRY(resolve.bind_double(4, confidence));
      HV_TRY(resolve.bind_text(5, tier));
      HV_TRY(resolve.bind_int(6, ref.id));
      HV_TRY(resolve.run());
      if (ref.target_qualified.starts_with(kUnresolvedPrefix))
        ++counts.resolved;
      else
        ++counts.re_resolved;
    } else if (code_span) {
      drop.reset();
      HV_TRY(drop.bind_int(1, ref.id));
      HV_TRY(drop.run());
      ++counts.dropped;
    } else {
      std::string marker = kUnresolvedPrefix + ref.name + ">";
      if (ref.target_qualified == marker && !ref.legacy) {
        ++counts.still_unresolved;
        continue;
      }
      ref.extra.erase("target_language");
      ref.extra["confidence"] = 0.2;
      ref.extra["confidence_tier"] = "LOW";
      unresolve.reset();
      HV_TRY(unresolve.bind_text(1, marker));
      HV_TRY(unresolve.bind_text(2, write_json(ref.extra)));
      HV_TRY(unresolve.bind_int(3, ref.id));
      HV_TRY(unresolve.run());
      ++counts.dropped;
    }
  }
  return counts;
}

// The file's stem and directory names, with "\" read as "/".
bool path_matches_module(std::string path, std::string_view module) {
  for (char& c : path)
    if (c == '\\') c = '/';
  size_t slash = path.rfind('/');
  std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = last.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? last : last.substr(0, dot);
  if (stem == module) return true;
  if (slash == std::string::npos) return false;
  std::string_view dirs = std::string_view(path).substr(0, slash);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find('/', start);
    if (end == std::string_view::npos) end = dirs.size();
    if (dirs.substr(start, end - start) == module) return true;
    start = end + 1;
  }
  return false;
}

Result<TerraformRefCounts> terraform_pass(sql::Connection& conn) {
  HV_ASSIGN(std::vector<RefRow> rows, read_ref_rows(conn, kTerraformRefs));
  HV_ASSIGN(sql::Statement resolve, conn.prepare(kTerraformResolve));
  TerraformRefCounts counts;
  for (const RefRow& row : rows) {
    JsonValue extra = JsonValue::object();
    if (row.extra && !row.extra->empty()) {
      auto parsed = parse_json(*row.extra);
      if (!parsed) return fail(GraphError::json(parsed.error().text()));
      extra = std::move(*parsed);
    }
    if (!extra.is_object() || extra.empty()) continue;
    if (!string_member_equals(extra, "source_language", "terraform")) continue;
    if (!string_member_equals(extra, "evidence_source", "handler") &&
        !string_member_equals(extra, "evidence_source", "entry_point"))
      continue;
    if (!string_member_equals(extra, "relationship_role", "maps_entrypoint")) continue;
    auto symbol = extra.find("original_symbol_name");
    if (symbol == extra.end() || !symbol->is_string() || symbol->get_ref<const std::string&>().empty()) continue;
    HV_ASSIGN(auto node, terraform_ref_candidates(conn, symbol->get_ref<const std::string&>()));
    if (!node) {
      ++counts.still_unresolved;
      continue;
    }
    if (node->qualified_name == row.target_qualified) continue;
    extra["target_language"] = node->language;
    extra["confidence"] = 0.8;
    extra["confidence_tier"] = "HIGH";
    resolve.reset();
    HV_TRY(resolve.bind_text(1, node->qualified_name));
    HV_TRY(resolve.bind_text(2, last_qualified_segment(node->qualified_name)));
    HV_TRY(resolve.bind_text(3, write_json(extra)));
    HV_TRY(resolve.bind_double(4, 0.8));
    HV_TRY(resolve.bind_text(5, "HIGH"));
    HV_TRY(resolve.bind_int(6, row.id));
    HV_TRY(resolve.run());
    ++counts.resolved;
  }
  return counts;
}

}  // namespace

Result<std::optional<TerraformCandidate>> terraform_ref_candidates(sql::Connection& conn,
                                                                    std::string_view handler) {
  std::string_view text = trim_unicode_space(handler);
  if (text.empty() || text.front() == '<') return std::nullopt;
  size_t dot = text.rfind('.');
  std::string_view module;
  std::string_view function = text;
  if (dot != std::string_view::npos) {
    if (dot == 0 || dot + 1 == text.size()) return std::nullopt;
    module = text.substr(0, dot);
    function = text.substr(dot + 1);
  }
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kTerraformCandidates));
  HV_TRY(stmt.bind_text(1, function));
  std::optional<TerraformCandidate> found;
  size_t kept = 0;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    HV_ASSIGN(std::string qualified, stmt.get_text(0));
    HV_ASSIGN(std::optional<std::string> language, stmt.get_opt_text(1));
    if (dot != std::string_view::npos) {
      HV_ASSIGN(std::optional<std::string> path, stmt.get_opt_text(2));
      if (!path || path->empty() || !path_matches_module(*path, module)) continue;
    }
    if (++kept == 1) found = TerraformCandidate{std::move(qualified), language.value_or("unknown")};
  }
  if (kept != 1) return std::nullopt;
  return found;
}

Result<MarkdownRefCounts> resolve_markdown_artifact_refs(sql::Connection& conn) {
  return sql::with_transaction(conn, markdown_pass);
}

Result<TerraformRefCounts> resolve_terraform_artifact_refs(sql::Connection& conn) {
  return sql::with_transaction(conn, terraform_pass);
}

}  // namespace holvek
