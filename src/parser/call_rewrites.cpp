// call_rewrites.cpp: same-file, Elixir and Dart target rewrites.
#include "parser/call_rewrites.h"

#include <algorithm>
#include <unordered_map>

#include "parser/call_form.h"
#include "parser/config_files.h"
#include "parser/paths.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

bool is_callable(const ParsedNode& n) { return n.kind == NodeKind::Function || n.kind == NodeKind::Test; }

// Rewrites the targets without "::" of the edges `rewrite` accepts that name
// a node `defines` accepts into the qualified name of the first such node.
template <class Defines, class Rewrite>
void qualify_same_file_targets(const std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges,
                               std::string_view file_path, Defines defines, Rewrite rewrite) {
  StringMap<std::string> by_name;
  for (const ParsedNode& n : nodes) {
    if (defines(n) && !by_name.contains(n.name)) by_name.emplace(n.name, qualified_name_of(file_path, n));
  }
  if (by_name.empty()) return;
  for (ParsedEdge& e : edges) {
    if (!rewrite(e) || e.target.find("::") != std::string::npos) continue;
    auto it = by_name.find(e.target);
    if (it != by_name.end()) e.target = it->second;
  }
}

}  // namespace

void resolve_same_file_calls(const std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges,
                             std::string_view file_path) {
  qualify_same_file_targets(nodes, edges, file_path, is_callable,
                            [](const ParsedEdge& e) { return e.kind == EdgeKind::Calls; });
}

void resolve_julia_same_file_targets(const std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges,
                                     std::string_view file_path) {
  qualify_same_file_targets(
      nodes, edges, file_path, [](const ParsedNode& n) { return is_callable(n) || n.kind == NodeKind::Class; },
      [](const ParsedEdge& e) {
        // A function of a module, or one a value holds, is none of the file's.
        if (e.kind == EdgeKind::Calls)
          return !has_callee_binding(e) && call_form_of(e) != CallForm::Member;
        return e.kind == EdgeKind::References;
      });
}

void resolve_elixir_calls(const std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges,
                          std::string_view file_path) {
  // Only a call of a name without a path is rewritten: without one, no
  // index of the definitions is made.
  auto rewritten = [](const ParsedEdge& e) {
    return e.kind == EdgeKind::Calls && e.target.find("::") == std::string::npos;
  };
  if (std::none_of(edges.begin(), edges.end(), rewritten)) return;
  // The definitions by name, by parent "\0" name and by parent "." name;
  // a qualified name is made only for the target it becomes.
  std::unordered_map<std::string_view, const ParsedNode*> by_name;
  StringMap<const ParsedNode*> by_pair;
  StringMap<const ParsedNode*> by_dotted;
  for (const ParsedNode& n : nodes) {
    if (!is_callable(n)) continue;
    by_name.try_emplace(n.name, &n);
    if (n.parent_name && !n.parent_name->empty()) {
      by_pair.insert_or_assign(*n.parent_name + '\0' + n.name, &n);
      by_dotted.insert_or_assign(*n.parent_name + '.' + n.name, &n);
    }
  }
  auto qualified = [&](const ParsedNode* n) { return qualified_name_of(file_path, *n); };
  for (ParsedEdge& e : edges) {
    if (!rewritten(e)) continue;
    const std::string& t = e.target;
    if (auto it = by_dotted.find(t); it != by_dotted.end()) {
      e.target = qualified(it->second);
      continue;
    }
    if (size_t dot = t.rfind('.'); dot != std::string::npos) {
      e.target = t.substr(dot + 1);
      continue;
    }
    std::string_view src = e.source;
    if (src.size() > file_path.size() + 2 && src.starts_with(file_path) &&
        src.substr(file_path.size(), 2) == "::") {
      // The caller is path::Module.fun; module names hold dots, function
      // names do not.
      std::string_view rest = src.substr(file_path.size() + 2);
      size_t dot = rest.rfind('.');
      if (dot != std::string_view::npos) {
        std::string key(rest.substr(0, dot));
        key += '\0';
        key += t;
        if (auto it = by_pair.find(key); it != by_pair.end()) {
          e.target = qualified(it->second);
          continue;
        }
      }
    }
    if (auto it = by_name.find(t); it != by_name.end()) e.target = qualified(it->second);
  }
}

namespace {

std::string under_root(const std::optional<std::string>& repo_root, const std::string& path) {
  if (!repo_root || path.starts_with('/')) return path;
  return join_path(*repo_root, path);
}

// The declared name of the pubspec.yaml at `path` (under the root when one
// is given); none when it is missing, passed over (read_config_file: over
// the bound, not a regular file, a link out of the repository, unreadable,
// not UTF-8; recorded in the memo for the call to report) or has no
// "name:" line.
std::optional<std::string> read_pubspec_name(const std::optional<std::string>& repo_root, const std::string& path,
                                             ProbeMemo* probes) {
  std::string full = under_root(repo_root, path);
  if (full.empty()) return std::nullopt;
  return pubspec_name_of(full, repo_root ? std::string_view(*repo_root) : std::string_view(),
                         probes ? &probes->configs : nullptr);
}

// With a root, whether `path` (relative to it, or absolute) is a regular
// file whose real location, symbolic links followed, lies under the root's:
// a link that leads out of the repository is neither read nor a target.
bool inside_root_or_no_root(const std::optional<std::string>& repo_root, const std::string& path,
                            ProbeMemo* probes) {
  return !repo_root || is_regular_file_inside_root(*repo_root, path, probes);
}

std::optional<std::string> resolve_package_import(std::string_view target, std::string_view file_path,
                                                  const std::optional<std::string>& repo_root, ProbeMemo* probes) {
  // Without a root, a relative file's pubspec.yaml would be read from the
  // working directory.
  if (!repo_root && !file_path.starts_with('/')) return std::nullopt;
  std::string_view r = target.substr(8);  // after "package:"
  size_t slash = r.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view package = r.substr(0, slash);
  std::string_view rest = r.substr(slash + 1);
  std::optional<std::string> dir = parent_directory(file_path);
  while (dir) {
    std::string pubspec = join_path(*dir, "pubspec.yaml");
    std::optional<std::string> name = read_pubspec_name(repo_root, pubspec, probes);
    if (name && *name == package) {
      std::string d = *dir;
      for (char& c : d) {
        if (c == '\\') c = '/';
      }
      std::string candidate = join_path(join_path(d, "lib"), rest);
      if (is_regular_file_under(repo_root, candidate, probes) && inside_root_or_no_root(repo_root, candidate, probes))
        return candidate;
      return std::nullopt;
    }
    if (dir->empty() || *dir == "/") return std::nullopt;
    dir = parent_directory(*dir);
  }
  return std::nullopt;
}

}  // namespace

void resolve_dart_imports(std::vector<ParsedEdge>& edges, std::string_view file_path,
                          const std::optional<std::string>& repo_root, ProbeMemo* probes) {
  StringMap<std::string> written;  // an import as written -> the file it resolved to
  for (ParsedEdge& e : edges) {
    if (e.kind != EdgeKind::ImportsFrom) continue;
    const std::string& t = e.target;
    std::optional<std::string> resolved;
    if (t.starts_with("package:")) {
      resolved = resolve_package_import(t, file_path, repo_root, probes);
    } else if (t.starts_with("dart:") || t.find(':') != std::string::npos) {
      continue;
    } else {
      resolved = resolve_relative_path(t, file_path, repo_root, "", false, false, probes);
      if (resolved && !inside_root_or_no_root(repo_root, *resolved, probes)) resolved.reset();
    }
    if (resolved) {
      written.try_emplace(e.target, *resolved);
      e.target = std::move(*resolved);
    }
  }
  for (ParsedEdge& e : edges) {
    if (e.kind != EdgeKind::Calls || !e.extra.is_object()) continue;
    auto uri = e.extra.find(kDartImportKey);
    if (uri == e.extra.end()) continue;
    auto file = uri->is_string() ? written.find(uri->get_ref<const std::string&>()) : written.end();
    e.extra.erase(uri);
    if (file == written.end()) continue;
    e.extra.erase(kCalleeBindingKey);
    e.target = file->second + "::" + e.target;
    set_call_form(e, CallForm::Imported);
  }
}

}  // namespace holvek::parser
