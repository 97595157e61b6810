// js_modules.cpp: JavaScript and TypeScript module resolution.
//
// A specifier names a file: a relative one (./util, ../lib/api.js) is
// tried as written, with each known extension in place of its own, and as
// a directory's index file; any other (a package name, an alias) only
// through the "paths" of the governing tsconfig. What a module exports is
// read here too; following an imported name through the modules that
// re-export it is js_reexports.cpp's.
//
// This is the only place the extractor reads files other than the one it
// parses. With a repository root every probe stays under the root (a
// candidate that normalises outside it, or whose real location after
// following symbolic links lies outside it, is unresolved) and results are
// repository-relative; without one only absolute paths are probed, so no
// answer depends on the process's working directory, and results are
// canonical absolute paths. Answers are remembered in the call's caches.
#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "core/file_io.h"
#include "core/utf8.h"
#include "parser/grammars.h"
#include "parser/lang/javascript/js.h"
#include "parser/lang/javascript/js_module_types.h"
#include "parser/lang/javascript/js_shared_modules.h"
#include "parser/parse_budget.h"
#include "parser/parse_limits.h"
#include "parser/paths.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kExtensions[] = {"ts", "tsx", "js", "jsx", "vue"};

bool lies_under(std::string_view path, std::string_view root) {
  if (root == "/") return path.starts_with("/");
  return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

// The path the file system is asked about for `candidate`, or none when
// the candidate may not be probed.
OptText probe_path(const JsResolver& r, std::string_view candidate) {
  if (!r.root) {
    if (!candidate.starts_with("/")) return std::nullopt;
    return std::string(candidate);
  }
  std::string root = normalize_path(*r.root);
  std::string full = normalize_path(candidate.starts_with("/") ? std::string(candidate) : join_path(*r.root, candidate));
  if (!lies_under(full, root)) return std::nullopt;
  return full;
}

std::string_view last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool normal_name(std::string_view component) {
  return !component.empty() && component != "." && component != "..";
}

OptText canonical_now(const std::string& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(std::filesystem::path(path), ec);
  if (ec) return std::nullopt;
  return canonical.string();
}

// The canonical form of the found file `candidate`. A file that is no
// symbolic link is its directory's canonical form and its own name, so
// the directory is resolved once per call (one lstat per file instead of
// a readlink per component); a link, or a name that is "." or "..", is
// resolved whole, and so is every candidate when nothing is remembered.
OptText canonical_file(const JsResolver& r, std::string_view candidate) {
  std::string path(candidate);
  size_t slash = candidate.rfind('/');
  std::string_view name = slash == std::string_view::npos ? candidate : candidate.substr(slash + 1);
  if (!r.caches || slash == std::string_view::npos || !normal_name(name) ||
      candidate.find('\0') != std::string_view::npos)
    return canonical_now(path);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return canonical_now(path);
  std::string dir(candidate.substr(0, slash == 0 ? 1 : slash));
  auto& memo = r.caches->canonical_directories;
  auto it = memo.find(dir);
  if (it == memo.end()) {
    OptText canonical = canonical_now(dir);
    it = memo.emplace(std::move(dir), std::move(canonical)).first;
  }
  if (!it->second) return std::nullopt;
  std::string out = *it->second;
  if (!out.ends_with('/')) out += '/';
  out += name;
  return out;
}

// The result form of a found candidate: repository-relative with a root,
// canonical and absolute without.
OptText relative_to_root(const JsResolver& r, std::string_view candidate) {
  if (r.root) {
    auto full = probe_path(r, candidate);
    if (!full) return std::nullopt;
    std::string root = normalize_path(*r.root);
    std::string rest = *full == root ? std::string() : root == "/" ? full->substr(1) : full->substr(root.size() + 1);
    return normalize_path(rest);
  }
  OptText canonical = canonical_file(r, candidate);
  if (!canonical) return std::nullopt;
  return utf8_lossy(*canonical);
}

bool has_extension(std::string_view path) {
  std::string_view last = last_component(path);
  size_t dot = last.rfind('.');
  return normal_name(last) && dot != std::string_view::npos && dot != 0;
}

std::string set_extension(std::string_view path, std::string_view extension) {
  std::string_view last = last_component(path);
  if (!normal_name(last)) return std::string(path);
  size_t dot = last.rfind('.');
  std::string out(path);
  if (dot != std::string_view::npos && dot != 0) out.resize(path.size() - last.size() + dot);
  out += '.';
  out += extension;
  return out;
}

std::string index_file(std::string_view dir, std::string_view extension) {
  return join_path(dir, "index." + std::string(extension));
}

// Relative specifiers: the file itself, the file with each known
// extension in place of its own, the directory's index file.
OptText resolve_relative(const JsResolver& r, std::string_view specifier, std::string_view file_path) {
  std::string dir = parent_directory(file_path).value_or(std::string());
  std::string base = join_path(dir, specifier);
  if (js_probe_is_file(r, base)) return relative_to_root(r, base);
  for (std::string_view ext : kExtensions) {
    std::string candidate = set_extension(base, ext);
    if (js_probe_is_file(r, candidate)) return relative_to_root(r, candidate);
  }
  if (js_probe_is_directory(r, base)) {
    for (std::string_view ext : kExtensions) {
      std::string candidate = index_file(base, ext);
      if (js_probe_is_file(r, candidate)) return relative_to_root(r, candidate);
    }
  }
  return std::nullopt;
}

// A "paths" target candidate: itself, with each extension (appended when
// it has one, in place of none otherwise), its index files.
OptText resolve_path_candidate(const JsResolver& r, const std::string& p) {
  if (js_probe_is_file(r, p)) return relative_to_root(r, p);
  bool extended = has_extension(p);
  for (std::string_view ext : kExtensions) {
    std::string candidate = extended ? p + "." + std::string(ext) : set_extension(p, ext);
    if (js_probe_is_file(r, candidate)) return relative_to_root(r, candidate);
  }
  if (js_probe_is_directory(r, p)) {
    for (std::string_view ext : kExtensions) {
      std::string candidate = index_file(p, ext);
      if (js_probe_is_file(r, candidate)) return relative_to_root(r, candidate);
    }
  }
  return std::nullopt;
}

std::string replace_stars(std::string_view target, std::string_view capture) {
  std::string out;
  for (char c : target) {
    if (c == '*') {
      out += capture;
    } else {
      out += c;
    }
  }
  return out;
}

// How many "paths" targets one specifier may probe (each costs up to a
// dozen file tests). Real tsconfigs give a specifier a handful; a file of
// many imports against thousands of targets in existing folders would
// otherwise cost their product.
constexpr size_t kMaxTargetsPerSpecifier = 64;

// Package names and aliases, through the governing tsconfig's "paths".
OptText resolve_through_tsconfig(const JsResolver& r, const JsPathsTable& paths, std::string_view specifier) {
  size_t budget = kMaxTargetsPerSpecifier;
  for (const JsPathsMatch& match : match_js_paths(paths, specifier)) {
    const JsPathsEntry& entry = *match.entry;
    if (!entry.array) continue;
    auto try_target = [&](const JsPathsTarget& target) {
      --budget;
      return resolve_path_candidate(r, join_path(paths.base, replace_stars(target.text, match.capture)));
    };
    if (js_paths_capture_is_plain(match.capture)) {
      for (uint32_t index : entry.live) {
        if (budget == 0) return std::nullopt;
        if (OptText found = try_target(entry.targets[index])) return found;
      }
    } else {
      for (const JsPathsTarget& target : entry.targets) {
        if (budget == 0) return std::nullopt;
        if (OptText found = try_target(target)) return found;
      }
    }
  }
  return std::nullopt;
}

OptText resolve_through_paths(const JsResolver& r, std::string_view specifier, std::string_view file_path) {
  OptText dir;
  if (r.root) {
    dir = parent_directory(normalize_path(join_path(*r.root, file_path)));
  } else if (file_path.starts_with("/")) {
    dir = parent_directory(normalize_path(file_path));
  }
  if (!dir) return std::nullopt;
  auto tsconfig = find_js_tsconfig(r, *dir);
  if (!tsconfig || !tsconfig->paths) return std::nullopt;
  if (!r.caches) return resolve_through_tsconfig(r, *tsconfig->paths, specifier);
  std::string key = tsconfig->path;
  key += '\0';
  key += specifier;
  auto& memo = r.caches->alias_memo;
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  OptText resolved = resolve_through_tsconfig(r, *tsconfig->paths, specifier);
  memo.emplace(std::move(key), resolved);
  return resolved;
}

bool is_relative_specifier(std::string_view specifier) { return specifier.starts_with('.'); }

OptText resolve_js_module_path(const JsResolver& r, std::string_view specifier, std::string_view file_path) {
  if (is_relative_specifier(specifier)) return resolve_relative(r, specifier, file_path);
  return resolve_through_paths(r, specifier, file_path);
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

size_t skip_spaces(std::string_view text, size_t i) {
  while (i < text.size() && is_ascii_space(text[i])) ++i;
  return i;
}

// Whether an export clause's inside renames a name (`a as b`) or names
// one by a string: anything but a plain list of names.
bool clause_renames(std::string_view inside) {
  for (size_t i = 0; i < inside.size(); ++i) {
    char c = inside[i];
    if (c == '"' || c == '\'' || c == '`' || c == '/' || static_cast<unsigned char>(c) >= 0x80) return true;
    if (c == 'a' && inside.substr(i).starts_with("as") && (i == 0 || !is_word_byte(inside[i - 1])) &&
        (i + 2 == inside.size() || !is_word_byte(inside[i + 2])))
      return true;
  }
  return false;
}

}  // namespace

// Whether the module's text may re-export: a star export, an export
// clause with a "from" module, or one that renames. A module without any
// of them answers every name with its own qualified form (whether it
// defines the name, exports it under its own name, or neither, the
// importer's target is the module, "::" and the name), so following it
// needs no parse. The scan errs towards true: anything unusual after the
// export keyword (a comment, a non-ASCII byte) counts.
bool js_may_reexport(std::string_view text) {
  for (size_t at = text.find("export"); at != std::string_view::npos; at = text.find("export", at + 1)) {
    size_t i = skip_spaces(text, at + 6);
    if (text.substr(i).starts_with("type") && i + 4 < text.size() && is_ascii_space(text[i + 4]))
      i = skip_spaces(text, i + 4);
    if (i >= text.size()) break;
    char c = text[i];
    if (c == '*' || c == '/' || static_cast<unsigned char>(c) >= 0x80) return true;
    if (c != '{') continue;
    size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) return true;
    if (clause_renames(text.substr(i + 1, close - i - 1))) return true;
    size_t next = skip_spaces(text, close + 1);
    if (next < text.size() && (text[next] == '/' || static_cast<unsigned char>(text[next]) >= 0x80)) return true;
    if (text.substr(next).starts_with("from") && (next + 4 == text.size() || !is_word_byte(text[next + 4])))
      return true;
  }
  return false;
}

bool is_js_module_path(std::string_view path) {
  for (std::string_view ext : {".tsx", ".ts", ".js", ".mjs", ".jsx"})
    if (ends_with_ignore_ascii_case(path, ext)) return true;
  return false;
}

namespace {

ParserPtr module_parser(std::string_view path) {
  if (ends_with_ignore_ascii_case(path, ".tsx")) return new_tsx_parser();
  if (ends_with_ignore_ascii_case(path, ".ts")) return new_typescript_parser();
  if (ends_with_ignore_ascii_case(path, ".js") || ends_with_ignore_ascii_case(path, ".mjs") ||
      ends_with_ignore_ascii_case(path, ".jsx"))
    return new_javascript_parser();
  return nullptr;
}

void read_export_statement(const JsResolver& r, TSNode statement, std::string_view source,
                           const std::string& module_path, JsModuleExports& out) {
  bool star = false;
  bool by_default = false;
  OptText from;
  OptText namespace_name;
  std::optional<TSNode> clause;
  for_each_child(statement, [&](TSNode child) {
    std::string_view kind = kind_of(child);
    if (kind == "*") {
      star = true;
    } else if (kind == "string") {
      from = js_string_fragment_text(child, source);
    } else if (kind == "export_clause") {
      clause = child;
    } else if (kind == "namespace_export") {
      namespace_name = js_last_name_text(child, source);
    } else if (kind == "default") {
      by_default = true;
    }
    return true;
  });
  if (by_default && !out.default_name) out.default_name = js_default_export_name(statement, source);
  OptText resolved;
  if (from) resolved = resolve_js_module_specifier(r, *from, module_path);
  if (namespace_name && resolved) out.namespace_exports.insert_or_assign(*namespace_name, *resolved);
  if (clause) {
    for_each_child(*clause, [&](TSNode spec) {
      if (!is_kind(spec, "export_specifier")) return true;
      std::vector<std::string> names = collect_js_identifier_texts(spec, source);
      if (names.empty()) return true;
      if (from && !resolved) return true;
      out.named_exports.insert_or_assign(names.back(), JsExportBinding{resolved, names.front()});
      return true;
    });
  }
  if (star && from && resolved) out.star_sources.push_back(*resolved);
}

// What the module at `module_path` exports; null when it cannot be read or
// parsed. Without `need_definitions` a module that cannot re-export is
// recorded without being parsed. `lent_turn` as for FollowedModuleParse.
std::shared_ptr<const JsModuleExports> load_js_module_exports(const JsResolver& r, const std::string& module_path,
                                                              bool need_definitions,
                                                              const std::atomic<uint64_t>* lent_turn) {
  if (!is_js_module_path(module_path) || !js_probe_is_file(r, module_path)) return nullptr;
  std::string full = r.root ? join_path(*r.root, module_path) : module_path;
  // A module over the size cap is never read whole: it is not parsed either.
  const uint64_t cap =
      r.caches && r.caches->max_module_bytes ? *r.caches->max_module_bytes : kDefaultParseMaxBytes;
  auto bytes = read_whole_file(full, static_cast<size_t>(cap));
  if (!bytes) return nullptr;
  auto out = std::make_shared<JsModuleExports>();
  if (!need_definitions && !js_may_reexport(*bytes)) return out;
  ParserPtr parser = module_parser(module_path);
  if (!parser) return nullptr;
  // The module's parse has a memory budget of its own: one that would pass
  // it is stopped, and the module is read as unreadable (the import stays a
  // module name, as for a missing file) while the importer goes on.
  FollowedModuleParse followed(lent_turn);
  TreePtr tree = parse_source(parser.get(), *bytes);
  if (!tree) return nullptr;
  TSNode root = ts_tree_root_node(tree.get());
  out->parsed = true;
  JsFileFacts facts = collect_js_file_facts(root, *bytes);
  out->definitions = std::move(facts.definitions);
  for_each_child(root, [&](TSNode child) {
    if (is_kind(child, "export_statement")) read_export_statement(r, child, *bytes, module_path, *out);
    return true;
  });
  // `import * as z from "./external"; export { z }` re-exports a namespace.
  for (const auto& [exported, binding] : out->named_exports) {
    if (binding.source_module) continue;
    auto import = facts.imports.find(binding.source_name);
    if (import == facts.imports.end() || import->second.form != JsImportForm::Namespace) continue;
    if (OptText resolved = resolve_js_module_specifier(r, import->second.specifier, module_path))
      out->namespace_exports.try_emplace(exported, std::move(*resolved));
  }
  out->types = js_module_types(std::move(facts));
  // An alias of a static member is a name the module defines: a star
  // export's search finds it here.
  for (const auto& [alias, member] : out->types.member_aliases) out->definitions.insert(alias);
  return out;
}

std::string qualified_in(std::string_view module, std::string_view name) {
  std::string out(module);
  out += "::";
  out += name;
  return out;
}

}  // namespace

std::shared_ptr<const JsModuleExports> js_module_exports(const JsResolver& r, const std::string& module_path,
                                                         bool need_definitions) {
  if (r.caches) {
    auto& cache = r.caches->module_exports_cache;
    auto it = cache.find(module_path);
    if (it != cache.end() && (!it->second || it->second->parsed || !need_definitions)) return it->second;
  }
  std::shared_ptr<const JsModuleExports> loaded;
  if (r.caches && r.caches->shared_modules) {
    loaded = r.caches->shared_modules->exports(module_path, need_definitions, [&](const std::atomic<uint64_t>* lent) {
      return load_js_module_exports(r, module_path, need_definitions, lent);
    });
  } else {
    loaded = load_js_module_exports(r, module_path, need_definitions, nullptr);
  }
  if (r.caches) r.caches->module_exports_cache.insert_or_assign(module_path, loaded);
  return loaded;
}

bool js_probe_is_file(const JsResolver& r, const std::string& path) {
  auto full = probe_path(r, path);
  if (!full) return false;
  ProbeMemo* memo = r.caches ? r.caches->probes : nullptr;
  if (!probe_regular_file(memo, *full)) return false;
  // A symbolic link that leads out of the repository names no file of it.
  return !r.root || probe_regular_file_inside_root(memo, *r.root, *full);
}

bool js_probe_is_directory(const JsResolver& r, const std::string& path) {
  auto full = probe_path(r, path);
  if (!full) return false;
  return probe_directory(r.caches ? r.caches->probes : nullptr, *full);
}

OptText resolve_js_module_specifier(const JsResolver& r, std::string_view specifier, std::string_view file_path) {
  if (!r.caches || !is_relative_specifier(specifier)) return resolve_js_module_path(r, specifier, file_path);
  std::string key(file_path);
  key += '\0';
  key += specifier;
  auto& memo = r.caches->specifier_memo;
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  OptText resolved = resolve_js_module_path(r, specifier, file_path);
  memo.emplace(std::move(key), resolved);
  return resolved;
}

OptText js_export_target(const JsResolver& r, const std::string& module_path, const std::string& name) {
  OptText target = follow_js_reexports(r, module_path, name);
  if (!target) return std::nullopt;
  if (OptText member = js_alias_member_target(r, *target)) return member;
  return target;
}

OptText resolve_js_import_target(const JsResolver& r, std::string_view file_path, std::string_view name,
                                 std::string_view specifier) {
  OptText module = resolve_js_module_specifier(r, specifier, file_path);
  if (!module) return std::nullopt;
  if (OptText target = js_export_target(r, *module, std::string(name))) return target;
  return qualified_in(*module, name);
}

}  // namespace holvek::parser
