// bare_names.cpp: bare-name call and inheritance resolution and the
// demotion of edges with unresolved endpoints.
#include "postproc/resolution/bare_names.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/json_members.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/page_cache.h"
#include "graph/batch_writer.h"
#include "graph/in_list.h"
#include "graph/rows.h"
#include "parser/call_form.h"
#include "parser/lang/java_types.h"
#include "parser/records.h"
#include "parser/text.h"
#include "postproc/resolution/candidate_chooser.h"
#include "postproc/resolution/candidate_lists.h"
#include "postproc/resolution/class_ancestry.h"
#include "postproc/resolution/declared_results.h"
#include "postproc/resolution/stated_attributes.h"
#include "postproc/resolution/go_packages.h"
#include "postproc/resolution/csharp_call_reach.h"
#include "postproc/resolution/csharp_namespaces.h"
#include "postproc/resolution/java_packages.h"
#include "postproc/resolution/kotlin_packages.h"
#include "postproc/resolution/language_families.h"
#include "postproc/resolution/name_changes.h"
#include "postproc/resolution/tested_by.h"
#include "postproc/resolution/unguessed_definitions.h"

namespace holvek {

namespace {

constexpr const char* kCandidatesHead = "SELECT name, qualified_name FROM nodes WHERE kind IN (";

constexpr const char* kEveryNode =
    "SELECT kind, name, qualified_name, file_path, extra, modifiers, line_start, line_end FROM nodes";

constexpr const char* kEveryNodeName = "SELECT kind, qualified_name FROM nodes";
// The nodes of one name, for a pass over a few edges; their index is
// made at the first such pass.
constexpr const char* kNodesNamed =
    "SELECT kind, name, qualified_name, file_path, extra, modifiers, line_start, line_end FROM nodes WHERE name = ?";
constexpr const char* kNodeNameIndex = "CREATE INDEX IF NOT EXISTS idx_nodes_name ON nodes(name)";
constexpr const char* kFileExtra = "SELECT extra FROM nodes WHERE qualified_name = ? AND kind = 'File'";
constexpr const char* kNodeOfName =
    "SELECT 1 FROM nodes WHERE qualified_name = ? AND typeof(kind) = 'text' LIMIT 1";

// The edges a pass decides again: bare targets, and targets an earlier run
// resolved (their extra keeps the bare name). instr finds "::" as LIKE
// '%::%' would, for less. CALLS are most of the edges, so the calls pass
// reads the table through rather than by the kind index.
#define HV_BARE_CALL                                                                                   \
  "kind = 'CALLS' AND (instr(target_qualified, '::') = 0 OR extra LIKE '%\"bare_target\"%' "            \
  "OR extra LIKE '%\"call_form\":\"imported\"%')"
#define HV_BARE_BASE \
  "kind IN ('INHERITS', 'IMPLEMENTS') AND (instr(target_qualified, '::') = 0 OR extra LIKE '%\"bare_target\"%')"
#define HV_PLANNED "SELECT id, source_qualified, target_qualified, file_path, extra, target_name FROM edges "
#define HV_BY_ID "WHERE id IN (SELECT value FROM json_each(?1)) AND "

constexpr const char* kBareCalls = HV_PLANNED "NOT INDEXED WHERE " HV_BARE_CALL;
constexpr const char* kBareInheritance = HV_PLANNED "WHERE " HV_BARE_BASE;
// The same rows among the edges of a list of ids (an incremental run's).
constexpr const char* kBareCallsById = HV_PLANNED HV_BY_ID HV_BARE_CALL;
constexpr const char* kBareInheritanceById = HV_PLANNED HV_BY_ID HV_BARE_BASE;

#undef HV_BY_ID
#undef HV_PLANNED
#undef HV_BARE_BASE
#undef HV_BARE_CALL

// The CALLS edges whose target name, or target, is one of a list.
constexpr const char* kCallsNamed =
    "SELECT id FROM edges WHERE target_name IN (SELECT value FROM json_each(?1)) AND kind = 'CALLS'";
constexpr const char* kCallsTargeting =
    "SELECT id FROM edges WHERE target_qualified IN (SELECT value FROM json_each(?1)) AND kind = 'CALLS'";

constexpr const char* kRewrite =
    "UPDATE edges SET target_qualified = ?, target_name = ?, confidence = ?, confidence_tier = ?, extra = ? "
    "WHERE id = ?";

// The same write for an edge whose target name stays: leaving the column
// out of the SET spares its index the delete and insert.
constexpr const char* kRewriteKeepName =
    "UPDATE edges SET target_qualified = ?, confidence = ?, confidence_tier = ?, extra = ? WHERE id = ?";

constexpr const char* kMarkUnresolved = "UPDATE edges SET extra = ?, confidence = ?, confidence_tier = ? WHERE id = ?";

// Every edge, with what demotion and its undoing decide on; the extra,
// confidence and file are read only for restore candidates. The demotable
// kinds are most of the edges, so one pass over the table, picking the kinds
// as it goes, costs less than the kind index or an IN test on each row.
constexpr const char* kEveryEdge =
    "SELECT id, source_qualified, target_qualified, confidence_tier, extra, confidence, file_path, kind FROM edges";

constexpr const char* kAllQualifiedNames = "SELECT qualified_name FROM nodes";
constexpr const char* kFileLanguages = "SELECT DISTINCT language FROM nodes WHERE kind = 'File'";

// The same edges among a list of ids, and a look-up of one node's name.
constexpr const char* kEdgesById =
    "SELECT id, source_qualified, target_qualified, confidence_tier, extra, confidence, file_path, kind FROM edges "
    "WHERE id IN (SELECT value FROM json_each(?1))";
constexpr const char* kNodeNamed = "SELECT 1 FROM nodes WHERE qualified_name = ? LIMIT 1";
constexpr const char* kEdgesFrom = "SELECT id FROM edges WHERE source_qualified IN (SELECT value FROM json_each(?1))";
constexpr const char* kEdgesTo = "SELECT id FROM edges WHERE target_qualified IN (SELECT value FROM json_each(?1))";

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
// A guess on a receiver whose class may be outside the repository.
constexpr double kWeakGuessConfidence = 0.3;
constexpr double kUnresolvedConfidence = 0.3;
constexpr const char* kUnresolvedTier = "LOW";

constexpr const char* kUnresolvedKey = "bare_name_unresolved";

// Whether a path is a Python file's.
bool python_file(std::string_view path) {
  return path.ends_with(".py") || path.ends_with(".pyi") || path.ends_with(".pyw");
}

struct BareEdge {
  int64_t id = 0;
  std::string source_qualified;
  std::string target_qualified;
  std::string file_path;
  std::optional<std::string> target_name;  // the stored one, when it is text
  std::optional<std::string> extra_text;
  std::optional<JsonValue> extra;          // extra_text read, when needed
  std::optional<std::string> bare_target;  // set when an earlier run resolved the edge
  std::optional<std::string> chosen;       // the one visible candidate of its bare name
  bool weak = false;                       // chosen by a weak guess (LOW)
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

// The name the extractor stored as the edge's target.
const std::string& bare_name_of(const BareEdge& e) { return e.bare_target ? *e.bare_target : e.target_qualified; }

// Whether `target` is what a retarget of the bare name `bare` writes: a
// qualified name whose symbol is `bare` itself or ends in "." and `bare`, as
// the qualified names of the nodes named `bare` do. An edge whose extra
// holds "bare_target" but whose target is not of that shape was written so
// by its own writer, not by this pass.
bool retargeted_from(std::string_view target, std::string_view bare) {
  if (size_t sep = bare.find("::"); sep != std::string_view::npos && sep > 0) {
    // A target reached through an import (path::name, path::x.name): the
    // pass moved it to a definition of the name in another file.
    std::string_view symbol = bare.substr(sep + 2);
    symbol = symbol.substr(symbol.rfind('.') == std::string_view::npos ? 0 : symbol.rfind('.') + 1);
    if (symbol.empty() || target == bare || !target.ends_with(symbol)) return false;
    std::string_view head = target.substr(0, target.size() - symbol.size());
    if (head.ends_with("::")) return head.size() > 2;
    return head.ends_with('.') && head.find("::") != std::string_view::npos && head.find("::") > 0;
  }
  // A base written dotted or with arguments (mod.Base, Base[T]) is moved to
  // the class of its last name.
  bare = bare.substr(0, bare.find_first_of("[<("));
  bare = bare.substr(bare.rfind('.') == std::string_view::npos ? 0 : bare.rfind('.') + 1);
  if (bare.empty() || target.size() <= bare.size() || !target.ends_with(bare)) return false;
  std::string_view head = target.substr(0, target.size() - bare.size());
  if (head.ends_with("::")) return head.size() > 2;
  if (!head.ends_with('.')) return false;
  size_t sep = head.find("::");
  return sep != std::string_view::npos && sep > 0;
}

// The two prepared forms of the rewrite, with and without the target name.
struct RewriteStatements {
  sql::Statement with_name;
  sql::Statement keep_name;
};

Result<RewriteStatements> prepare_rewrite(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement with_name, conn.prepare(kRewrite));
  HV_ASSIGN(sql::Statement keep_name, conn.prepare(kRewriteKeepName));
  return RewriteStatements{std::move(with_name), std::move(keep_name)};
}

Status rewrite(RewriteStatements& update, const BareEdge& e, std::string_view target, std::string_view target_name,
               double confidence, std::string_view tier, const JsonValue& extra) {
  const bool keep_name = target_name == e.target_name;
  sql::Statement& st = keep_name ? update.keep_name : update.with_name;
  st.reset();
  int i = 1;
  HV_TRY(st.bind_text(i++, target));
  if (!keep_name) HV_TRY(st.bind_text(i++, target_name));
  HV_TRY(st.bind_double(i++, confidence));
  HV_TRY(st.bind_text(i++, tier));
  HV_TRY(st.bind_text(i++, extra_json_text(extra)));
  HV_TRY(st.bind_int(i, e.id));
  return st.run();
}

// Points the edge at `target`; its extra keeps the bare name, so that later
// runs can decide the edge again, and loses an earlier unresolved mark.
Status retarget(RewriteStatements& update, BareEdge& e, const std::string& target) {
  HV_ASSIGN(JsonValue* extra, extra_of(e));
  if (extra->is_object()) {
    (*extra)[kBareTargetKey] = bare_name_of(e);
    extra->erase(kUnresolvedKey);
    if (extra->contains(kUntypedReceiverKey) || e.weak)
      return rewrite(update, e, target, last_qualified_segment(target), kWeakGuessConfidence, "LOW", *extra);
  }
  return rewrite(update, e, target, last_qualified_segment(target), kResolvedConfidence, kResolvedTier, *extra);
}

// Gives an edge an earlier run resolved its bare target back, with the
// confidence its extractor gave it, as the store writer derives it.
Status restore_bare_target(RewriteStatements& update, BareEdge& e) {
  std::string bare = *e.bare_target;
  HV_ASSIGN(JsonValue* extra, extra_of(e));
  extra->erase(kBareTargetKey);
  EdgeConfidence c = demote_unresolved(edge_confidence_from_value(*extra), e.source_qualified, bare);
  HV_TRY(rewrite(update, e, bare, edge_target_name(bare), c.confidence, tier_name(c.tier), *extra));
  e.bare_target.reset();
  e.target_qualified = bare;
  e.target_name = std::string(edge_target_name(bare));
  return {};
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
  CandidateLists candidates;
  // The same candidates split by shape: top-level definitions (path::name)
  // and members (path::Class.name), for calls whose form allows only one.
  CandidateLists top_level;
  CandidateLists members;
  // Qualified names of every node: whether a target reached through an
  // import names a definition. Read at the first such target (most passes
  // meet none), so a pass without one holds no copy of every node's name.
  std::optional<parser::StringSet> node_names;
  // Set on a pass over a few edges: whether a name names a node is looked
  // up by the index (name_lookup, answers kept in `named`) until a look-up
  // that follows bases reads node_names whole.
  bool names_by_index = false;
  std::optional<sql::Statement> name_lookup;
  parser::StringMap<bool> named;
  // Every candidate with its file and name, kept in `own_texts`: the rows
  // the resolver's map of a file's own definitions is made from, once a
  // call needs it (a pass of member calls never does, and so never pays
  // for a key per definition).
  struct OwnRow {
    std::string_view file, name, kept;
    bool top_level;
  };
  std::vector<OwnRow> own_rows;
  TextStore own_texts;
  // The classes' bases, read at the first call that follows them.
  std::optional<ClassAncestry> ancestry;
  // Candidates declared private: never the callee of a call in another file.
  parser::StringSet private_members;
  // Candidates reached by name only from some places (local functions) or
  // never (functions a test framework runs).
  UnguessedDefinitions unguessed;
  // C# methods a call's form rules out (a static one on a value, one of
  // other arities).
  CSharpCallReach csharp_reach;
  // What Python classes state their attributes hold, read at the first call
  // made on an inherited attribute.
  std::optional<StatedAttributes> attributes;
  // Set on a pass over a few edges: the candidates are read name by name
  // through the index on names (nodes_named), each name once (`read`),
  // before an edge that may look the name up is decided.
  std::optional<sql::Statement> nodes_named;
  parser::StringSet read;
  std::span<const std::string_view> kinds;
  // Set on the pass over bases (INHERITS, IMPLEMENTS).
  bool bases = false;
  // Python modules' names that hold an outside class's instance, by file,
  // read at the first call made on one of the module's names.
  parser::StringMap<parser::StringSet> outside_values;
  std::optional<sql::Statement> file_extra;
  // Whether the lookups above are read: a whole pass reads them at its
  // first edge that needs deciding (need_lookups), so a pass whose edges
  // the typed passes all decided reads no node.
  bool built = false;
  std::string_view last_file;  // the own_texts copy of the last own row's file
};

// A C# constructor: a member named as its class. `new C(...)` names the
// class, as it does for a class declaring no constructor, so the
// constructor is no second candidate of the name.
bool is_csharp_constructor(std::string_view kind, std::string_view name, std::string_view qualified) {
  if (kind != "Function") return false;
  const size_t sep = qualified.find("::");
  if (sep == std::string_view::npos || !qualified.substr(0, sep).ends_with(".cs")) return false;
  std::string_view owner = parser::class_of_qualified(qualified);
  if (size_t dot = owner.rfind('.'); dot != std::string_view::npos) owner = owner.substr(dot + 1);
  return !owner.empty() && owner == name;
}

// The three lookups from one read of the nodes in table order: File nodes
// give their declared namespaces, Class nodes their files, nodes of `kinds`
// the candidates. Most nodes are of these kinds, and a read through the kind
// index would look each row up by its id. The lookups hold the same entries
// as import_targets_by_file, symbol_visibility_by_file and
// bare_name_candidates give; only a name's candidates may come in another
// order, which no choice depends on.
// Adds the node of the current row (kind, name, qualified name, file,
// extra, modifiers, lines) to the candidates when it is of one of
// `kinds`.
Status add_candidate(const sql::Statement& stmt, std::span<const std::string_view> kinds, Lookups& l) {
  std::string_view kind = stmt.raw_text(0);
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) return {};
  HV_ASSIGN(std::string_view name, stmt.get_text_view(1));
  HV_ASSIGN(std::string_view qualified, stmt.get_text_view(2));
  if (is_csharp_constructor(kind, name, qualified)) return {};
  // A Java method of a private member class is as private (its extra's
  // parser::kJavaFilePrivateKey).
  static const std::string kFilePrivate = "\"" + std::string(parser::kJavaFilePrivateKey) + "\":true";
  if ((stmt.column_type(5) == SQLITE_TEXT && stmt.raw_text(5) == "private") ||
      (stmt.column_type(4) == SQLITE_TEXT && stmt.raw_text(4).find(kFilePrivate) != std::string_view::npos))
    l.private_members.emplace(qualified);
  if (stmt.column_type(4) == SQLITE_TEXT) HV_TRY(l.unguessed.note(kind, qualified, stmt.raw_text(4), stmt.raw_int(6),
                                                        stmt.raw_int(7)));
  if (stmt.column_type(4) == SQLITE_TEXT) HV_TRY(l.csharp_reach.note(kind, qualified, stmt.raw_text(4)));
  l.candidates.add(name, qualified);
  (parser::class_of_qualified(qualified).empty() ? l.top_level : l.members).add(name, qualified);
  HV_ASSIGN(std::string_view file, stmt.get_text_view(3));
  const std::string_view kept = l.candidates.find(name)->back();
  // Rows come file by file: a file's text is kept once for its run.
  if (l.own_rows.empty() || l.own_rows.back().file != file) l.last_file = l.own_texts.keep(file);
  l.own_rows.push_back({l.last_file, l.own_texts.keep(name), kept, parser::class_of_qualified(qualified).empty()});
  return {};
}

Status build_lookups(sql::Connection& conn, std::span<const std::string_view> kinds, Lookups& l) {
  HV_ASSIGN(l.imports, import_targets_by_file(conn));
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kEveryNode));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    if (stmt.column_type(0) != SQLITE_TEXT) continue;
    std::string_view kind = stmt.raw_text(0);
    if (kind == "File") {
      if (stmt.is_null(4) || !declares_namespaces(stmt.raw_text(4))) continue;
      HV_ASSIGN(std::string file, stmt.get_text(3));
      HV_ASSIGN(std::string extra, stmt.get_text(4));
      HV_TRY(add_declared_namespaces(l.visibility, file, extra));
      continue;
    }
    if (kind == "Class") {
      HV_ASSIGN(std::string name, stmt.get_text(1));
      HV_ASSIGN(std::string file, stmt.get_text(3));
      l.visibility.class_files_by_name[name].insert(std::move(file));
    }
    HV_TRY(add_candidate(stmt, kinds, l));
  }
  return add_imported_namespaces(conn, l.visibility);
}

// The same lookups for a pass over a few edges: imports and visibility
// read whole (imports, File and Class nodes), the candidates left to
// need_candidates.
Status build_lookups_by_name(sql::Connection& conn, std::span<const std::string_view> kinds, Lookups& l) {
  HV_ASSIGN(l.imports, import_targets_by_file(conn));
  HV_ASSIGN(l.visibility, symbol_visibility_by_file(conn));
  HV_TRY(conn.execute(kNodeNameIndex));
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kNodesNamed));
  l.nodes_named = std::move(stmt);
  l.kinds = kinds;
  l.built = true;
  return {};
}

// The lookups of a whole pass, read at the first edge that needs them.
Status need_lookups(sql::Connection& conn, Lookups& l) {
  if (l.built) return {};
  l.built = true;
  return build_lookups(conn, l.kinds, l);
}

// Reads the candidates of `name` when they are read name by name.
Status need_candidates(Lookups& l, std::string_view name) {
  if (!l.nodes_named || name.empty() || l.read.contains(name)) return {};
  l.read.emplace(name);
  sql::Statement& stmt = *l.nodes_named;
  stmt.reset();
  HV_TRY(stmt.bind_text(1, name));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    if (stmt.column_type(0) != SQLITE_TEXT) continue;
    HV_TRY(add_candidate(stmt, l.kinds, l));
  }
}

// The same for a written name and each of its parts: every name deciding
// it looks up (the module's name, a class's, a member's) is one of them.
Status need_candidates_of_parts(Lookups& l, std::string_view written) {
  if (!l.nodes_named) return {};
  HV_TRY(need_candidates(l, written));
  size_t start = 0;
  for (size_t i = 0; i <= written.size(); ++i) {
    const bool cut = i == written.size() || written[i] == '.' || written[i] == ':';
    if (!cut) continue;
    HV_TRY(need_candidates(l, written.substr(start, i - start)));
    start = i + 1;
  }
  return {};
}

// Every node's qualified name, read once.
Status load_node_names(sql::Connection& conn, Lookups& l) {
  if (l.node_names) return {};
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kEveryNodeName));
  parser::StringSet names;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    if (stmt.column_type(0) == SQLITE_TEXT && stmt.column_type(1) == SQLITE_TEXT) names.emplace(stmt.raw_text(1));
  }
  l.node_names = std::move(names);
  return {};
}

// Whether `qualified` is the qualified name of a node: from every node's
// name, read on first use, or, on a pass over a few edges until something
// needs them all, by the index, each name once.
Result<bool> names_a_node(sql::Connection& conn, Lookups& l, std::string_view qualified) {
  if (!l.node_names && l.names_by_index) {
    if (auto it = l.named.find(qualified); it != l.named.end()) return it->second;
    if (!l.name_lookup) {
      HV_ASSIGN(sql::Statement stmt, conn.prepare(kNodeOfName));
      l.name_lookup = std::move(stmt);
    }
    l.name_lookup->reset();
    HV_TRY(l.name_lookup->bind_text(1, qualified));
    HV_ASSIGN(bool found, l.name_lookup->step());
    l.named.emplace(std::string(qualified), found);
    return found;
  }
  HV_TRY(load_node_names(conn, l));
  return l.node_names->contains(qualified);
}

// The one visible candidate of a bare name from a source file, decided once
// per name and run of rows: rows come file by file, and the rows of one file
// call the same names again and again. The file is looked up once per run.
class Resolver {
 public:
  explicit Resolver(const Lookups& l) : lookups_(l), chooser_(l.candidates, l.imports, l.visibility) {}

  // Null for none or several; points into the candidate lists. The call's
  // form picks the candidates: a bare name only top-level definitions, a
  // member call only members, a member of a built-in type's name none.
  // `exclude`, when given, is a candidate left out when the others decide:
  // of two visible candidates one may be the caller itself.
  const std::string_view* resolve(std::string_view name, std::string_view source_file,
                                  parser::CallForm form = parser::CallForm::Unmarked,
                                  std::string_view exclude = {}) {
    if (source_file.empty()) return nullptr;
    const CandidateLists::List* list = nullptr;
    switch (form) {
      case parser::CallForm::Bare: list = lookups_.top_level.find(name); break;
      case parser::CallForm::Member:
      case parser::CallForm::Super: list = lookups_.members.find(name); break;
      case parser::CallForm::BuiltinMember: return nullptr;
      default: list = chooser_.candidates_of(name); break;
    }
    if (!list) return nullptr;
    if (run_ == 0 || source_file != file_) {
      file_.assign(source_file);
      source_ = chooser_.source(file_);
      ++run_;
    }
    Choice& choice = memo_[list];
    if (choice.run != run_) choice = {run_, chooser_.choose(*list, source_)};
    if (!choice.chosen && !exclude.empty()) return choose_without(*list, exclude);
    // A name the source file defines once is that definition, whatever
    // its imports define (a base class of the file's own); not so for a
    // member call, whose receiver may hold any class.
    if (!choice.chosen && form != parser::CallForm::Member && form != parser::CallForm::Super)
      return own_definition(name, source_file, form == parser::CallForm::Bare);
    return choice.chosen;
  }

 private:
  struct Choice {
    uint64_t run = 0;
    const std::string_view* chosen = nullptr;
  };

  // The one candidate of a short list visible from the current file once
  // `exclude` is left out; points into `list`. Longer lists are indexed by
  // the chooser under their own address, so they are not cut.
  const std::string_view* choose_without(const CandidateLists::List& list, std::string_view exclude) {
    if (list.size() > kShortList) return nullptr;
    auto at = std::find(list.begin(), list.end(), exclude);
    if (at == list.end()) return nullptr;
    CandidateLists::List rest;
    for (const std::string_view& candidate : list)
      if (candidate != exclude) rest.push_back(candidate);
    const std::string_view* chosen = chooser_.choose(rest, source_);
    if (!chosen) return nullptr;
    return &*std::find(list.begin(), list.end(), *chosen);
  }

  // The one candidate of the name defined in `file`; null for none or
  // several.
  const std::string_view* own_definition(std::string_view name, std::string_view file, bool top_level_only) {
    if (own_rows_seen_ != lookups_.own_rows.size()) add_own_rows();
    if (own_file_ != file || !own_file_known_) {
      own_file_.assign(file);
      own_file_known_ = true;
      auto it = own_.find(own_file_);
      own_defs_ = it == own_.end() ? nullptr : &it->second;
    }
    if (!own_defs_) return nullptr;
    if (own_defs_->rows.size() > kShortList) return own_in_map(*own_defs_, name, top_level_only);
    const std::string_view* found = nullptr;
    for (uint32_t at : own_defs_->rows) {
      const Lookups::OwnRow& row = lookups_.own_rows[at];
      if (row.name != name || (top_level_only && !row.top_level)) continue;
      if (found) return nullptr;
      found = &row.kept;
    }
    return found;
  }

  // A file's definitions: their rows, and for a file of many, name ->
  // the one candidate of the name (empty when several), name "\0" the
  // same among top-level ones, made at the file's first look-up.
  struct OwnDefs {
    std::vector<uint32_t> rows;
    std::optional<parser::StringMap<std::string_view>> by_name;
  };

  // Files by name, made at the first own_definition (a pass of member
  // calls never asks, and so never pays for an entry per file), and
  // brought up to date with rows read since, name by name: a file that
  // gains rows loses its map and the file looked up last is looked up again.
  void add_own_rows() {
    for (uint32_t at = static_cast<uint32_t>(own_rows_seen_); at < lookups_.own_rows.size(); ++at) {
      std::string_view file = lookups_.own_rows[at].file;
      auto found = own_.find(file);
      if (found == own_.end()) found = own_.emplace(std::string(file), OwnDefs{}).first;
      found->second.rows.push_back(at);
      found->second.by_name.reset();
    }
    own_rows_seen_ = lookups_.own_rows.size();
    own_file_known_ = false;
  }

  const std::string_view* own_in_map(OwnDefs& defs, std::string_view name, bool top_level_only) {
    if (!defs.by_name) {
      defs.by_name.emplace();
      std::string key;
      for (uint32_t at : defs.rows) {
        const Lookups::OwnRow& row = lookups_.own_rows[at];
        key.assign(row.name);
        for (int shape = 0; shape < 2; ++shape) {
          if (shape == 1) {
            if (!row.top_level) break;
            key += '\0';
          }
          auto [own, added] = defs.by_name->try_emplace(key, row.kept);
          if (!added) own->second = {};
        }
      }
    }
    key_.assign(name);
    if (top_level_only) key_ += '\0';
    auto it = defs.by_name->find(key_);
    if (it == defs.by_name->end() || it->second.empty()) return nullptr;
    return &it->second;
  }

  // At most the chooser's scan limit: such a list is decided by testing each.
  static constexpr size_t kShortList = 8;

  const Lookups& lookups_;
  parser::StringMap<OwnDefs> own_;
  size_t own_rows_seen_ = 0;  // own_rows already in own_
  std::string own_file_;  // the file own_defs_ belongs to
  bool own_file_known_ = false;
  OwnDefs* own_defs_ = nullptr;
  std::string key_;  // own_definition's look-up key
  CandidateChooser chooser_;
  std::string file_;
  CandidateChooser::Source source_;  // of file_
  uint64_t run_ = 0;                 // counts the runs of rows of one file
  std::unordered_map<const CandidateLists::List*, Choice> memo_;  // the current run's choices
};

// The bare name an earlier run kept in the extra, with the extra read when it
// had to be; neither when the extra does not name one. `foreign` is set when
// the extra holds the key but this pass did not write it.
struct KeptBareName {
  std::optional<JsonValue> extra;
  std::optional<std::string> bare_target;
  bool foreign = false;
};

Result<KeptBareName> kept_bare_name(std::string_view target, std::optional<std::string_view> extra_text) {
  KeptBareName kept;
  if (!extra_text || extra_text->find(kBareTargetKey) == std::string_view::npos) return kept;
  auto parsed = parse_json(*extra_text);
  if (!parsed) return fail(GraphError::json(parsed.error().text()));
  if (parsed->is_object()) {
    auto it = parsed->find(kBareTargetKey);
    if (it != parsed->end() && it->is_string()) {
      const std::string& bare = it->get_ref<const std::string&>();
      if (retargeted_from(target, bare))
        kept.bare_target = bare;
      else
        kept.foreign = true;
    }
  }
  kept.extra = std::move(*parsed);
  return kept;
}

// Whether an edge's extra holds the key by which an extractor says the
// callee is bound to a module or a parameter (parser::kCalleeBindingKey):
// no definition elsewhere is what such a call means, whatever its name.
// The text is read as JSON only when it holds the key's text at all.
Result<bool> callee_bound(std::optional<std::string_view> extra_text) {
  if (!extra_text || extra_text->find(parser::kCalleeBindingKey) == std::string_view::npos) return false;
  constexpr std::string_view keys[] = {parser::kCalleeBindingKey};
  JsonMember found[1];
  auto shape = read_json_members(*extra_text, keys, found);
  if (!shape) return fail(GraphError::json(shape.error().text()));
  return *shape == JsonMembersShape::Object && found[0].kind != JsonMember::Kind::Absent;
}

// Whether a call of `form` made in `source` may be guessed to run `chosen`:
// a member call on an unknown receiver not the caller itself (a method
// handing on to a same-named method of another object is the common case;
// a method calling itself through another receiver is not), super() not a
// member of the caller's own class.
bool form_allows(parser::CallForm form, std::string_view chosen, std::string_view source) {
  if (form == parser::CallForm::Member) return chosen != source;
  if (form == parser::CallForm::Super) {
    std::string_view own = parser::class_of_qualified(source);
    return own.empty() || parser::class_of_qualified(chosen) != own ||
           chosen.substr(0, chosen.find("::")) != source.substr(0, source.find("::"));
  }
  return true;
}

// The class a member's qualified name lies in (path::C.m -> path::C);
// empty for a top-level name.
std::string class_qualified(std::string_view qualified) {
  std::string_view cls = parser::class_of_qualified(qualified);
  if (cls.empty()) return {};
  return std::string(qualified.substr(0, qualified.find("::") + 2)) + std::string(cls);
}

// The classes' bases and every node's name, read at the first look-up that
// follows bases.
Status need_ancestry(sql::Connection& conn, Lookups& l) {
  HV_TRY(load_node_names(conn, l));
  if (!l.ancestry) {
    HV_ASSIGN(ClassAncestry read, ClassAncestry::read(conn));
    l.ancestry = std::move(read);
  }
  return {};
}

// The bases of a class resolved from its file's view (class_ancestry.h).
ClassAncestry::BaseResolver base_resolver(const Lookups& l) {
  return [&l](std::string_view base, std::string_view file) {
    return resolve_base(base, file, l.imports, l.visibility, *l.node_names);
  };
}

// The member `member` the class `cls` defines (when `include_self`) or
// inherits through the repository (class_ancestry.h).
Result<std::optional<std::string>> inherited_member(sql::Connection& conn, Lookups& l, std::string_view cls,
                                                    std::string_view member, bool include_self) {
  HV_TRY(need_ancestry(conn, l));
  const ClassAncestry::BaseResolver resolve = base_resolver(l);
  auto defined = [&l](std::string_view qualified) { return l.node_names->contains(qualified); };
  return l.ancestry->member_of(cls, member, include_self, resolve, defined);
}

// Whether the class of the method `caller` has bases written (INHERITS or
// IMPLEMENTS edges): its super() calls are then followed through them.
Result<bool> caller_bases_written(sql::Connection& conn, Lookups& l, std::string_view caller) {
  std::string own = class_qualified(caller);
  if (own.empty()) return false;
  HV_TRY(need_ancestry(conn, l));
  return l.ancestry->has_bases(own);
}

// Whether `chosen`, guessed for a call made in `caller`, is a member of a
// class derived from the caller's: an override below the caller's class is
// never what a call in that class is known to run.
Result<bool> member_of_subclass(sql::Connection& conn, Lookups& l, std::string_view chosen, std::string_view caller) {
  std::string chosen_class = class_qualified(chosen);
  std::string caller_class = class_qualified(caller);
  if (chosen_class.empty() || caller_class.empty() || chosen_class == caller_class) return false;
  HV_TRY(need_ancestry(conn, l));
  const ClassAncestry::BaseResolver resolve = base_resolver(l);
  return l.ancestry->derives_from(chosen_class, caller_class, resolve);
}

// A member call on what a definition of another file returns
// (parser::kResultOfKey in the extra): decided when that definition declares
// a result, as the member the declared class has or inherits (none when the
// type is no class of the repository); not decided without a declared
// result, when the call is guessed as any member call is.
struct ResultMember {
  bool decided = false;
  std::optional<std::string> chosen;
};

// The text an extra holds under `key`; nullopt when it holds none (the
// extra is read as JSON only when it holds the key's text at all).
Result<std::optional<std::string>> extra_text_value(std::string_view extra_text, std::string_view key) {
  if (extra_text.find(key) == std::string_view::npos) return std::nullopt;
  auto parsed = parse_json(extra_text);
  if (!parsed) return fail(GraphError::json(parsed.error().text()));
  if (!parsed->is_object()) return std::nullopt;
  auto it = parsed->find(std::string(key));
  if (it == parsed->end() || !it->is_string()) return std::nullopt;
  return std::optional<std::string>(it->get<std::string>());
}

Result<ResultMember> member_of_declared_result(sql::Connection& conn, Lookups& l, std::string_view extra_text,
                                               std::string_view member) {
  ResultMember out;
  HV_ASSIGN(std::optional<std::string> result_of, extra_text_value(extra_text, parser::kResultOfKey));
  if (!result_of) return out;
  const std::string& function = *result_of;
  HV_ASSIGN(std::optional<std::string> type, declared_result_type(conn, function));
  if (!type) return out;
  out.decided = true;
  HV_TRY(need_ancestry(conn, l));
  auto cls = resolve_base_class(*type, file_part_of_qualified_name(function, {}), l.imports, l.visibility,
                                *l.node_names);
  if (!cls) return out;
  HV_ASSIGN(out.chosen, inherited_member(conn, l, *cls, member, true));
  return out;
}

// A member call on an instance of a class the walker named but whose bases
// it could not follow (parser::kReceiverClassKey in the extra): decided when
// the class has or inherits the member through the repository; else not
// decided, and guessed as any member call is. A call on an attribute of the
// instance is decided by member_of_inherited_attribute.
// A member call on an attribute of an instance of `cls` (self.attr.m(),
// parser::kReceiverAttributeKey): the first class along cls's order that
// states the attribute decides; decided then, as the member the class it
// states has or inherits (none for a class not known for sure or outside
// the repository). Not decided when no class states it before the order
// ends or leaves the repository.
Result<ResultMember> member_of_inherited_attribute(sql::Connection& conn, Lookups& l, std::string_view cls,
                                                   std::string_view attribute, std::string_view member) {
  ResultMember out;
  if (!l.attributes) {
    HV_ASSIGN(StatedAttributes read, read_stated_attributes(conn));
    l.attributes = std::move(read);
  }
  HV_TRY(need_ancestry(conn, l));
  const ClassAncestry::BaseResolver resolve = base_resolver(l);
  // Looked up as a member no identifier can name ("@attr"), so the answers
  // the ancestry keeps per class and member are its own.
  constexpr std::string_view kMark = ".@";
  const StatedAttributes& stated = *l.attributes;
  auto states = [&stated, kMark](std::string_view key) {
    size_t at = key.rfind(kMark);
    return at != std::string_view::npos && stated.type_of(key.substr(0, at), key.substr(at + kMark.size()));
  };
  auto holder = l.ancestry->member_of(cls, "@" + std::string(attribute), true, resolve, states);
  if (!holder) return out;
  out.decided = true;
  std::string_view holder_class = std::string_view(*holder).substr(0, holder->rfind(kMark));
  const std::string* type = stated.type_of(holder_class, attribute);
  if (type == nullptr || type->empty()) return out;
  auto held = resolve_base_class(*type, file_part_of_qualified_name(holder_class, {}), l.imports, l.visibility,
                                 *l.node_names);
  if (!held) return out;
  HV_ASSIGN(out.chosen, inherited_member(conn, l, *held, member, true));
  return out;
}

Result<ResultMember> member_of_receiver_class(sql::Connection& conn, Lookups& l, std::string_view extra_text,
                                              std::string_view member) {
  ResultMember out;
  HV_ASSIGN(std::optional<std::string> cls, extra_text_value(extra_text, parser::kReceiverClassKey));
  if (!cls) return out;
  HV_ASSIGN(std::optional<std::string> attribute, extra_text_value(extra_text, parser::kReceiverAttributeKey));
  if (attribute) return member_of_inherited_attribute(conn, l, *cls, *attribute, member);
  HV_ASSIGN(out.chosen, inherited_member(conn, l, *cls, member, true));
  out.decided = out.chosen.has_value();
  return out;
}

// The class `owner` names in the module file `module`: its own class of
// that name, or the one a top-level name of the module stands for through
// the module's imports (a re-export). Nullopt when it names no class.
template <typename R>
Result<std::optional<std::string>> module_class(sql::Connection& conn, R& resolver, Lookups& l,
                                                std::string_view module, std::string_view owner) {
  std::string_view last = owner.substr(owner.rfind('.') == std::string_view::npos ? 0 : owner.rfind('.') + 1);
  auto files = l.visibility.class_files_by_name.find(std::string(last));
  if (files == l.visibility.class_files_by_name.end()) return std::nullopt;
  std::string own = std::string(module) + "::" + std::string(owner);
  HV_ASSIGN(bool own_class, names_a_node(conn, l, own));
  if (own_class && files->second.contains(std::string(module))) return own;
  if (owner.find('.') != std::string_view::npos) return std::nullopt;
  const std::string_view* chosen = resolver.resolve(owner, module, parser::CallForm::Bare);
  if (!chosen || !files->second.contains(std::string(file_part_of_qualified_name(*chosen, {}))))
    return std::nullopt;
  if (!parser::class_of_qualified(*chosen).empty()) return std::nullopt;
  return std::string(*chosen);
}

// Whether the Python module `file` lists `name` among the names it states
// hold an instance of a class outside the repository (its File node's
// extra, parser::kOutsideValuesKey); each file's list is read once.
Result<bool> holds_outside_value(sql::Connection& conn, Lookups& l, std::string_view file, std::string_view name) {
  if (!python_file(file) || name.find('.') != std::string_view::npos) return false;
  auto [it, added] = l.outside_values.try_emplace(std::string(file));
  if (added) {
    if (!l.file_extra) {
      HV_ASSIGN(sql::Statement stmt, conn.prepare(kFileExtra));
      l.file_extra = std::move(stmt);
    }
    l.file_extra->reset();
    HV_TRY(l.file_extra->bind_text(1, file));
    HV_ASSIGN(bool row, l.file_extra->step());
    if (row && l.file_extra->column_type(0) == SQLITE_TEXT) {
      std::string_view text = l.file_extra->raw_text(0);
      if (text.find(parser::kOutsideValuesKey) != std::string_view::npos) {
        auto parsed = parse_json(text);
        if (!parsed) return fail(GraphError::json(parsed.error().text()));
        auto names = parsed->is_object() ? parsed->find(parser::kOutsideValuesKey) : parsed->end();
        if (parsed->is_object() && names != parsed->end() && names->is_array())
          for (const JsonValue& n : *names)
            if (n.is_string()) it->second.insert(n.get<std::string>());
      }
    }
  }
  return it->second.contains(name);
}

// Modules a target reached through an import is followed through at most
// (path::m.n.f with m imported by path, n by m's file).
constexpr int kModuleHops = 4;

// A target reached through an import, path::name, that names no node: the
// one top-level definition of the name the module's file sees through its
// own imports (a re-export). For path::C.name, where C is a class of the
// module or one it re-exports, the member C has or inherits (none when the
// chain leaves the repository first). For path::x.name (a member of
// something else the module holds, such as an instance), the one member of
// that name the caller's file sees, as for a member call on an unknown
// receiver. A path::m.rest whose m is a module the file imports is first
// moved to that module's file (a module handing on a module it imports).
// Nullopt when the target names a node.
template <typename R>
Result<std::optional<std::string>> reexported_definition(sql::Connection& conn, R& resolver, Lookups& l,
                                                         std::string_view written, std::string_view caller_file,
                                                         std::string_view caller) {
  HV_ASSIGN(bool names_node, names_a_node(conn, l, written));
  if (names_node) return std::nullopt;
  // path::m.rest where m is a module the file imports (`import m` there):
  // m's own path::rest, followed a few modules on.
  std::string moved;
  std::string_view target = written;
  for (int hop = 0; hop < kModuleHops; ++hop) {
    size_t at = target.find("::");
    if (at == std::string_view::npos || at == 0) break;
    std::string_view symbol = target.substr(at + 2);
    size_t dot = symbol.find('.');
    if (dot == std::string_view::npos) break;
    auto module = imported_module_file(symbol.substr(0, dot), target.substr(0, at), l.imports);
    if (!module) break;
    moved = std::string(*module) + "::" + std::string(symbol.substr(dot + 1));
    target = moved;
    HV_ASSIGN(bool found, names_a_node(conn, l, target));
    if (found) return moved;
  }
  size_t sep = target.find("::");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  std::string_view symbol = target.substr(sep + 2);
  if (symbol.empty()) return std::nullopt;
  if (size_t dot = symbol.rfind('.'); dot != std::string_view::npos) {
    HV_ASSIGN(std::optional<std::string> cls, module_class(conn, resolver, l, target.substr(0, sep), symbol.substr(0, dot)));
    if (cls) return inherited_member(conn, l, *cls, symbol.substr(dot + 1), true);
    // A capitalised name reads as a class the module holds from elsewhere
    // (a name of an outside module): no guess by the member's name.
    std::string_view owner = symbol.substr(0, dot);
    owner = owner.substr(owner.rfind('.') == std::string_view::npos ? 0 : owner.rfind('.') + 1);
    if (!owner.empty() && owner.front() >= 'A' && owner.front() <= 'Z') return std::nullopt;
    // Nor for a name the module states holds an instance of an outside class.
    HV_ASSIGN(bool outside, holds_outside_value(conn, l, target.substr(0, sep), symbol.substr(0, dot)));
    if (outside) return std::nullopt;
    const std::string_view* chosen =
        resolver.resolve(symbol.substr(dot + 1), caller_file, parser::CallForm::Member, caller);
    if (!chosen || !form_allows(parser::CallForm::Member, *chosen, caller)) return std::nullopt;
    HV_ASSIGN(bool below, member_of_subclass(conn, l, *chosen, caller));
    if (below) return std::nullopt;
    return std::string(*chosen);
  }
  const std::string_view* chosen = resolver.resolve(symbol, target.substr(0, sep), parser::CallForm::Bare);
  if (!chosen) return std::nullopt;
  return std::string(*chosen);
}

// Steps through the rows of `select` (id, source, target, file, extra,
// target name) and keeps the edges the pass writes: those with one visible
// candidate that is not already their target, and those `unresolved_needed`
// asks for. Rows are looked at in place; only the kept ones are copied.
// The ids of the edges reached through an import whose name goes on past
// a module (path::X.m) are added to `dotted`.
template <typename UnresolvedNeeded>
Result<std::vector<BareEdge>> plan_edges(sql::Connection& conn, sql::Statement& stmt, Lookups& l,
                                         UnresolvedNeeded unresolved_needed, std::vector<int64_t>& dotted) {
  Resolver resolver(l);
  std::vector<BareEdge> kept;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    std::string_view target = stmt.raw_text(2);
    std::optional<std::string_view> extra_text;
    if (!stmt.is_null(4)) extra_text = stmt.raw_text(4);
    HV_ASSIGN(KeptBareName bare, kept_bare_name(target, extra_text));
    // An edge whose extra names a bare target the pass did not write is the
    // writer's own: its key is neither read nor overwritten.
    if (bare.foreign) continue;
    const parser::CallForm form =
        extra_text ? parser::call_form_in_extra_text(*extra_text) : parser::CallForm::Unmarked;
    const bool imported = form == parser::CallForm::Imported;
    if (!imported && !bare.bare_target && target.find("::") != std::string_view::npos) continue;
    std::string_view name = bare.bare_target ? std::string_view(*bare.bare_target) : target;
    if (!imported && looks_like_file_reference(name)) continue;
    HV_ASSIGN(bool bound, callee_bound(extra_text));
    if (bound) continue;
    HV_TRY(need_lookups(conn, l));
    HV_TRY(need_candidates_of_parts(l, name));
    if (imported && name.substr(name.find("::") == std::string_view::npos ? 0 : name.find("::") + 2)
                            .find('.') != std::string_view::npos)
      dotted.push_back(stmt.raw_int(0));
    std::string_view source = stmt.raw_text(1);
    std::string_view file_path = stmt.raw_text(3);
    std::optional<std::string> chosen;
    bool weak = false;
    bool followed_super = false;
    if (form == parser::CallForm::Super) {
      HV_ASSIGN(followed_super, caller_bases_written(conn, l, source));
    }
    ResultMember result;
    if (form == parser::CallForm::Member && extra_text) {
      HV_ASSIGN(result, member_of_declared_result(conn, l, *extra_text, name));
    }
    if ((form == parser::CallForm::Member || form == parser::CallForm::BuiltinMember) && extra_text &&
        !result.decided) {
      HV_ASSIGN(result, member_of_receiver_class(conn, l, *extra_text, name));
    }
    if (imported) {
      HV_ASSIGN(chosen,
                reexported_definition(conn, resolver, l, name, file_part_of_qualified_name(source, file_path), source));
    } else if (form == parser::CallForm::Super && followed_super) {
      // super() reaches the bases of the caller's class only.
      HV_ASSIGN(chosen, inherited_member(conn, l, class_qualified(source), name, false));
    } else if (result.decided) {
      chosen = std::move(result.chosen);
    } else {
      // A super() call of a class whose walker writes no bases is guessed
      // as before: a member of another class, never a subclass's.
      const bool guess = form == parser::CallForm::Member || form == parser::CallForm::Super;
      const std::string_view caller_file = file_part_of_qualified_name(source, file_path);
      const std::string_view* one = resolver.resolve(name, caller_file, form, guess ? source : std::string_view());
      if (one && !form_allows(form, *one, source)) one = nullptr;
      // A private member is reached from its own file only.
      if (one && l.private_members.contains(*one) && one->substr(0, one->find("::")) != caller_file) one = nullptr;
      if (one) {
        HV_ASSIGN(bool reachable, l.unguessed.reachable(conn, *one, source, caller_file));
        if (!reachable) one = nullptr;
      }
      if (one && extra_text) {
        HV_ASSIGN(bool reaches, l.csharp_reach.reaches(*one, caller_file, form, *extra_text));
        if (!reaches) one = nullptr;
      }
      if (one) {
        HV_ASSIGN(bool below, member_of_subclass(conn, l, *one, source));
        if (!below) chosen = std::string(*one);
        if (chosen && extra_text) {
          HV_ASSIGN(weak, CSharpCallReach::weak_guess(caller_file, form, name, *extra_text));
        }
      } else if (l.bases && python_file(caller_file) && name.find_first_of(".[") != std::string_view::npos) {
        // A Python base written dotted (mod.Base, a.Base for an aliased
        // import of a's Base) or with arguments (Base[T]), which no
        // definition is named: the class the method lookups follow it to.
        HV_TRY(need_ancestry(conn, l));
        chosen = resolve_base_class(name, caller_file, l.imports, l.visibility, *l.node_names);
      }
    }
    if (chosen && bare.bare_target && *chosen == target) continue;
    if (!chosen && !unresolved_needed(bare.bare_target.has_value())) continue;
    // A row the pass writes back is read with the typed reads: text that
    // is not valid UTF-8 fails the pass rather than being written on.
    BareEdge e;
    HV_ASSIGN(e.id, stmt.get_int(0));
    HV_ASSIGN(e.source_qualified, stmt.get_text(1));
    HV_ASSIGN(e.target_qualified, stmt.get_text(2));
    HV_ASSIGN(e.file_path, stmt.get_text(3));
    if (stmt.column_type(5) == SQLITE_TEXT) {
      HV_ASSIGN(e.target_name, stmt.get_text(5));
    }
    HV_ASSIGN(e.extra_text, stmt.get_opt_text(4));
    e.extra = std::move(bare.extra);
    e.bare_target = std::move(bare.bare_target);
    e.chosen = std::move(chosen);
    e.weak = weak;
    kept.push_back(std::move(e));
  }
  return kept;
}

// The edge ids of a list, bound as the statement's one parameter.
Result<sql::Statement> rows_by_id(sql::Connection& conn, const char* select, std::span<const int64_t> ids) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(select));
  HV_TRY(stmt.bind_text(1, json_array_of(ids)));
  return stmt;
}

// Appends the first column of each row of `select` run on the list `texts`.
Status add_ids(sql::Connection& conn, const char* select, std::span<const std::string> texts,
               std::vector<int64_t>& ids) {
  if (texts.empty()) return {};
  HV_ASSIGN(sql::Statement stmt, conn.prepare(select));
  HV_TRY(stmt.bind_text(1, json_array_of(texts)));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    ids.push_back(stmt.raw_int(0));
  }
}

void sort_unique(std::vector<int64_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// The CALLS edges whose answer the noted changes can move: those written
// since (their own row, their file's imports), those whose target name is
// the name of a definition that changed (a bare call, or one resolved to
// a top-level definition), those pointing at such a definition or at any
// definition of such a name (a member call resolved to C.m, which another
// m now makes ambiguous), and the standing dotted ones. Every other
// edge's answer rests on what did not change since it was decided.
Result<std::vector<int64_t>> calls_to_decide(sql::Connection& conn, Lookups& l, const NameChanges& changes) {
  std::vector<int64_t> ids = changes.edges;
  ids.insert(ids.end(), changes.dotted.begin(), changes.dotted.end());
  HV_TRY(add_ids(conn, kCallsNamed, changes.names, ids));
  std::vector<std::string> targets = changes.qualified;
  for (const std::string& name : changes.names) {
    HV_TRY(need_candidates(l, name));
    if (const CandidateLists::List* list = l.candidates.find(name))
      for (std::string_view candidate : *list) targets.emplace_back(candidate);
  }
  HV_TRY(add_ids(conn, kCallsTargeting, targets, ids));
  sort_unique(ids);
  return ids;
}

// What one pass reads: every row of `whole`, or, when `changes` allows,
// the rows of `by_id` among the ids `pick` gives once the lookups are read.
struct PassRows {
  const char* whole;
  const char* by_id;
};

// One pass over its rows: each edge goes to the one visible candidate of
// its bare name; the others `unresolved_needed` keeps are handed to
// `unresolved`. With `changes`, the standing dotted edges are stored.
template <typename Pick, typename UnresolvedNeeded, typename Unresolved>
Result<int64_t> resolve_edges(sql::Connection& conn, std::span<const std::string_view> kinds, PassRows rows_of,
                              const NameChanges* changes, Pick pick, RewrittenFiles* rewritten,
                              UnresolvedNeeded unresolved_needed, Unresolved unresolved, bool keeps_dotted,
                              bool bases = false) {
  Lookups l;
  l.bases = bases;
  const bool by_id = changes && !changes->whole;
  if (by_id) {
    HV_TRY(build_lookups_by_name(conn, kinds, l));
  } else {
    l.kinds = kinds;  // read by need_lookups
  }
  std::vector<int64_t> ids;
  std::optional<sql::Statement> stmt;
  if (by_id) {
    l.names_by_index = true;
    HV_ASSIGN(ids, pick(l));
    HV_ASSIGN(stmt, rows_by_id(conn, rows_of.by_id, ids));
  } else {
    HV_ASSIGN(stmt, conn.prepare(rows_of.whole));
  }
  std::vector<int64_t> dotted;
  HV_ASSIGN(std::vector<BareEdge> rows, plan_edges(conn, *stmt, l, unresolved_needed, dotted));
  if (changes && keeps_dotted) HV_TRY(store_dotted_edges(conn, !by_id, ids, dotted));
  HV_ASSIGN(RewriteStatements update, prepare_rewrite(conn));
  int64_t count = 0;
  for (BareEdge& e : rows) {
    const bool was_resolved = e.bare_target.has_value();
    if (e.chosen) {
      HV_TRY(retarget(update, e, *e.chosen));
      ++count;
    } else {
      HV_TRY(unresolved(update, e));
    }
    if (rewritten && (e.chosen || was_resolved)) rewritten->insert(e.file_path);
  }
  return count;
}

Result<int64_t> resolve_calls(sql::Connection& conn, RewrittenFiles* rewritten, const NameChanges* changes) {
  static constexpr std::array<std::string_view, 3> kKinds = {"Function", "Test", "Class"};
  // An unresolved call keeps its bare target; only one resolved earlier changes.
  auto needed = [](bool was_resolved) { return was_resolved; };
  auto pick = [&](Lookups& l) { return calls_to_decide(conn, l, *changes); };
  return resolve_edges(
      conn, kKinds, {kBareCalls, kBareCallsById}, changes, pick, rewritten, needed,
      [](RewriteStatements& update, BareEdge& e) -> Status {
        return e.bare_target ? restore_bare_target(update, e) : Status{};
      },
      true);
}

Result<int64_t> resolve_inheritance(sql::Connection& conn, RewrittenFiles* rewritten, const NameChanges* changes) {
  static constexpr std::array<std::string_view, 1> kKinds = {"Class"};
  HV_ASSIGN(sql::Statement mark, conn.prepare(kMarkUnresolved));
  auto needed = [](bool) { return true; };
  // Without a change to classes, imports or bases (which decides every
  // edge), a base's answer moves only with its own row.
  auto pick = [&](Lookups&) -> Result<std::vector<int64_t>> { return changes->edges; };
  if (changes && !changes->whole) {
    // Most changes write no base: then nothing is read at all.
    HV_ASSIGN(sql::Statement any, rows_by_id(conn, kBareInheritanceById, changes->edges));
    HV_ASSIGN(bool some, any.step());
    if (!some) return 0;
  }
  return resolve_edges(
      conn, kKinds, {kBareInheritance, kBareInheritanceById}, changes, pick, rewritten, needed,
      [&](RewriteStatements& update, BareEdge& e) -> Status {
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
      },
      false, true);
}

bool demotable_kind(std::string_view kind) {
  return std::find(kDemotableKinds.begin(), kDemotableKinds.end(), kind) != kDemotableKinds.end();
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

// A tier demotion may lower: NULL counts as EXTRACTED; LOW and UNKNOWN, in
// any ASCII case, are already as low as demotion goes.
bool demotable_tier(const sql::Statement& row, int column) {
  if (row.is_null(column)) return true;
  std::string_view tier = row.raw_text(column);
  return !parser::equal_ignore_ascii_case(tier, "LOW") && !parser::equal_ignore_ascii_case(tier, "UNKNOWN");
}

}  // namespace

std::optional<EdgeConfidence> restored_confidence(std::string_view text, double confidence, std::string_view source,
                                                  std::string_view target) {
  if (text.find(kUnresolvedKey) != std::string_view::npos) return std::nullopt;
  auto kept = kept_bare_name(target, text);
  if (!kept || kept->bare_target) return std::nullopt;  // unreadable, or a bare-name pass wrote it
  auto derived = edge_confidence_from_extra(text.empty() ? std::string_view("{}") : text);
  if (!derived) return std::nullopt;  // not JSON: no writer of ours stored it
  EdgeConfidence written = demote_unresolved(*derived, source, target);
  if (written.tier == ConfidenceTier::Low || written.tier == ConfidenceTier::Unknown) return std::nullopt;
  if (confidence != std::min(written.confidence, 0.2)) return std::nullopt;
  return written;
}

namespace {

// restored_confidence of a row of kEveryEdge or kEdgesById.
std::optional<EdgeConfidence> restored_row_confidence(const sql::Statement& row, std::string_view source,
                                                      std::string_view target) {
  std::string_view extra = row.is_null(4) ? std::string_view("{}") : row.raw_text(4);
  return holvek::restored_confidence(extra, row.raw_double(5), source, target);
}

// Whether a qualified name names a node: from every node's name read once
// on a whole pass, by the index on a pass over a few edges.
class KnownNames {
 public:
  static Result<KnownNames> whole(sql::Connection& conn) {
    KnownNames out;
    HV_ASSIGN(parser::StringSet names, node_names(conn));
    out.all_ = std::move(names);
    return out;
  }
  static Result<KnownNames> by_index(sql::Connection& conn) {
    KnownNames out;
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kNodeNamed));
    out.lookup_ = std::move(stmt);
    return out;
  }

  // An endpoint that names a node and is not an unresolved placeholder (the
  // prefix compared as SQL's LIKE does: A-Z and a-z alike).
  Result<bool> known(std::string_view name) {
    if (parser::starts_with_ignore_ascii_case(name, kUnresolvedPrefix)) return false;
    if (all_) return all_->contains(name);
    if (auto it = seen_.find(name); it != seen_.end()) return it->second;
    lookup_->reset();
    HV_TRY(lookup_->bind_text(1, name));
    HV_ASSIGN(bool found, lookup_->step());
    seen_.emplace(std::string(name), found);
    return found;
  }

 private:
  std::optional<parser::StringSet> all_;
  std::optional<sql::Statement> lookup_;
  parser::StringMap<bool> seen_;
};

// One read of the demotable edges decides both steps. Restoring first and
// demoting after touch disjoint rows: a restored edge has both endpoints,
// so demotion would not take it, and demotion reads no row restoring changed.
Result<DemotionPlan> plan_demotion(sql::Statement& select, KnownNames& nodes) {
  DemotionPlan plan;
  for (;;) {
    HV_ASSIGN(bool row, select.step());
    if (!row) break;
    if (!demotable_kind(select.raw_text(7))) continue;
    std::string_view source = select.raw_text(1);
    std::string_view target = select.raw_text(2);
    HV_ASSIGN(bool source_known, nodes.known(source));
    bool known = source_known;
    if (known) {
      HV_ASSIGN(known, nodes.known(target));
    }
    if (!known) {
      if (demotable_tier(select, 3)) plan.demote.push_back(select.raw_int(0));
      continue;
    }
    if (select.column_type(3) != SQLITE_TEXT || select.raw_text(3) != "LOW") continue;
    auto written = restored_row_confidence(select, source, target);
    if (!written) continue;
    HV_ASSIGN(int64_t id, select.get_int(0));
    HV_ASSIGN(std::string file_path, select.get_text(6));
    plan.restore.push_back({id, *written, std::move(file_path)});
  }
  return plan;
}

// The edges whose demotion a run's changes can move: those written since
// it was last decided, and those with an end at a node added, removed or
// changed.
Result<std::vector<int64_t>> edges_to_demote(sql::Connection& conn, const NameChanges& changes) {
  HV_ASSIGN(std::vector<int64_t> ids, noted_edges(conn));
  HV_TRY(add_ids(conn, kEdgesFrom, changes.qualified, ids));
  HV_TRY(add_ids(conn, kEdgesTo, changes.qualified, ids));
  sort_unique(ids);
  return ids;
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

// The languages of the stored File nodes.
Result<parser::StringSet> file_languages(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kFileLanguages));
  parser::StringSet out;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    if (stmt.column_type(0) == SQLITE_TEXT) out.emplace(stmt.raw_text(0));
  }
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
  // Every suffix is one dot and letters, so only the text from the last dot
  // can match one.
  size_t dot = head.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view tail = head.substr(dot);
  return std::any_of(kFileReferenceSuffixes.begin(), kFileReferenceSuffixes.end(),
                     [&](std::string_view suffix) { return parser::equal_ignore_ascii_case(tail, suffix); });
}

std::optional<std::string> unique_resolution_candidate(const std::vector<std::string>& candidates,
                                                       std::string_view source_file, const StringSetMap& imports,
                                                       const SymbolVisibility& visibility) {
  const std::string* found = nullptr;
  const SourceFileView source = source_file_view(source_file, imports, visibility);
  const LanguageFamily family = language_family_of_path(source_file);
  for (const std::string& candidate : candidates) {
    if (!families_meet(family, language_family_of_path(file_part_of_qualified_name(candidate, {})))) continue;
    if (!candidate_visible_from(candidate, source, visibility)) continue;
    if (found) return std::nullopt;
    found = &candidate;
  }
  if (!found) return std::nullopt;
  return *found;
}

Result<int64_t> resolve_bare_call_targets(sql::Connection& conn) {
  return resolve_bare_call_targets(conn, nullptr, nullptr, true);
}

Result<int64_t> resolve_bare_call_targets(sql::Connection& conn, RewrittenFiles* rewritten, NameChanges* changes,
                                          bool whole_store, const std::vector<std::string>* written) {
  return with_wide_page_cache(conn, [&](sql::Connection& c) -> Result<int64_t> {
    // Calls between the files of a Go package first: their targets are
    // known, and what is left is for the name pass.
    // Each typed pass reads nothing more, and writes nothing, in a store
    // without a file of its language: on a whole run one read of the
    // files' languages spares each its own. After an update each pass
    // looks at the written files' paths itself, which costs no read.
    parser::StringSet languages;
    if (!written) {
      HV_ASSIGN(languages, file_languages(c));
    }
    auto stored = [&](std::string_view language) { return written || languages.contains(language); };
    int64_t in_packages = 0, java_typed = 0, csharp_typed = 0, kotlin_typed = 0;
    if (stored("go")) {
      HV_ASSIGN(in_packages, resolve_go_package_calls(c, rewritten, written));
    }
    if (stored("java")) {
      HV_ASSIGN(java_typed, resolve_java_typed_calls(c, rewritten, written));
    }
    if (stored("csharp")) {
      HV_ASSIGN(csharp_typed, resolve_csharp_typed_calls(c, rewritten, written));
    }
    if (stored("kotlin")) {
      HV_ASSIGN(kotlin_typed, resolve_kotlin_typed_calls(c, rewritten, written));
    }
    // The notes are taken after the typed passes, so that the edges they
    // wrote are among those decided again.
    std::optional<NameChanges> taken;
    if (changes) {
      HV_ASSIGN(taken, take_name_changes(c, whole_store));
    }
    HV_ASSIGN(int64_t by_name, resolve_calls(c, rewritten, taken ? &*taken : nullptr));
    // The tests' TESTED_BY edges follow their calls: after an update, those
    // of the files stored again or whose calls a pass moved, and of the
    // tests calling a definition that changed; else every one.
    TestedByScope tested;
    tested.whole = !written || !rewritten || !taken || taken->whole;
    if (!tested.whole) {
      tested.files = *written;
      tested.files.insert(tested.files.end(), rewritten->begin(), rewritten->end());
      tested.named = taken->qualified;
    }
    HV_TRY(follow_tested_calls(c, tested, rewritten));
    if (changes) *changes = std::move(*taken);
    return in_packages + java_typed + csharp_typed + kotlin_typed + by_name;
  });
}

Result<int64_t> resolve_bare_inheritance_targets(sql::Connection& conn) {
  return resolve_bare_inheritance_targets(conn, nullptr, nullptr);
}

Result<int64_t> resolve_bare_inheritance_targets(sql::Connection& conn, RewrittenFiles* rewritten,
                                                 const NameChanges* changes) {
  return with_wide_page_cache(conn, [&](sql::Connection& c) { return resolve_inheritance(c, rewritten, changes); });
}

Result<int64_t> demote_unresolved_endpoint_edges(sql::Connection& conn) {
  return demote_unresolved_endpoint_edges(conn, nullptr, nullptr);
}

Result<int64_t> demote_unresolved_endpoint_edges(sql::Connection& conn, RewrittenFiles* rewritten,
                                                 const NameChanges* changes) {
  return with_wide_page_cache(conn, [&](sql::Connection& c) -> Result<int64_t> {
    const bool by_id = changes && !changes->whole;
    std::optional<sql::Statement> select;
    std::optional<KnownNames> nodes;
    if (by_id) {
      HV_ASSIGN(std::vector<int64_t> ids, edges_to_demote(c, *changes));
      HV_ASSIGN(select, rows_by_id(c, kEdgesById, ids));
      HV_ASSIGN(nodes, KnownNames::by_index(c));
    } else {
      HV_ASSIGN(select, c.prepare(kEveryEdge));
      HV_ASSIGN(nodes, KnownNames::whole(c));
    }
    HV_ASSIGN(DemotionPlan plan, plan_demotion(*select, *nodes));
    select.reset();
    HV_TRY(restore_demoted_edges(c, plan.restore, rewritten));
    HV_ASSIGN(int64_t demoted, demote_edges(c, plan.demote));
    // The last name pass of the run: what it was handed is decided.
    if (changes) HV_TRY(settle_name_changes(c));
    return demoted;
  });
}

}  // namespace holvek
