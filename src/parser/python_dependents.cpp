// python_dependents.cpp: the stored Python files an added or removed Python
// file may resolve differently (see python_dependents.h).
//
// The changed files are turned into a few sets of folders and names; one
// read of the import edges then tests each Python import against them in
// constant time, and each stored Python file's folder and its ancestors are
// looked up among the folders that gained or lost their __init__.py.
#include "parser/python_dependents.h"

#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "parser/paths.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kImportsSql = "SELECT file_path, target_qualified FROM edges WHERE kind = 'IMPORTS_FROM'";
constexpr std::string_view kPackageFile = "__init__.py";

bool is_python_language(std::string_view language) { return language == "python" || language == "notebook"; }

std::string_view last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string folder_of(std::string_view path) { return parent_directory(path).value_or(std::string()); }

std::string dots_to_slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '.') c = '/';
  return out;
}

// What the added and removed Python files give the rules (folders relative
// to the root, "" for the top).
struct ChangedModules {
  std::unordered_set<std::string> packages;     // P of each P/__init__.py: the files below P
  std::unordered_set<std::string> folders;      // D of each module n: importers of D's package
  std::unordered_set<std::string> places;       // D and D/n: where a relative import lands
  std::unordered_set<std::string> spellings;    // each trailing run of D's names and D/n's, "/" between
  // n of the path D/n of each added module or package (of D/n.py and of
  // D/n/__init__.py alike) -> D/n, and the last name of D -> D, as an
  // import of D reaches the added module through its name
  // (`import lib` then `lib.n.run()`).
  std::unordered_map<std::string, std::unordered_set<std::string>> added_modules;

  void add(const std::string& path, bool added) {
    std::string_view file = last_component(path);
    std::string folder = folder_of(path);
    std::string module;  // D/n
    if (file == kPackageFile) {
      places.insert(folder);  // `from . import x` in the package itself
      if (folder.empty()) return;  // the top folder is searched whatever it holds
      packages.insert(folder);
      module = folder;
      folder = folder_of(module);
    } else {
      module = join_path(folder, file.substr(0, file.size() - 3));
    }
    folders.insert(folder);
    places.insert(folder);
    places.insert(module);
    // The module's own name alone is left to may_come_first, which knows
    // where an absolute import of it looks.
    for (const std::string* path_of : {&folder, &module}) {
      std::string_view tail = *path_of;
      while (!tail.empty()) {
        size_t slash = tail.find('/');
        if (path_of == &folder || slash != std::string_view::npos) spellings.emplace(tail);
        tail = slash == std::string_view::npos ? std::string_view() : tail.substr(slash + 1);
      }
    }
    if (added) {
      added_modules[std::string(last_component(module))].insert(module);
      if (!folder.empty()) added_modules[std::string(last_component(folder))].insert(folder);
    }
  }

  bool empty() const { return places.empty(); }
};

// The module path a resolved import's file has: D/m for D/m.py and for
// D/m/__init__.py.
std::string_view module_path_of(std::string_view file) {
  if (last_component(file) != kPackageFile) return file.substr(0, file.size() - 3);
  size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : file.substr(0, slash);
}

// Whether an absolute import of a file in `folder` looks for modules in
// `dir`: the top folder, src/, and the file's folder and those above it.
bool searched_from(std::string_view dir, std::string_view folder) {
  return dir.empty() || dir == "src" || folder == dir ||
         (folder.size() > dir.size() && folder.starts_with(dir) && folder[dir.size()] == '/');
}

// Whether an added module or package (or its folder) may be what an
// import of a file in `folder` now finds before `module` (the path of the
// module it found, or the import's dotted name with "/" between, as the
// names are the same): the added one's path X/S shares a trailing run of
// names S with it and X is a folder the import looks in. Either file kind
// of the same name counts, as a module and a package of one folder are
// looked for together.
bool may_come_first(const ChangedModules& changed, std::string_view module, std::string_view folder) {
  auto found = changed.added_modules.find(std::string(last_component(module)));
  if (found == changed.added_modules.end()) return false;
  for (const std::string& added : found->second) {
    // Strip one shared name at a time from both ends; each step leaves the
    // folder X the import would have to look in to find the added one.
    std::string_view a = added, m = module;
    while (!a.empty() && !m.empty() && last_component(a) == last_component(m)) {
      size_t a_slash = a.rfind('/'), m_slash = m.rfind('/');
      a = a_slash == std::string_view::npos ? std::string_view() : a.substr(0, a_slash);
      m = m_slash == std::string_view::npos ? std::string_view() : m.substr(0, m_slash);
      if (searched_from(a, folder)) return true;
      if (a.empty()) break;
    }
  }
  return false;
}

// Whether an import of the file in `folder` whose stored target is
// `target` may resolve differently now.
bool import_may_change(const ChangedModules& changed, const std::string& repo_root, std::string_view folder,
                       std::string_view target) {
  if (target.ends_with(".py")) {
    std::optional<std::string> rel = below_root(repo_root, target);
    if (!rel) return false;
    // `from D import n`, `from . import n`, `import D` then D.n.f().
    if (last_component(*rel) == kPackageFile && changed.folders.contains(folder_of(*rel))) return true;
    // An added module of that name may come first.
    return may_come_first(changed, module_path_of(*rel), folder);
  }
  if (target.starts_with('.')) {
    size_t dots = target.find_first_not_of('.');
    if (dots == std::string_view::npos) dots = target.size();
    std::string base(folder);
    for (size_t i = 1; i < dots; ++i) {
      if (base.empty()) return false;  // above the top folder
      base = folder_of(base);
    }
    std::string_view rest = target.substr(dots);
    return changed.places.contains(rest.empty() ? base : join_path(base, dots_to_slashes(rest)));
  }
  // An absolute import as written: a module that was not found, or one
  // outside the repository.
  std::string slashed = dots_to_slashes(target);
  return changed.spellings.contains(slashed) || may_come_first(changed, slashed, folder);
}

// Whether `folder` or one of its ancestors gained or lost its __init__.py.
bool below_changed_package(const ChangedModules& changed, std::string folder) {
  while (!folder.empty()) {
    if (changed.packages.contains(folder)) return true;
    folder = folder_of(folder);
  }
  return false;
}

}  // namespace

Result<std::vector<std::string>> python_dependents(
    sql::Connection& conn, const std::string& repo_root, const ComingAndGoing& came,
    const std::unordered_map<std::string, std::string>& stored_languages) {
  ChangedModules changed;
  for (const auto* paths : {&came.added, &came.removed})
    for (const std::string& path : *paths)
      if (path.ends_with(".py")) changed.add(path, paths == &came.added);
  if (changed.empty()) return std::vector<std::string>{};

  std::set<std::string> out;
  if (!changed.packages.empty()) {
    for (const auto& [path, language] : stored_languages) {
      if (!is_python_language(language)) continue;
      std::optional<std::string> rel = below_root(repo_root, path);
      if (rel && !came.removed.contains(*rel) && below_changed_package(changed, folder_of(*rel)))
        out.insert(path);
    }
  }
  HV_ASSIGN(sql::Statement stmt, conn.cached(kImportsSql));
  while (true) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    std::string file_path(stmt.raw_text(0));
    std::string_view target = stmt.raw_text(1);
    auto language = stored_languages.find(file_path);
    if (language == stored_languages.end() || !is_python_language(language->second) || target.empty()) continue;
    if (out.contains(file_path)) continue;
    std::optional<std::string> rel = below_root(repo_root, file_path);
    if (rel && !came.removed.contains(*rel) && import_may_change(changed, repo_root, folder_of(*rel), target))
      out.insert(std::move(file_path));
  }
  return std::vector<std::string>(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
}

}  // namespace holvek::parser
