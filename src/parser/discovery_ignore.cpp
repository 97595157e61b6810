// discovery_ignore.cpp: the ignore patterns and the exclusion test.
//
// A path is excluded when a glob of the list matches it whole, or when a
// pattern of the form "<name>/**" (one component before "/**") names one
// of the path's components: "node_modules/**" thus excludes a
// node_modules folder at any depth, while "bootstrap/cache/**" only
// excludes paths that begin with it.
#include "parser/discovery.h"

#include "core/file_io.h"
#include "core/unicode_space.h"
#include "core/utf8.h"

namespace holvek::parser {

const std::vector<std::string>& builtin_ignore_patterns() {
  static const std::vector<std::string> patterns = {
      ".holvek/**",          "node_modules/**",  ".worktrees/**",    ".claude/worktrees/**",
      ".git/**",             ".svn/**",          "__pycache__/**",   "*.pyc",
      ".venv/**",            "venv/**",          "dist/**",          "build/**",
      ".next/**",            "target/**",        "holvek/_vendor_grammars/**", ".hatch-vendor-grammars/**",
      "vendor/**",           "bootstrap/cache/**", "public/build/**", ".bundle/**",
      ".gradle/**",          "*.jar",            ".dart_tool/**",    ".pub-cache/**",
      "coverage/**",         ".cache/**",        "*.min.js",         "*.min.css",
      "*.map",               "*.lock",           "package-lock.json", "yarn.lock",
      "*.db",                "*.sqlite",         "*.db-journal",     "*.db-wal",
  };
  return patterns;
}

std::vector<std::string> ignore_file_patterns(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_unicode_space(line);
    if (line.empty() || line.front() == '#') continue;
    out.emplace_back(line);
  }
  return out;
}

std::vector<std::string> read_ignore_file(const std::string& root) {
  // Only a regular file of a sane size: a FIFO or a link to a device
  // could block the listing or never end.
  constexpr size_t kMaxIgnoreFileBytes = 1 << 20;
  auto text = read_whole_file(join_root_path(root, ".holvekignore"), kMaxIgnoreFileBytes);
  if (!text || !utf8_valid(*text)) return {};
  return ignore_file_patterns(*text);
}

ExcludeMatcher build_exclude_matcher(std::vector<std::string> patterns) {
  GlobSet globs(patterns);
  std::unordered_set<std::string> component_names;
  for (const std::string& pattern : patterns) {
    if (pattern.size() <= 3 || !pattern.ends_with("/**")) continue;
    std::string_view head(pattern.data(), pattern.size() - 3);
    if (head.find('/') == std::string_view::npos) component_names.emplace(head);
  }
  return ExcludeMatcher{std::move(patterns), std::move(globs), std::move(component_names)};
}

bool is_excluded_path(std::string_view path, const ExcludeMatcher& matcher) {
  if (matcher.globs.is_match(path)) return true;
  if (matcher.component_names.empty()) return false;
  size_t pos = 0;
  while (true) {
    size_t slash = path.find('/', pos);
    std::string_view component = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (matcher.component_names.contains(std::string(component))) return true;
    if (slash == std::string_view::npos) return false;
    pos = slash + 1;
  }
}

}  // namespace holvek::parser
