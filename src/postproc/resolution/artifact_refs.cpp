// artifact_refs.cpp: Markdown and Terraform artifact reference resolution.
#include "postproc/resolution/artifact_refs.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/unicode_space.h"
#include "postproc/resolution/visibility.h"

namespace holvek {

namespace {

constexpr const char* kMarkdownRefs =
    "SELECT id, target_qualified, extra FROM edges WHERE kind='CROSS_ARTIFACT' AND "
    "(extra LIKE '%original_symbol_name%' OR extra LIKE '%unresolved_target_name%')";
// Every node a documentation reference may name; the pass keeps the rows
// whose name it looks for. There is no index on names, so one read of the
// table serves all of them.
constexpr const char* kMarkdownCandidates =
    "SELECT name, qualified_name, language FROM nodes WHERE language != 'markdown'";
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
    "SELECT name, qualified_name, language, file_path FROM nodes WHERE kind IN ('Function', 'Test') "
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
  if (names.empty()) return out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kMarkdownCandidates));
  std::string name;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    if (stmt.column_type(0) != SQLITE_TEXT) continue;
    name.assign(stmt.raw_text(0));
    if (!names.contains(name)) continue;
    MarkdownCandidate c;
    HV_ASSIGN(c.qualified_name, stmt.get_text(1));
    HV_ASSIGN(c.language, stmt.get_opt_text(2));
    out[name].push_back(std::move(c));
  }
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

// The modules a file answers to: its stem and its directory names, with
// "\" read as "/", each once.
std::vector<std::string> module_names_of_path(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  std::vector<std::string> out;
  auto add = [&](std::string_view name) {
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
  };
  size_t slash = path.rfind('/');
  std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = last.rfind('.');
  add(dot == std::string_view::npos ? last : last.substr(0, dot));
  if (slash == std::string::npos) return out;
  std::string_view dirs = std::string_view(path).substr(0, slash);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find('/', start);
    if (end == std::string_view::npos) end = dirs.size();
    add(dirs.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A Function or Test node a handler text may name.
struct HandlerNode {
  std::string qualified_name;
  std::optional<std::string> language;
  std::optional<std::string> file_path;
};

// The handler nodes by name, in row order, and by name and module: the
// positions in the name's list of the nodes whose file answers to the
// module (key: name, "\0", module).
struct HandlerNodes {
  std::unordered_map<std::string, std::vector<HandlerNode>> by_name;
  std::unordered_map<std::string, std::vector<size_t>> by_module;
};

std::string module_key(std::string_view function, std::string_view module) {
  std::string key(function);
  key += '\0';
  key += module;
  return key;
}

// Reads rows (name, qualified name, language, file) into `out`, keeping
// those whose name is one of `names`.
Status read_handler_nodes(sql::Statement& stmt, const std::unordered_set<std::string>& names, HandlerNodes& out) {
  std::string name;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    if (stmt.column_type(0) != SQLITE_TEXT) continue;
    name.assign(stmt.raw_text(0));
    if (!names.contains(name)) continue;
    HandlerNode n;
    HV_ASSIGN(n.qualified_name, stmt.get_text(1));
    HV_ASSIGN(n.language, stmt.get_opt_text(2));
    HV_ASSIGN(n.file_path, stmt.get_opt_text(3));
    std::vector<HandlerNode>& list = out.by_name[name];
    if (n.file_path)
      for (const std::string& module : module_names_of_path(*n.file_path))
        out.by_module[module_key(name, module)].push_back(list.size());
    list.push_back(std::move(n));
  }
}

// A handler text split into its module and function ("module.function",
// or a function alone); nullopt for a text that names nothing.
struct HandlerText {
  std::string_view module;
  std::string_view function;
  bool has_module = false;
};

std::optional<HandlerText> split_handler(std::string_view handler) {
  std::string_view text = trim_unicode_space(handler);
  if (text.empty() || text.front() == '<') return std::nullopt;
  HandlerText h;
  h.function = text;
  size_t dot = text.rfind('.');
  if (dot != std::string_view::npos) {
    if (dot == 0 || dot + 1 == text.size()) return std::nullopt;
    h.has_module = true;
    h.module = text.substr(0, dot);
    h.function = text.substr(dot + 1);
  }
  return h;
}

// The one node of the function's name whose file answers to the module,
// when there is a module; null for none or several.
const HandlerNode* choose_handler_node(const HandlerText& h, const HandlerNodes& nodes) {
  auto named = nodes.by_name.find(std::string(h.function));
  if (named == nodes.by_name.end()) return nullptr;
  const HandlerNode* found = nullptr;
  if (!h.has_module) {
    if (named->second.size() == 1) found = &named->second.front();
  } else {
    auto in_module = nodes.by_module.find(module_key(h.function, h.module));
    if (in_module != nodes.by_module.end() && in_module->second.size() == 1)
      found = &named->second[in_module->second.front()];
  }
  return found;
}

// A handler reference the pass decides: its row, extra and handler text.
struct HandlerRef {
  const RefRow* row = nullptr;
  JsonValue extra;
  std::string symbol;
};

Result<TerraformRefCounts> terraform_pass(sql::Connection& conn) {
  HV_ASSIGN(std::vector<RefRow> rows, read_ref_rows(conn, kTerraformRefs));
  TerraformRefCounts counts;
  std::vector<HandlerRef> refs;
  std::unordered_set<std::string> names;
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
    std::string text = symbol->get<std::string>();
    auto handler = split_handler(text);
    if (!handler) {
      ++counts.still_unresolved;
      continue;
    }
    names.emplace(handler->function);
    refs.push_back(HandlerRef{&row, std::move(extra), std::move(text)});
  }
  HandlerNodes nodes;
  if (!refs.empty()) {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kTerraformCandidates));
    HV_TRY(read_handler_nodes(stmt, names, nodes));
  }
  HV_ASSIGN(sql::Statement resolve, conn.prepare(kTerraformResolve));
  for (HandlerRef& ref : refs) {
    const HandlerNode* node = choose_handler_node(*split_handler(ref.symbol), nodes);
    if (!node) {
      ++counts.still_unresolved;
      continue;
    }
    if (node->qualified_name == ref.row->target_qualified) continue;
    JsonValue& extra = ref.extra;
    extra["target_language"] = node->language.value_or("unknown");
    extra["confidence"] = 0.8;
    extra["confidence_tier"] = "HIGH";
    resolve.reset();
    HV_TRY(resolve.bind_text(1, node->qualified_name));
    HV_TRY(resolve.bind_text(2, last_qualified_segment(node->qualified_name)));
    HV_TRY(resolve.bind_text(3, write_json(extra)));
    HV_TRY(resolve.bind_double(4, 0.8));
    HV_TRY(resolve.bind_text(5, "HIGH"));
    HV_TRY(resolve.bind_int(6, ref.row->id));
    HV_TRY(resolve.run());
    ++counts.resolved;
  }
  return counts;
}

}  // namespace

Result<MarkdownRefCounts> resolve_markdown_artifact_refs(sql::Connection& conn) {
  return sql::with_transaction(conn, markdown_pass);
}

Result<TerraformRefCounts> resolve_terraform_artifact_refs(sql::Connection& conn) {
  return sql::with_transaction(conn, terraform_pass);
}

}  // namespace holvek
