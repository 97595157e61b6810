// export_dependents.cpp: the importers of JavaScript and TypeScript modules
// whose exports change (see export_dependents.h).
//
// A module's surface is read from the store for its stored version and
// from a parse of the file on disk for the new one, the same extractor
// giving both, so an unchanged module compares equal. The walk from the
// changed modules to their importers keeps its own frontier; every file is
// visited once, so chains of re-exports that loop end.
#include "parser/export_dependents.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "core/file_io.h"
#include "graph/metadata.h"
#include "graph/queries_walks.h"
#include "graph/rows.h"
#include "parser/lang/javascript/js.h"
#include "parser/parser_cache.h"
#include "parser/pipeline.h"
#include "parser/repo_paths.h"

namespace holvek::parser {

namespace {

// The unary plus keeps SQLite from planning on idx_nodes_kind, which would
// read every node of the kind (every File node of the store, once per path
// asked) instead of the path's own rows through idx_nodes_file.
constexpr std::string_view kStoredFileNodeSql =
    "SELECT COALESCE(extra, '') FROM nodes WHERE file_path = ? AND +kind = 'File'";
// The definitions an importer's resolution may look up or follow
// (is_lookup_definition), each as its surface entry: its parent, its name
// and its stated return type, apart by a unit separator (as surface_entry
// writes it).
constexpr std::string_view kStoredNamesSql =
    "SELECT COALESCE(parent_name, '') || char(31) || name || char(31) || COALESCE(return_type, '') "
    "FROM nodes WHERE file_path = ? AND +kind IN ('Class', 'Function', 'Test') "
    "AND (+kind != 'Class' OR coalesce(json_extract(extra, '$.type_role'), '') NOT IN ('enum', 'type_alias'))";
constexpr std::string_view kStoredImportsSql =
    "SELECT target_qualified FROM edges WHERE file_path = ? AND +kind = 'IMPORTS_FROM'";

// A definition an importer's resolution may look up in the module or
// follow into it (as kStoredNamesSql): a class, interface or function, a
// class member or nested function too, a test function; an enum or a type
// alias is a Class node it never looks up.
bool is_lookup_definition(const NodeInput& node) {
  if (node.kind == "Function" || node.kind == "Test") return true;
  if (node.kind != "Class") return false;
  std::string role = node.extra.is_object() ? node.extra.value("type_role", std::string()) : std::string();
  return role != "enum" && role != "type_alias";
}

// An importer's call is resolved through a class member of the module or
// the class its stated return type names (`s.number().int()`), so a
// member's name and return type are part of what the module offers.
std::string surface_entry(const NodeInput& node) {
  std::string out = node.parent_name.value_or("");
  out += '\x1f';
  out += node.name;
  out += '\x1f';
  out += node.return_type.value_or("");
  return out;
}

std::vector<std::string> sorted_once(std::set<std::string> values) {
  return std::vector<std::string>(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
}

// The File node extra's exported bindings (kJsExportedBindingsKey),
// sorted, each once.
std::vector<std::string> exported_bindings(const JsonValue& extra) {
  std::set<std::string> out;
  if (!extra.is_object() || !extra.contains(kJsExportedBindingsKey)) return {};
  const JsonValue& list = extra[kJsExportedBindingsKey];
  if (!list.is_array()) return {};
  for (const JsonValue& binding : list)
    if (binding.is_string()) out.insert(binding.get<std::string>());
  return sorted_once(std::move(out));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// One `export default` statement of a text: the name it exports, and
// whether that is a declaration's own name (`export default class Logger
// {}`; empty for an anonymous one) or a definition it names elsewhere
// (`export default Quiet;`).
struct DefaultExport {
  std::string_view name;
  bool declared = false;
};

std::vector<DefaultExport> default_exports(std::string_view text) {
  constexpr std::string_view kDeclarations[] = {"class", "function", "async", "abstract", "interface"};
  auto skip_spaces = [&](size_t i) {
    while (i < text.size() && (is_space(text[i]) || text[i] == '*')) ++i;
    return i;
  };
  auto word_at = [&](size_t i) {
    size_t end = i;
    while (end < text.size() && is_word(text[end])) ++end;
    return text.substr(i, end - i);
  };
  std::vector<DefaultExport> out;
  for (size_t at = text.find("export"); at != std::string_view::npos; at = text.find("export", at + 1)) {
    size_t i = skip_spaces(at + 6);
    if (!text.substr(i).starts_with("default") || i + 7 >= text.size() || !is_space(text[i + 7])) continue;
    i = skip_spaces(i + 7);
    std::string_view word = word_at(i);
    if (word.empty()) continue;
    bool declared = false;
    while (std::find(std::begin(kDeclarations), std::end(kDeclarations), word) != std::end(kDeclarations)) {
      declared = true;
      i = skip_spaces(i + word.size());
      word = word_at(i);
    }
    out.push_back(DefaultExport{word, declared});
  }
  return out;
}

// Whether the text may export by default a definition it names elsewhere
// (`export default Quiet;`): the store keeps no trace of which one, so an
// edit may turn the default to another definition the module already
// had, and such a module always counts. A default-exported declaration
// (`export default class Logger {}`) is among the module's names.
bool may_export_default_by_name(std::string_view text) {
  for (const DefaultExport& d : default_exports(text))
    if (!d.declared) return true;
  return false;
}

// How the module's surface changed from `before` to `now`: nullopt when
// every importer counts, else the definitions it gained, all an importer
// must name to resolve differently. A definition gone may have been the
// default export, which importers reach by other names; so may a gained
// one that the text now exports by default.
std::optional<std::vector<std::string>> gained_only(const ExportSurface& before, const ExportSurface& now,
                                                    std::string_view text) {
  if (before.imports != now.imports || before.bindings != now.bindings) return std::nullopt;
  std::vector<std::string> gone, gained;
  std::set_difference(before.names.begin(), before.names.end(), now.names.begin(), now.names.end(),
                      std::back_inserter(gone));
  if (!gone.empty()) return std::nullopt;
  std::set_difference(now.names.begin(), now.names.end(), before.names.begin(), before.names.end(),
                      std::back_inserter(gained));
  // An entry is parent, name and return type: an importer names the name.
  std::set<std::string> names;
  for (const std::string& entry : gained) {
    const size_t start = entry.find('\x1f') + 1;
    names.insert(entry.substr(start, entry.find('\x1f', start) - start));
  }
  for (const DefaultExport& d : default_exports(text))
    if (names.contains(std::string(d.name))) return std::nullopt;
  return sorted_once(std::move(names));
}

// The file's text when it lies inside the root, read no further than the
// size cap: `complete` is false for a file over it.
std::optional<FileHead> text_inside_root(RepoContainment& inside, const std::string& repo_root,
                                         const std::string& path, uint64_t max_bytes) {
  if (!inside.contains(path)) return std::nullopt;
  auto head = read_file_head(join_root_path(repo_root, path), max_bytes);
  if (!head) return std::nullopt;
  return std::move(*head);
}

// Column 0 of every row of `sql_text` for one file key.
Result<std::vector<std::string>> texts_of_file(sql::Connection& conn, std::string_view sql_text,
                                               const std::string& key) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(sql_text));
  HV_TRY(stmt.bind_text(1, key));
  return collect_text_rows(stmt);
}

}  // namespace

Result<std::unordered_map<std::string, ExportSurface>> stored_export_surfaces(sql::Connection& conn,
                                                                             const std::vector<std::string>& paths) {
  std::unordered_map<std::string, ExportSurface> out;
  for (const std::string& path : paths) {
    if (!is_js_module_path(path) || out.contains(path)) continue;
    HV_ASSIGN(std::string key, normalize_file_path_key(conn, path));
    HV_ASSIGN(std::vector<std::string> file_node, texts_of_file(conn, kStoredFileNodeSql, key));
    if (file_node.empty()) continue;
    HV_ASSIGN(std::vector<std::string> names, texts_of_file(conn, kStoredNamesSql, key));
    HV_ASSIGN(std::vector<std::string> imports, texts_of_file(conn, kStoredImportsSql, key));
    HV_ASSIGN(JsonValue extra, parse_extra_json(file_node.front().empty() ? std::nullopt
                                                                           : std::optional<std::string>(file_node.front())));
    out.emplace(path, ExportSurface{sorted_once(std::set<std::string>(names.begin(), names.end())),
                                    sorted_once(std::set<std::string>(imports.begin(), imports.end())),
                                    exported_bindings(extra)});
  }
  return out;
}

std::vector<ChangedExports> modules_with_changed_exports(const std::string& repo_root,
                                                         const std::unordered_map<std::string, ExportSurface>& stored,
                                                         const ParseLimits& limits) {
  ParserCache cache;
  cache.limits = limits;
  RepoContainment inside(repo_root);
  std::vector<ChangedExports> out;
  for (const auto& [path, before] : stored) {
    std::optional<FileHead> head = text_inside_root(inside, repo_root, path, limits.max_file_bytes);
    // A module gone from disk (or leading outside the root) exports nothing
    // now; one over the size cap is not parsed, so its exports are unknown.
    if (!head || !head->complete || js_may_reexport(head->bytes) || may_export_default_by_name(head->bytes)) {
      out.push_back(ChangedExports{path, std::nullopt});
      continue;
    }
    auto [nodes, edges] = parse_rust_owned_file(cache, repo_root, path, head->bytes, head->size);
    std::set<std::string> names, imports;
    std::vector<std::string> bindings;
    for (const NodeInput& node : nodes) {
      if (is_lookup_definition(node)) names.insert(surface_entry(node));
      if (node.kind == "File") bindings = exported_bindings(node.extra);
    }
    for (const EdgeInput& edge : edges)
      if (edge.kind == "IMPORTS_FROM") imports.insert(edge.target);
    ExportSurface now{sorted_once(std::move(names)), sorted_once(std::move(imports)), std::move(bindings)};
    if (now != before) out.push_back(ChangedExports{path, gained_only(before, now, head->bytes)});
  }
  std::sort(out.begin(), out.end(), [](const ChangedExports& a, const ChangedExports& b) { return a.path < b.path; });
  return out;
}

// Whether a word of the text is one of `wanted`.
bool text_names_any(std::string_view text, const std::unordered_set<std::string_view>& wanted) {
  if (wanted.empty()) return false;
  size_t i = 0;
  while (i < text.size()) {
    if (!is_word(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_word(text[end])) ++end;
    if (wanted.contains(text.substr(i, end - i))) return true;
    i = end;
  }
  return false;
}

Result<std::vector<std::string>> export_dependents(sql::Connection& conn, const std::string& repo_root,
                                                   const std::vector<ChangedExports>& modules,
                                                   const ParseLimits& limits) {
  RepoContainment inside(repo_root);
  // One read transaction for the whole walk: its look-ups see one state of
  // the store and take the database's read lock once, not once a level.
  HV_ASSIGN(sql::Transaction reading, sql::Transaction::begin_or_join(conn, "BEGIN DEFERRED"));
  std::unordered_set<std::string> seen;
  for (const ChangedExports& module : modules) seen.insert(module.path);
  std::set<std::string> out;
  std::vector<std::string> frontier;
  // An importer joins; one that may re-export passes the change on to its
  // own importers. One over the size cap is not read through, so it may
  // re-export.
  auto passes_on = [](const std::string& file, const std::optional<FileHead>& head) {
    return is_js_module_path(file) && head && (!head->complete || js_may_reexport(head->bytes));
  };
  auto add = [&](std::string file, const std::optional<FileHead>& head) {
    out.insert(file);
    if (passes_on(file, head)) frontier.push_back(std::move(file));
  };
  for (const ChangedExports& module : modules) {
    if (!module.only_naming) {
      frontier.push_back(module.path);
      continue;
    }
    // A module that only gained definitions: an importer that names none
    // of them, and cannot re-export them, resolves as before. An importer
    // that cannot be read counts.
    const std::string paths[] = {module.path};
    const std::unordered_set<std::string_view> wanted(module.only_naming->begin(), module.only_naming->end());
    HV_ASSIGN(std::vector<std::string> importers, importing_files(conn, paths));
    for (std::string& file : importers) {
      if (seen.contains(file)) continue;
      std::optional<FileHead> head = text_inside_root(inside, repo_root, file, limits.max_file_bytes);
      if (head && head->complete && !passes_on(file, head) && !text_names_any(head->bytes, wanted)) continue;
      seen.insert(file);
      add(std::move(file), head);
    }
  }
  while (!frontier.empty()) {
    HV_ASSIGN(std::vector<std::string> importers, importing_files(conn, frontier));
    frontier.clear();
    for (std::string& file : importers) {
      if (!seen.insert(file).second) continue;
      std::optional<FileHead> head;
      if (is_js_module_path(file)) head = text_inside_root(inside, repo_root, file, limits.max_file_bytes);
      add(std::move(file), head);
    }
  }
  HV_TRY(reading.commit());
  return sorted_once(std::move(out));
}

}  // namespace holvek::parser
