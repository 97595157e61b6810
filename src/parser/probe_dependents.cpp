// probe_dependents.cpp: the stored files whose alias or `source` imports
// name an added or removed file (see probe_dependents.h).
//
// One read of the import edges; each JavaScript-family import that is no
// relative specifier and names no stored file is resolved once more
// through its governing tsconfig (answers shared per tsconfig and
// specifier), each Bash import is compared as written and as resolved.
#include "parser/probe_dependents.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string_view>

#include "core/file_io.h"
#include "parser/lang/javascript/js.h"
#include "parser/parser_cache.h"
#include "parser/paths.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kImportsSql = "SELECT file_path, target_qualified FROM edges WHERE kind = 'IMPORTS_FROM'";

constexpr std::array<std::string_view, 5> kJsFamily = {"javascript", "typescript", "tsx", "vue", "svelte"};

bool is_js_family(std::string_view language) {
  return std::find(kJsFamily.begin(), kJsFamily.end(), language) != kJsFamily.end();
}

}  // namespace

bool on_disk(const std::string& root, std::string_view path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(join_root_path(root, path)), ec) && !ec;
}

std::optional<std::string> below_root(const std::string& root, std::string_view path) {
  std::string full = normalize_path(join_root_path(root, path));
  return path_below(full, normalize_path(root));
}

ComingAndGoing coming_and_going(const std::string& repo_root, const std::vector<std::string>& paths,
                                const std::unordered_map<std::string, std::string>& stored_languages) {
  ComingAndGoing out;
  for (const auto& [path, _] : stored_languages)
    if (std::optional<std::string> rel = below_root(repo_root, path)) out.stored.insert(std::move(*rel));
  for (const std::string& path : paths) {
    std::optional<std::string> rel = below_root(repo_root, path);
    if (!rel || rel->empty()) continue;
    if (!on_disk(repo_root, path))
      out.removed.insert(std::move(*rel));
    else if (!out.stored.contains(*rel))
      out.added.insert(std::move(*rel));
  }
  return out;
}

Result<std::vector<std::string>> probe_dependents(
    sql::Connection& conn, const std::string& repo_root, const std::vector<std::string>& paths,
    const std::unordered_map<std::string, std::string>& stored_languages) {
  ComingAndGoing came = coming_and_going(repo_root, paths, stored_languages);
  if (came.empty()) return std::vector<std::string>{};
  const std::unordered_set<std::string>& stored = came.stored;
  std::unordered_set<std::string> changed = std::move(came.added);
  changed.merge(came.removed);

  ParserCache cache;
  const RepoRoot root = canonical_js_root(RepoRoot(repo_root));
  const JsResolver resolver{root, &cache.js};
  HV_ASSIGN(sql::Statement stmt, conn.cached(kImportsSql));
  std::set<std::string> out;
  while (true) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    std::string_view file_path = stmt.raw_text(0);
    std::string_view target = stmt.raw_text(1);
    auto language = stored_languages.find(std::string(file_path));
    if (language == stored_languages.end() || target.empty()) continue;
    bool names_changed = false;
    if (language->second == "bash") {
      // As resolved (relative to the root) or as written (relative to the
      // script's folder).
      std::optional<std::string> written =
          below_root(repo_root, target.starts_with('/') ? std::string(target)
                                                        : join_path(parent_directory(file_path).value_or(""), target));
      std::optional<std::string> resolved = below_root(repo_root, target);
      names_changed = (written && changed.contains(*written)) || (resolved && changed.contains(*resolved));
    } else if (is_js_family(language->second) && !target.starts_with('.') && !target.starts_with('/')) {
      std::optional<std::string> as_path = below_root(repo_root, target);
      if (as_path && stored.contains(*as_path)) continue;  // resolved to a stored file: its importers are known
      OptText found = resolve_js_module_specifier(resolver, target, file_path);
      std::optional<std::string> rel = found ? below_root(repo_root, *found) : std::nullopt;
      names_changed = rel && changed.contains(*rel);
    }
    if (names_changed) out.emplace(file_path);
  }
  return std::vector<std::string>(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
}

}  // namespace holvek::parser
