// config_dependents.cpp: the stored files a changed configuration file may
// resolve differently (see config_dependents.h).
//
// The configuration folders are gathered per language family; each stored
// File node of that family then looks its own folder and its ancestors up
// among them, so the cost is the stored files times their depth. The same
// read of the File nodes gives probe_dependents the stored files'
// languages. Paths that hold no configuration file and are all stored and
// on disk (an update of edited sources) name nothing and read no more than
// their own File nodes.
#include "parser/config_dependents.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/file_io.h"
#include "parser/paths.h"
#include "parser/probe_dependents.h"
#include "parser/python_dependents.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kStoredFilesSql = "SELECT file_path, language FROM nodes WHERE kind = 'File'";
constexpr std::string_view kStoredFileSql = "SELECT 1 FROM nodes WHERE file_path = ? AND +kind = 'File' LIMIT 1";

// The languages whose imports read each kind of configuration file.
constexpr std::array<std::string_view, 5> kTsconfigReaders = {"javascript", "typescript", "tsx", "vue", "svelte"};
constexpr std::array<std::string_view, 1> kPubspecReaders = {"dart"};

bool is_tsconfig_name(std::string_view name) { return name == "tsconfig.json" || name == "tsconfig.app.json"; }

std::string_view last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether `full` (normalised) or one of its ancestor folders is in `dirs`.
bool under_any(std::string_view full, const std::unordered_set<std::string_view>& dirs) {
  while (true) {
    size_t slash = full.rfind('/');
    if (slash == std::string_view::npos) return dirs.contains(std::string_view());
    full = slash == 0 ? std::string_view("/") : full.substr(0, slash);
    if (dirs.contains(full)) return true;
    if (full == "/") return false;
  }
}

template <size_t N>
bool is_one_of(std::string_view language, const std::array<std::string_view, N>& languages) {
  return std::find(languages.begin(), languages.end(), language) != languages.end();
}

// Whether every one of `paths` is still on disk and stored under its
// normalised path below the root (or lies outside the root, or is the root
// itself): then none came or went, and no rule below names a file. Costs a
// look-up per path; any other answer leaves the decision to the rules,
// which read every stored file.
Result<bool> none_came_or_went(sql::Connection& conn, const std::string& repo_root,
                               const std::vector<std::string>& paths) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kStoredFileSql));
  for (const std::string& path : paths) {
    std::optional<std::string> rel = below_root(repo_root, path);
    if (!rel || rel->empty()) continue;
    if (!on_disk(repo_root, path)) return false;
    stmt.reset();
    HV_TRY(stmt.bind_text(1, *rel));
    HV_ASSIGN(bool stored, stmt.step());
    if (!stored) return false;
  }
  return true;
}

}  // namespace

bool is_resolution_config_name(std::string_view file_name) {
  return is_tsconfig_name(file_name) || file_name == "pubspec.yaml";
}

Result<std::vector<std::string>> config_dependents(sql::Connection& conn, const std::string& repo_root,
                                                   const std::vector<std::string>& config_paths) {
  // Folders of the changed configuration files, root joined and normalised.
  std::set<std::string> tsconfig_dirs, pubspec_dirs;
  for (const std::string& path : config_paths) {
    std::string_view name = last_component(path);
    if (!is_resolution_config_name(name)) continue;
    std::optional<std::string> dir = parent_directory(normalize_path(join_root_path(repo_root, path)));
    if (!dir) continue;
    (is_tsconfig_name(name) ? tsconfig_dirs : pubspec_dirs).insert(std::move(*dir));
  }
  if (config_paths.empty()) return std::vector<std::string>{};
  if (tsconfig_dirs.empty() && pubspec_dirs.empty()) {
    HV_ASSIGN(bool unchanged_set, none_came_or_went(conn, repo_root, config_paths));
    if (unchanged_set) return std::vector<std::string>{};
  }
  const std::unordered_set<std::string_view> tsconfig_set(tsconfig_dirs.begin(), tsconfig_dirs.end());
  const std::unordered_set<std::string_view> pubspec_set(pubspec_dirs.begin(), pubspec_dirs.end());

  HV_ASSIGN(sql::Statement stmt, conn.cached(kStoredFilesSql));
  std::unordered_map<std::string, std::string> languages;
  std::set<std::string> out;
  while (true) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    std::string_view file_path = stmt.raw_text(0);
    std::string_view language = stmt.raw_text(1);
    languages.emplace(file_path, language);
    const std::unordered_set<std::string_view>* dirs = nullptr;
    if (!tsconfig_set.empty() && is_one_of(language, kTsconfigReaders))
      dirs = &tsconfig_set;
    else if (!pubspec_set.empty() && is_one_of(language, kPubspecReaders))
      dirs = &pubspec_set;
    if (!dirs) continue;
    if (under_any(normalize_path(join_root_path(repo_root, file_path)), *dirs)) out.emplace(file_path);
  }
  // Files added or removed that imports reach through a tsconfig alias or
  // a Bash `source`.
  HV_ASSIGN(std::vector<std::string> probing, probe_dependents(conn, repo_root, config_paths, languages));
  out.insert(std::make_move_iterator(probing.begin()), std::make_move_iterator(probing.end()));
  // Python files whose module lookups pass an added or removed module or
  // package marker.
  HV_ASSIGN(std::vector<std::string> python,
            python_dependents(conn, repo_root, coming_and_going(repo_root, config_paths, languages), languages));
  out.insert(std::make_move_iterator(python.begin()), std::make_move_iterator(python.end()));
  return std::vector<std::string>(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
}

}  // namespace holvek::parser
