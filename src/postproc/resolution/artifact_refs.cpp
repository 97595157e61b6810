// artifact_refs.cpp: Markdown and Terraform artifact reference resolution.
#include "postproc/resolution/artifact_refs.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_members.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/page_cache.h"
#include "core/text_slots.h"
#include "core/text_store.h"
#include "core/unicode_space.h"
#include "core/wall_clock.h"
#include "graph/kept_code_spans.h"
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
constexpr const char* kReadExtra = "SELECT extra FROM edges WHERE id = ?";
constexpr const char* kMarkdownDrop = "DELETE FROM edges WHERE id = ?";
// What a dropped code span keeps besides its name and extra.
constexpr const char* kReadSpanIdentity = "SELECT source_qualified, file_path, line FROM edges WHERE id = ?";
constexpr const char* kMarkdownRestore =
    "INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, confidence, "
    "confidence_tier, updated_at) VALUES ('CROSS_ARTIFACT', ?, ?, ?, ?, ?, ?, 0.4, 'MEDIUM', ?)";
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

constexpr std::string_view kUnresolvedPrefix = "<unresolved:";

// A row of a pass's edge query (id, target_qualified, extra), read under
// the typed reads' rules without copying its texts; valid until the
// statement steps on.
struct RefRow {
  int64_t id = 0;
  std::string_view target_qualified;
  std::optional<std::string_view> extra;
};

Result<RefRow> read_ref_row(const sql::Statement& stmt) {
  RefRow row;
  HV_ASSIGN(row.id, stmt.get_int(0));
  HV_ASSIGN(row.target_qualified, stmt.get_text_view(1));
  HV_ASSIGN(row.extra, stmt.get_opt_text_view(2));
  return row;
}

// The stored extra of an edge the pass writes, read again by id as a tree.
// The pass read the row before and writes it only once, so the text is the
// one it read then; a missing row or a text that does not parse is
// reported all the same.
Result<JsonValue> stored_extra(sql::Statement& read_extra, int64_t id) {
  read_extra.reset();
  HV_TRY(read_extra.bind_int(1, id));
  HV_ASSIGN(bool row, read_extra.step());
  if (!row) return sqlite_fail("edge " + std::to_string(id) + " is gone");
  HV_ASSIGN(std::string_view text, read_extra.get_text_view(0));
  auto parsed = parse_json(text);
  if (!parsed) return fail(GraphError::json(parsed.error().text()));
  return std::move(*parsed);
}

// The number of `text` in `slots`, a copy of it kept in `texts` when it is
// new.
uint32_t kept_slot(TextSlots& slots, TextStore& texts, std::string_view text) {
  std::optional<size_t> slot = slots.find(text);
  return static_cast<uint32_t>(slot ? *slot : slots.add(texts.keep(text)));
}

// The members of an extra object the Markdown pass looks at.
enum MarkdownMember {
  kSourceLanguage,
  kBridgeKind,
  kOriginalSymbolName,
  kUnresolvedTargetName,
  kEvidenceKind,
  kEvidenceSource,
  kMarkdownMemberCount,
};
constexpr std::string_view kMarkdownMemberKeys[kMarkdownMemberCount] = {
    "source_language", "bridge_kind",   "original_symbol_name", "unresolved_target_name",
    "evidence_kind",   "evidence_source"};

// A documentation reference: its edge and what its stored extra says. The
// texts are kept in the pass's TextStore.
struct PendingRef {
  int64_t id = 0;
  std::string_view target_qualified;
  uint32_t name_slot = 0;  // the name's number in the pass's TextSlots
  bool legacy = false;
  bool code_span = false;
};

// The symbol name of a documentation reference, with what else its extra
// says set in `ref`; null when the row is no such reference.
const JsonMember* pending_markdown_ref(std::string_view extra, std::span<JsonMember, kMarkdownMemberCount> members,
                                       PendingRef& ref) {
  auto shape = read_json_members(extra, kMarkdownMemberKeys, members);
  if (!shape || *shape != JsonMembersShape::Object) return nullptr;
  bool documentation =
      members[kSourceLanguage].is_string("markdown") || members[kBridgeKind].is_string("documentation");
  if (!documentation) return nullptr;
  // A name that is no string is not replaced by the legacy key's.
  const JsonMember& name = members[kOriginalSymbolName].kind != JsonMember::Kind::Absent
                               ? members[kOriginalSymbolName]
                               : members[kUnresolvedTargetName];
  if (name.kind != JsonMember::Kind::String) return nullptr;
  ref.legacy = extra.find("unresolved_target_name") != std::string_view::npos;
  ref.code_span =
      members[kEvidenceKind].is_string("markdown_code_span") && members[kEvidenceSource].is_string("code_span");
  return &name;
}

// The rows of the pass's edge query that are documentation references, in
// row order, their texts kept in `texts` and their names numbered in
// `names`.
Result<std::deque<PendingRef>> read_markdown_refs(sql::Connection& conn, TextStore& texts, TextSlots& names) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kMarkdownRefs));
  std::deque<PendingRef> refs;
  JsonMember members[kMarkdownMemberCount];
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    HV_ASSIGN(RefRow row_read, read_ref_row(stmt));
    PendingRef ref;
    ref.id = row_read.id;
    if (!row_read.extra) continue;
    const JsonMember* name = pending_markdown_ref(*row_read.extra, members, ref);
    if (!name) continue;
    ref.target_qualified = texts.keep(row_read.target_qualified);
    ref.name_slot = kept_slot(names, texts, name->text);
    refs.push_back(ref);
  }
  return refs;
}

// What the nodes offer one name: how many candidates (counted up to two)
// and the first one.
struct NameCandidates {
  int count = 0;
  bool has_language = false;
  std::string_view qualified_name;
  std::string_view language;
};

// The candidates of every name in `names`, by number.
Result<std::vector<NameCandidates>> markdown_candidates(sql::Connection& conn, const TextSlots& names,
                                                        TextStore& texts) {
  std::vector<NameCandidates> out(names.size());
  if (names.size() == 0) return out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kMarkdownCandidates));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    if (stmt.column_type(0) != SQLITE_TEXT) continue;
    std::optional<size_t> slot = names.find(stmt.raw_text(0));
    if (!slot) continue;
    HV_ASSIGN(std::string_view qualified_name, stmt.get_text_view(1));
    HV_ASSIGN(std::optional<std::string_view> language, stmt.get_opt_text_view(2));
    NameCandidates& c = out[*slot];
    if (c.count == 0) {
      c.qualified_name = texts.keep(qualified_name);
      c.has_language = language.has_value();
      if (language) c.language = texts.keep(*language);
    }
    c.count = std::min(c.count + 1, 2);
  }
  return out;
}

// The extra of a reference to `name` in `language` with its confidence.
void set_reference_extra(JsonValue& extra, std::string_view name, std::string_view language, double confidence,
                         const char* tier) {
  extra.erase("unresolved_target_name");
  extra["original_symbol_name"] = name;
  extra["target_language"] = language;
  extra["confidence"] = confidence;
  extra["confidence_tier"] = tier;
}

// The extra of a reference resolved to its one candidate.
void resolved_extra(JsonValue& extra, std::string_view name, const NameCandidates& c, double confidence,
                    const char* tier) {
  set_reference_extra(extra, name, c.has_language ? std::string_view(c.language) : "unknown", confidence, tier);
}

// Keeps a code span whose name designates no single node aside
// (kept_code_spans.h) and deletes its edge.
Status drop_code_span(sql::Connection& conn, sql::Statement& read_extra, int64_t id, std::string_view name) {
  HV_ASSIGN(JsonValue extra, stored_extra(read_extra, id));
  // Kept with the extra the extractor writes for an unresolved span,
  // whatever an earlier run resolved it to.
  set_reference_extra(extra, name, "unknown", 0.2, "LOW");
  HV_ASSIGN(sql::Statement identity, conn.cached(kReadSpanIdentity));
  HV_TRY(identity.bind_int(1, id));
  HV_ASSIGN(bool row, identity.step());
  if (!row) return sqlite_fail("edge " + std::to_string(id) + " is gone");
  KeptCodeSpan span;
  HV_ASSIGN(span.source, identity.get_text(0));
  HV_ASSIGN(span.file_path, identity.get_text(1));
  HV_ASSIGN(std::optional<int64_t> line, identity.get_opt_int(2));
  span.line = line.value_or(0);
  span.name.assign(name);
  span.extra = write_json(extra);
  HV_TRY(keep_code_span(conn, span));
  HV_ASSIGN(sql::Statement drop, conn.cached(kMarkdownDrop));
  HV_TRY(drop.bind_int(1, id));
  return drop.run();
}

// Brings a kept code span back as the edge to its one candidate, as a
// full build's pass would have resolved it, and lets the kept row go.
Status restore_code_span(sql::Connection& conn, const KeptCodeSpan& span, const NameCandidates& c,
                         double updated_at) {
  auto parsed = parse_json(span.extra);
  if (!parsed) return fail(GraphError::json(parsed.error().text()));
  JsonValue extra = std::move(*parsed);
  resolved_extra(extra, span.name, c, 0.4, "MEDIUM");
  HV_ASSIGN(sql::Statement insert, conn.cached(kMarkdownRestore));
  HV_TRY(insert.bind_text(1, span.source));
  HV_TRY(insert.bind_text(2, c.qualified_name));
  HV_TRY(insert.bind_text(3, last_qualified_segment(c.qualified_name)));
  HV_TRY(insert.bind_text(4, span.file_path));
  HV_TRY(insert.bind_int(5, span.line));
  HV_TRY(insert.bind_text(6, write_json(extra)));
  HV_TRY(insert.bind_double(7, updated_at));
  HV_TRY(insert.run());
  return forget_code_span(conn, span);
}

bool is_unresolved_marker(std::string_view target, std::string_view name) {
  return target.size() == kUnresolvedPrefix.size() + name.size() + 1 && target.starts_with(kUnresolvedPrefix) &&
         target.ends_with('>') && target.substr(kUnresolvedPrefix.size(), name.size()) == name;
}

Result<MarkdownRefCounts> markdown_pass(sql::Connection& conn) {
  TextStore texts;
  TextSlots names;
  HV_ASSIGN(std::deque<PendingRef> refs, read_markdown_refs(conn, texts, names));
  HV_ASSIGN(std::vector<KeptCodeSpan> kept, kept_code_spans(conn));
  std::vector<uint32_t> kept_names;
  kept_names.reserve(kept.size());
  for (const KeptCodeSpan& span : kept) kept_names.push_back(kept_slot(names, texts, span.name));
  HV_ASSIGN(std::vector<NameCandidates> candidates, markdown_candidates(conn, names, texts));
  HV_ASSIGN(sql::Statement read_extra, conn.prepare(kReadExtra));
  HV_ASSIGN(sql::Statement resolve, conn.prepare(kMarkdownResolve));
  HV_ASSIGN(sql::Statement unresolve, conn.prepare(kMarkdownUnresolve));
  HV_ASSIGN(double updated_at, unix_time_now());
  MarkdownRefCounts counts;
  // Spans kept by earlier runs whose name now designates one node come
  // back first; their edges are new rows, which the loop below does not
  // meet.
  for (size_t i = 0; i < kept.size(); ++i) {
    const NameCandidates& c = candidates[kept_names[i]];
    if (c.count != 1) continue;
    HV_TRY(restore_code_span(conn, kept[i], c, updated_at));
    ++counts.resolved;
  }
  for (const PendingRef& ref : refs) {
    const NameCandidates& c = candidates[ref.name_slot];
    std::string_view target = ref.target_qualified;
    std::string_view name = names.text(ref.name_slot);
    if (c.count == 1) {
      std::string_view qualified_name = c.qualified_name;
      if (target == qualified_name && !ref.legacy) continue;
      double confidence = ref.code_span ? 0.4 : 0.8;
      const char* tier = ref.code_span ? "MEDIUM" : "HIGH";
      HV_ASSIGN(JsonValue extra, stored_extra(read_extra, ref.id));
      resolved_extra(extra, name, c, confidence, tier);
      resolve.reset();
      HV_TRY(resolve.bind_text(1, qualified_name));
      HV_TRY(resolve.bind_text(2, last_qualified_segment(qualified_name)));
      HV_TRY(resolve.bind_text(3, write_json(extra)));
      HV_TRY(resolve.bind_double(4, confidence));
      HV_TRY(resolve.bind_text(5, tier));
      HV_TRY(resolve.bind_int(6, ref.id));
      HV_TRY(resolve.run());
      if (target.starts_with(kUnresolvedPrefix))
        ++counts.resolved;
      else
        ++counts.re_resolved;
    } else if (ref.code_span) {
      HV_TRY(drop_code_span(conn, read_extra, ref.id, name));
      ++counts.dropped;
    } else {
      if (is_unresolved_marker(target, name) && !ref.legacy) {
        ++counts.still_unresolved;
        continue;
      }
      HV_ASSIGN(JsonValue extra, stored_extra(read_extra, ref.id));
      extra.erase("unresolved_target_name");
      extra["original_symbol_name"] = name;
      extra.erase("target_language");
      extra["confidence"] = 0.2;
      extra["confidence_tier"] = "LOW";
      unresolve.reset();
      HV_TRY(unresolve.bind_text(1, std::string(kUnresolvedPrefix) + std::string(name) + ">"));
      HV_TRY(unresolve.bind_text(2, write_json(extra)));
      HV_TRY(unresolve.bind_int(3, ref.id));
      HV_TRY(unresolve.run());
      ++counts.dropped;
    }
  }
  return counts;
}

// The modules a file answers to: its stem and its directory names, with
// "\" read as "/", each once. `out` receives views into `normalized`, which
// holds the path as read; both buffers are reused from file to file.
void module_names_of_path(std::string_view path, std::string& normalized, std::vector<std::string_view>& out) {
  normalized.assign(path);
  for (char& c : normalized)
    if (c == '\\') c = '/';
  out.clear();
  auto add = [&](std::string_view name) {
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  std::string_view text = normalized;
  size_t slash = text.rfind('/');
  std::string_view last = text.substr(slash == std::string_view::npos ? 0 : slash + 1);
  size_t dot = last.rfind('.');
  add(dot == std::string_view::npos ? last : last.substr(0, dot));
  if (slash == std::string_view::npos) return;
  std::string_view dirs = text.substr(0, slash);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find('/', start);
    if (end == std::string_view::npos) end = dirs.size();
    add(dirs.substr(start, end - start));
    start = end + 1;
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

// The members of an extra object the Terraform pass looks at.
enum TerraformMember {
  kTfSourceLanguage,
  kTfEvidenceSource,
  kTfRelationshipRole,
  kTfOriginalSymbolName,
  kTerraformMemberCount,
};
constexpr std::string_view kTerraformMemberKeys[kTerraformMemberCount] = {
    "source_language", "evidence_source", "relationship_role", "original_symbol_name"};

// A handler reference the pass decides: its edge's target, kept in the
// pass's TextStore, and the number of what it looks up: its function name
// alone, or its function name and module (see module_key).
struct HandlerRef {
  int64_t id = 0;
  std::string_view target_qualified;
  uint32_t slot = 0;
  bool has_module = false;
};

// The handler texts' function names, and function names with a module, by
// number.
struct HandlerLookups {
  TextSlots names;
  TextSlots modules;
};

// The look-up text of a function name in a module: name, "\0", module.
std::string_view module_key(std::string& buffer, std::string_view function, std::string_view module) {
  buffer.assign(function);
  buffer += '\0';
  buffer += module;
  return buffer;
}

// The handler text of a Terraform handler attribute's extra; nullopt for
// any other edge. A text that is no JSON is an error.
Result<std::optional<std::string_view>> handler_symbol(std::string_view extra,
                                                        std::span<JsonMember, kTerraformMemberCount> members) {
  auto shape = read_json_members(extra, kTerraformMemberKeys, members);
  if (!shape) return fail(GraphError::json(shape.error().text()));
  if (*shape != JsonMembersShape::Object) return std::nullopt;
  if (!members[kTfSourceLanguage].is_string("terraform")) return std::nullopt;
  if (!members[kTfEvidenceSource].is_string("handler") && !members[kTfEvidenceSource].is_string("entry_point"))
    return std::nullopt;
  if (!members[kTfRelationshipRole].is_string("maps_entrypoint")) return std::nullopt;
  const JsonMember& symbol = members[kTfOriginalSymbolName];
  if (symbol.kind != JsonMember::Kind::String || symbol.text.empty()) return std::nullopt;
  return std::optional<std::string_view>(symbol.text);
}

// The handler references among the rows of the pass's edge query, their
// texts kept in `texts` and what they look up numbered in `lookups`; texts
// that name nothing are only counted. All rows are read before a bad extra
// is reported, so a failing read of a later row is the error the pass
// reports.
Result<std::deque<HandlerRef>> read_handler_refs(sql::Connection& conn, TextStore& texts, HandlerLookups& lookups,
                                                 TerraformRefCounts& counts) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kTerraformRefs));
  std::deque<HandlerRef> refs;
  std::optional<GraphError> bad_extra;
  JsonMember members[kTerraformMemberCount];
  std::string key;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    HV_ASSIGN(RefRow row_read, read_ref_row(stmt));
    const std::optional<std::string_view>& extra = row_read.extra;
    if (bad_extra || !extra || extra->empty()) continue;
    auto symbol = handler_symbol(*extra, members);
    if (!symbol) {
      bad_extra = std::move(symbol.error());
      continue;
    }
    if (!*symbol) continue;
    std::optional<HandlerText> h = split_handler(**symbol);
    if (!h) {
      ++counts.still_unresolved;
      continue;
    }
    HandlerRef ref;
    ref.id = row_read.id;
    ref.target_qualified = texts.keep(row_read.target_qualified);
    ref.has_module = h->has_module;
    // Every function name is numbered, so that the nodes read are those
    // of the names asked for.
    uint32_t name_slot = kept_slot(lookups.names, texts, h->function);
    ref.slot = h->has_module ? kept_slot(lookups.modules, texts, module_key(key, h->function, h->module)) : name_slot;
    refs.push_back(ref);
  }
  if (bad_extra) return fail(std::move(*bad_extra));
  return refs;
}

// The one node a look-up found, or that it found none or several: the
// count of nodes (up to two) and the first.
struct HandlerChoice {
  int count = 0;
  size_t node = 0;
};

// A Function or Test node a handler text may name.
struct HandlerNode {
  std::string_view qualified_name;
  std::string_view language;
  bool has_language = false;
};

// What the nodes offer the references: the choice for each function name
// and for each function name and module the references ask for, by their
// numbers. Only nodes that are some choice's first are kept.
struct HandlerNodes {
  std::deque<HandlerNode> nodes;
  std::vector<HandlerChoice> by_name;
  std::vector<HandlerChoice> by_module;
};

Result<HandlerNodes> read_handler_nodes(sql::Connection& conn, const HandlerLookups& lookups, TextStore& texts) {
  HandlerNodes out;
  if (lookups.names.size() == 0) return out;
  const TextSlots& names = lookups.names;
  const TextSlots& modules = lookups.modules;
  std::string key;
  out.by_name.resize(names.size());
  out.by_module.resize(modules.size());
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kTerraformCandidates));
  std::string path;
  std::vector<std::string_view> file_modules;
  std::vector<HandlerChoice*> chosen;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    if (stmt.column_type(0) != SQLITE_TEXT) continue;
    std::string_view name = stmt.raw_text(0);
    std::optional<size_t> slot = names.find(name);
    if (!slot) continue;
    HV_ASSIGN(std::string_view qualified_name, stmt.get_text_view(1));
    HV_ASSIGN(std::optional<std::string_view> language, stmt.get_opt_text_view(2));
    HV_ASSIGN(std::optional<std::string_view> file_path, stmt.get_opt_text_view(3));
    chosen.assign(1, &out.by_name[*slot]);
    if (file_path) {
      module_names_of_path(*file_path, path, file_modules);
      for (std::string_view module : file_modules)
        if (std::optional<size_t> asked = modules.find(module_key(key, name, module)))
          chosen.push_back(&out.by_module[*asked]);
    }
    bool first = std::ranges::any_of(chosen, [](const HandlerChoice* c) { return c->count == 0; });
    if (first) {
      HandlerNode& node = out.nodes.emplace_back();
      node.qualified_name = texts.keep(qualified_name);
      node.has_language = language.has_value();
      if (language) node.language = texts.keep(*language);
    }
    for (HandlerChoice* c : chosen) {
      if (c->count == 0) c->node = out.nodes.size() - 1;
      c->count = std::min(c->count + 1, 2);
    }
  }
}

// The one node of the function's name whose file answers to the module,
// when there is a module; null for none or several.
const HandlerNode* choose_handler_node(const HandlerRef& ref, const HandlerNodes& nodes) {
  const HandlerChoice& choice = ref.has_module ? nodes.by_module[ref.slot] : nodes.by_name[ref.slot];
  return choice.count == 1 ? &nodes.nodes[choice.node] : nullptr;
}

Result<TerraformRefCounts> terraform_pass(sql::Connection& conn) {
  TerraformRefCounts counts;
  TextStore texts;
  HandlerLookups lookups;
  HV_ASSIGN(std::deque<HandlerRef> refs, read_handler_refs(conn, texts, lookups, counts));
  HV_ASSIGN(HandlerNodes nodes, read_handler_nodes(conn, lookups, texts));
  HV_ASSIGN(sql::Statement read_extra, conn.prepare(kReadExtra));
  HV_ASSIGN(sql::Statement resolve, conn.prepare(kTerraformResolve));
  for (const HandlerRef& ref : refs) {
    const HandlerNode* node = choose_handler_node(ref, nodes);
    if (!node) {
      ++counts.still_unresolved;
      continue;
    }
    if (node->qualified_name == ref.target_qualified) continue;
    HV_ASSIGN(JsonValue extra, stored_extra(read_extra, ref.id));
    extra["target_language"] = node->has_language ? node->language : "unknown";
    extra["confidence"] = 0.8;
    extra["confidence_tier"] = "HIGH";
    resolve.reset();
    HV_TRY(resolve.bind_text(1, node->qualified_name));
    HV_TRY(resolve.bind_text(2, last_qualified_segment(node->qualified_name)));
    HV_TRY(resolve.bind_text(3, write_json(extra)));
    HV_TRY(resolve.bind_double(4, 0.8));
    HV_TRY(resolve.bind_text(5, "HIGH"));
    HV_TRY(resolve.bind_int(6, ref.id));
    HV_TRY(resolve.run());
    ++counts.resolved;
  }
  return counts;
}

}  // namespace

Result<MarkdownRefCounts> resolve_markdown_artifact_refs(sql::Connection& conn) {
  return with_wide_page_cache(conn, markdown_pass);
}

Result<TerraformRefCounts> resolve_terraform_artifact_refs(sql::Connection& conn) {
  return with_wide_page_cache(conn, terraform_pass);
}

}  // namespace holvek
