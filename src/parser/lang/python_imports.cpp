// python_imports.cpp: Python imports. Import statements become
// IMPORTS_FROM edges from the file to the module's file when the module can
// be found on disk, else to the module name as written; module-level
// from-imports also record which module each imported name came from, so
// that calls and references of those names can be qualified.
//
// python_module_path is the one place where the Python extractor looks at
// the file system: it asks whether candidate module files are regular
// files. With a repository root every probe stays inside the root; without
// one only absolute candidates are probed, so the answer for a relative
// path never depends on the process's working directory. The same
// candidates come up for every file of a directory, so the probes go
// through the call's ProbeMemo when there is one.
#include "parser/lang/python.h"

#include <filesystem>
#include <system_error>

#include "core/utf8.h"

namespace holvek::parser {

namespace {

// The directory above `dir`; none for the empty path and for "/".
std::optional<std::string> parent_dir(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty() || dir == "/") return std::nullopt;
  size_t slash = dir.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view up = dir.substr(0, slash);
  while (up.size() > 1 && up.back() == '/') up.remove_suffix(1);
  return std::string(up.empty() ? "/" : up);
}

std::string join_path(std::string_view dir, std::string_view rest) {
  if (dir.empty() || rest.starts_with("/")) return std::string(rest);
  std::string joined(dir);
  if (joined.back() != '/') joined += '/';
  joined += rest;
  return joined;
}

// Lexical normal form with ".." kept where it climbs above the start;
// `escapes` is set when a relative path climbs above its start.
std::string lexical_normal(std::string_view path, bool& escapes) {
  escapes = false;
  bool absolute = path.starts_with("/");
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      } else if (!absolute) {
        escapes = true;
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// Whether the candidate module file exists, probed as described above.
bool candidate_exists(const std::string& candidate, const std::optional<std::string>& repo_root,
                      ProbeMemo* probes) {
  if (!repo_root) {
    if (!candidate.starts_with("/")) return false;
    return probe_regular_file(probes, candidate);
  }
  bool escapes = false;
  if (!candidate.starts_with("/")) {
    lexical_normal(candidate, escapes);
    if (escapes) return false;
    return probe_regular_file(probes, join_path(*repo_root, candidate));
  }
  std::string root = *repo_root;
  if (!root.starts_with("/")) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(std::filesystem::path(root), ec);
    if (ec) return false;
    root = absolute.string();
  }
  std::string normal_root = lexical_normal(root, escapes);
  std::string normal = lexical_normal(candidate, escapes);
  if (normal_root != "/" && !(normal.size() > normal_root.size() && normal.starts_with(normal_root) &&
                              normal[normal_root.size()] == '/')) {
    return false;
  }
  return probe_regular_file(probes, candidate);
}

std::optional<std::string> module_path_text(const std::string& candidate, const std::optional<std::string>& repo_root) {
  if (repo_root) return utf8_lossy(candidate);
  std::error_code ec;
  auto canonical = std::filesystem::canonical(std::filesystem::path(candidate), ec);
  if (ec) return std::nullopt;
  return utf8_lossy(canonical.string());
}

std::optional<std::string> first_existing(const std::vector<std::string>& candidates,
                                          const std::optional<std::string>& repo_root, ProbeMemo* probes) {
  for (const std::string& candidate : candidates) {
    if (!candidate_exists(candidate, repo_root, probes)) continue;
    // A symbolic link that leads out of the repository names no module of it.
    if (repo_root && !probe_regular_file_inside_root(probes, *repo_root, candidate)) continue;
    return module_path_text(candidate, repo_root);
  }
  return std::nullopt;
}

std::vector<std::string> module_file_candidates(std::string_view dir, std::string_view module) {
  return {join_path(dir, std::string(module) + ".py"), join_path(join_path(dir, module), "__init__.py")};
}

std::string dots_to_slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '.') c = '/';
  }
  return out;
}

// ---- the search of an absolute import, folder by folder ----

bool is_top_folder(const std::string& dir) { return !parent_dir(dir).has_value() || dir.empty(); }

// A regular package: a folder holding __init__.py.
bool is_package(const std::string& dir, const std::optional<std::string>& repo_root, ProbeMemo* probes) {
  return first_existing({join_path(dir, "__init__.py")}, repo_root, probes).has_value();
}

// The prefix of the memo keys of one repository root (or of none).
std::string root_key(const std::optional<std::string>& repo_root) {
  return repo_root ? "r" + *repo_root + std::string(1, '\0') : std::string("n");
}

// The folder at or above `dir` that the search looks in first: the
// nearest that is the top or no regular package; none when the search
// ends before it. With a memo each folder's is worked out once.
std::optional<std::string> search_folder(ProbeMemo* probes, const std::string& dir,
                                         const std::optional<std::string>& repo_root) {
  const std::string prefix = probes ? root_key(repo_root) : std::string();
  std::vector<std::string> packages;  // from `dir` upward, passed over
  std::optional<std::string> found;
  for (std::string at = dir;;) {
    if (probes) {
      if (auto it = probes->python_search_folders.find(prefix + at); it != probes->python_search_folders.end()) {
        found = it->second;
        break;
      }
    }
    if (is_top_folder(at) || !is_package(at, repo_root, probes)) {
      found = at;
      break;
    }
    auto up = parent_dir(at);
    packages.push_back(std::move(at));
    if (*up == packages.back()) break;
    at = std::move(*up);
  }
  if (probes) {
    for (const std::string& package : packages) probes->python_search_folders.emplace(prefix + package, found);
    if (found) probes->python_search_folders.emplace(prefix + *found, found);
  }
  return found;
}

// The folder the search looks in after `dir`.
std::optional<std::string> next_search_folder(ProbeMemo* probes, const std::string& dir,
                                              const std::optional<std::string>& repo_root) {
  auto up = parent_dir(dir);
  if (!up || *up == dir) return std::nullopt;
  return search_folder(probes, *up, repo_root);
}

// The module's file in one folder the search looks in (and, at the
// repository's top level, in its src/ folder).
std::optional<std::string> found_in_folder(const std::string& dir, const std::string& module,
                                           const std::optional<std::string>& repo_root, ProbeMemo* probes) {
  if (auto found = first_existing(module_file_candidates(dir, module), repo_root, probes)) return found;
  if (repo_root && dir.empty()) return first_existing(module_file_candidates("src", module), repo_root, probes);
  return std::nullopt;
}

// The search with its answers remembered: per module and folder looked
// in, what the search from there finds, so that the imports of a deep
// folder do not walk up the tree again, and a search stops at the first
// folder another search already answered for.
std::optional<std::string> remembered_absolute_module(ProbeMemo& probes, const std::string& module,
                                                      const std::string& base,
                                                      const std::optional<std::string>& repo_root) {
  std::string prefix = root_key(repo_root);
  prefix += module;
  prefix += '\0';
  std::vector<std::string> looked_in;
  std::optional<std::string> answer;
  for (std::optional<std::string> dir = search_folder(&probes, base, repo_root); dir;
       dir = next_search_folder(&probes, *dir, repo_root)) {
    if (auto it = probes.python_modules.find(prefix + *dir); it != probes.python_modules.end()) {
      answer = it->second;
      break;
    }
    looked_in.push_back(*dir);
    if ((answer = found_in_folder(*dir, module, repo_root, &probes))) break;
  }
  for (const std::string& dir : looked_in) probes.python_modules.emplace(prefix + dir, answer);
  return answer;
}

void append_edge_to(PythonWalkContext& ctx, PythonOut out, std::string target, int64_t line) {
  ParsedEdge edge;
  edge.kind = EdgeKind::ImportsFrom;
  edge.source = *ctx.file_path;
  edge.target = std::move(target);
  edge.file_path = ctx.file_path;
  edge.line = line;
  out.edges.push_back(std::move(edge));
}

void append_import_edge(PythonWalkContext& ctx, PythonOut out, const std::string& module, int64_t line) {
  append_edge_to(ctx, out, python_module_path(module, *ctx.file_path, ctx.repo_root, ctx.probes).value_or(module),
                 line);
}

}  // namespace

std::optional<std::string> python_module_path(std::string_view module_text, std::string_view file_path,
                                              const std::optional<std::string>& repo_root, ProbeMemo* probes) {
  std::string base = parent_dir(file_path).value_or(std::string());
  if (module_text.starts_with(".")) {
    size_t dots = module_text.find_first_not_of('.');
    if (dots == std::string_view::npos) dots = module_text.size();
    std::string dir = base;
    for (size_t i = 1; i < dots; ++i) dir = parent_dir(dir).value_or(std::string());
    std::string_view rest = module_text.substr(dots);
    if (rest.empty()) return first_existing({join_path(dir, "__init__.py")}, repo_root, probes);
    return first_existing(module_file_candidates(dir, dots_to_slashes(rest)), repo_root, probes);
  }
  // An absolute import is looked for where Python's path would hold it:
  // in each directory above the file that is not itself a regular package
  // (a package's own modules are reached only as pkg.module or through a
  // relative import), at the repository's top level, and in its src/
  // folder, where a package kept under src/ lives.
  std::string module = dots_to_slashes(module_text);
  if (probes) return remembered_absolute_module(*probes, module, base, repo_root);
  for (std::optional<std::string> dir = search_folder(nullptr, base, repo_root); dir;
       dir = next_search_folder(nullptr, *dir, repo_root)) {
    if (auto found = found_in_folder(*dir, module, repo_root, nullptr)) return found;
  }
  return std::nullopt;
}

std::optional<std::string> python_dotted_target(const PythonWalkContext& ctx, std::string_view dotted,
                                                const std::vector<std::string_view>& rest, std::string_view member) {
  size_t dots = 0;
  while (dots < dotted.size() && dotted[dots] == '.') ++dots;
  std::vector<std::string_view> names;
  for (std::string_view tail = dotted.substr(dots); !tail.empty();) {
    size_t dot = tail.find('.');
    names.push_back(tail.substr(0, dot));
    tail = dot == std::string_view::npos ? std::string_view() : tail.substr(dot + 1);
  }
  names.insert(names.end(), rest.begin(), rest.end());
  if (!member.empty()) names.push_back(member);
  // The longest run of names that is a module of the repository; the names
  // after it form the symbol. At least one name stays a symbol.
  const size_t most = names.empty() ? 0 : names.size() - 1;
  const size_t least = dots > 0 ? 0 : 1;
  for (size_t j = std::min(most, kMaxDottedNames); j + 1 > least && j <= most; --j) {
    std::string module(dotted.substr(0, dots));
    for (size_t i = 0; i < j; ++i) {
      if (i > 0) module += '.';
      module.append(names[i]);
    }
    if (auto path = python_module_path(module, *ctx.file_path, ctx.repo_root, ctx.probes)) {
      std::string target = *path + "::";
      for (size_t i = j; i < names.size(); ++i) {
        if (i > j) target += '.';
        target.append(names[i]);
      }
      return utf8_lossy(target);
    }
    if (j == 0) break;
  }
  return std::nullopt;
}

namespace {

// Calls `bind(name, module, imported)` for each name a from-import binds
// (`imported` is the name as the module has it, before any `as`). A
// relative module (from . import x, from .m import x) counts only when
// `relative`.
template <class Bind>
void for_each_from_import_name(TSNode import_from, std::string_view source, bool relative, Bind bind) {
  bool after_keyword = false;
  std::optional<std::string> module;
  for_each_child(import_from, [&](TSNode child) {
    if (is_kind(child, "import")) {
      after_keyword = true;
    } else if (!after_keyword) {
      if (is_kind(child, "dotted_name") || (relative && is_kind(child, "relative_import")))
        module = node_text(child, source);
    } else if (module) {
      if (is_kind(child, "dotted_name") || is_kind(child, "identifier")) {
        std::string name = node_text(child, source);
        bind(name, *module, name);
      } else if (is_kind(child, "aliased_import")) {
        std::optional<TSNode> alias;
        std::optional<TSNode> original;
        for_each_child(child, [&](TSNode part) {
          if (is_kind(part, "dotted_name") || is_kind(part, "identifier")) {
            if (!original) original = part;
            alias = part;
          }
          return true;
        });
        if (alias) bind(node_text(*alias, source), *module, node_text(*original, source));
      }
    }
    return true;
  });
}

// The dotted path of a name `from M import name` imports: "M.name", or
// ".name" after a bare relative "." (and "..name" after "..").
std::string from_import_path(const std::string& module, const std::string& imported) {
  std::string path = module;
  if (!path.ends_with('.')) path += '.';
  path += imported;
  return path;
}

// The IMPORTS_FROM edges of `from M import a, b`: one to M's file (the
// package, which the statement imports first and whose names it binds),
// and one to the file of each name that is a module of the package
// (`from . import types` beside types.py), marked with
// kPythonModuleImportKey: the module is bound as a namespace, so its
// definitions are reached through it, not seen by name.
void append_import_from_edges(TSNode node, PythonWalkContext& ctx, PythonOut out, const std::string& module) {
  const int64_t line = start_line(node);
  append_import_edge(ctx, out, module, line);
  StringSet seen;
  for_each_from_import_name(node, ctx.source, true, [&](const std::string&, const std::string&,
                                                        const std::string& imported) {
    auto path = python_module_path(from_import_path(module, imported), *ctx.file_path, ctx.repo_root, ctx.probes);
    if (!path || !seen.insert(*path).second) return;
    append_edge_to(ctx, out, std::move(*path), line);
    out.edges.back().extra[kPythonModuleImportKey] = true;
  });
}

}  // namespace

void python_import_prepass(TSNode import_from, std::string_view source,
                           StringMap<std::string>& bindings) {
  for_each_from_import_name(import_from, source, false,
                            [&](std::string name, const std::string& module, const std::string&) {
                              bindings[name] = module;
                            });
}

void python_bind_from_import(TSNode import_from, std::string_view source, StringMap<std::string>& bindings) {
  for_each_from_import_name(import_from, source, true,
                            [&](std::string name, const std::string& module, const std::string& imported) {
                              bindings.insert_or_assign(std::move(name), from_import_path(module, imported));
                            });
}

void python_bind_imported_modules(TSNode import_statement, std::string_view source,
                                  StringMap<std::string>& bindings) {
  for_each_child(import_statement, [&](TSNode child) {
    if (is_kind(child, "dotted_name")) {
      // `import a.b.c` binds a, which stands for the module a.
      std::string module = node_text(child, source);
      std::string root = module.substr(0, module.find('.'));
      if (!root.empty()) bindings.insert_or_assign(root, std::move(root));
    } else if (is_kind(child, "aliased_import")) {
      auto module = child_text_of_kinds(child, source, "dotted_name");
      auto alias = child_text_of_kinds(child, source, "identifier");
      if (module && alias) bindings.insert_or_assign(std::move(*alias), std::move(*module));
    }
    return true;
  });
}

void python_import_rule(TSNode node, PythonWalkContext& ctx, PythonOut out) {
  if (ctx.locals.empty()) {
    python_bind_imported_modules(node, ctx.source, ctx.module_bindings);
  } else {
    // An import inside a function binds its names in that function only.
    StringMap<std::string> bound;
    python_bind_imported_modules(node, ctx.source, bound);
    for (auto& [name, module] : bound)
      ctx.locals.back().insert_or_assign(name, PythonLocal{PythonLocalKind::ModuleImport, module});
  }
  std::vector<std::string> modules;
  for_each_child(node, [&](TSNode child) {
    if (is_kind(child, "aliased_import")) {
      if (auto name = child_text_of_kinds(child, ctx.source, "dotted_name")) modules.push_back(std::move(*name));
    } else if (is_kind(child, "dotted_name")) {
      modules.push_back(node_text(child, ctx.source));
    }
    return true;
  });
  for (const std::string& module : modules) append_import_edge(ctx, out, module, start_line(node));
}

void python_import_from_rule(TSNode node, PythonWalkContext& ctx, PythonOut out) {
  bool after_keyword = false;
  std::optional<std::string> module;
  for_each_child(node, [&](TSNode child) {
    if (is_kind(child, "import")) {
      after_keyword = true;
    } else if (is_kind(child, "relative_import")) {
      module = node_text(child, ctx.source);
      return false;
    } else if (!after_keyword && is_kind(child, "dotted_name")) {
      module = node_text(child, ctx.source);
    }
    return true;
  });
  if (module) append_import_from_edges(node, ctx, out, *module);
  // The names a from-import binds, for calls: in the function it stands
  // in, else in the module (the last binding of a name counts, except that
  // of two alternatives (try/except ImportError) the module's first keeps
  // the name when the later one's module is outside the repository).
  StringMap<std::string> bound;
  python_bind_from_import(node, ctx.source, bound);
  for (auto& [name, from] : bound) {
    if (!ctx.locals.empty()) {
      ctx.locals.back().insert_or_assign(name, PythonLocal{PythonLocalKind::FromImport, from});
    } else if (!ctx.from_imports.contains(name) || python_dotted_target(ctx, from, {}, {})) {
      ctx.from_imports.insert_or_assign(name, from);
    }
  }
}

}  // namespace holvek::parser
