// discovery_ignore.cpp: the ignore patterns and the exclusion test.
//
// A path is excluded when a glob of the list matches it whole, or when a
// pattern of the form "<name>/**" (one component before "/**") names one
// of the path's components: "node_modules/**" thus excludes a
// node_modules folder at any depth, while "bootstrap/cache/**" only
// excludes paths that begin with it.
#include "parser/discovery.h"

#include <cerrno>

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

IgnoreLines ignore_file_lines(std::string_view text) {
  IgnoreLines out;
  size_t pos = 0;
  size_t number = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!utf8_valid(line)) {
      // A comment in another encoding is still a comment: nothing is lost.
      std::string decoded = utf8_lossy(line);
      std::string_view trimmed = trim_unicode_space(decoded);
      if (!trimmed.empty() && trimmed.front() != '#') out.undecodable.push_back(number);
      continue;
    }
    line = trim_unicode_space(line);
    if (line.empty() || line.front() == '#') continue;
    out.patterns.emplace_back(line);
  }
  return out;
}

std::vector<std::string> read_ignore_file(const std::string& root, RepoContainment& containment,
                                          std::vector<std::string>& warnings) {
  // Only a regular file of a sane size: a FIFO or a link to a device
  // could block the listing or never end.
  constexpr size_t kMaxIgnoreFileBytes = 1 << 20;
  const std::string path = join_root_path(root, ".holvekignore");
  // A link to a file elsewhere must not decide what is listed. Checked
  // before the file is opened.
  if (!containment.contains(".holvekignore")) {
    warnings.push_back(".holvekignore leads outside the repository and was not read");
    return {};
  }
  auto text = read_whole_file(path, kMaxIgnoreFileBytes);
  if (!text) {
    if (text.error().code == EFBIG) {
      warnings.push_back(".holvekignore is larger than 1 MiB and was not read");
    } else if (text.error().code == kNotRegularFile) {
      warnings.push_back(std::string(".holvekignore ") + kNotRegularFileMessage + " and was not read");
    } else if (text.error().code != ENOENT) {
      warnings.push_back(".holvekignore could not be read: " + text.error().message());
    }
    return {};
  }
  IgnoreLines lines = ignore_file_lines(*text);
  if (!lines.undecodable.empty()) {
    std::string count = std::to_string(lines.undecodable.size());
    warnings.push_back(".holvekignore: " + count + (lines.undecodable.size() == 1 ? " line is" : " lines are") +
                       " not valid UTF-8 and " + (lines.undecodable.size() == 1 ? "was" : "were") +
                       " skipped (first: line " + std::to_string(lines.undecodable.front()) + ")");
  }
  return std::move(lines.patterns);
}

namespace {

// "<source>: the pattern "<its start>" (<n> bytes)": a refused pattern may
// be long, so it is named by its first 60 bytes (whole characters).
std::string named_pattern(std::string_view source, std::string_view pattern) {
  constexpr size_t kShown = 60;
  std::string shown(pattern.substr(0, kShown));
  if (pattern.size() > kShown) {
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
    shown += "...";
  }
  return std::string(source) + ": the pattern \"" + shown + "\" (" + std::to_string(pattern.size()) + " bytes)";
}

// A pattern ending in "/" names a folder, but patterns are matched against
// paths of files, which never end so: it can exclude nothing.
bool matches_no_file(std::string_view pattern) { return pattern.ends_with('/'); }

}  // namespace

std::string uncompiled_pattern_warning(std::string_view pattern, std::string_view source) {
  const std::string named = named_pattern(source, pattern);
  if (pattern.size() > GlobSet::kMaxGlobBytes)
    return named + " is longer than the limit of " + std::to_string(GlobSet::kMaxGlobBytes) +
           " bytes for a pattern and was skipped";
  return named + " is too large to compile and was skipped";
}

std::string folder_pattern_warning(std::string_view pattern, std::string_view source) {
  return named_pattern(source, pattern) +
         " ends with \"/\" and matches no file: patterns match the paths of files (\"<folder>/**\" excludes "
         "what lies below a folder)";
}

std::vector<std::string> refused_pattern_warnings(const ExcludeMatcher& matcher, size_t first,
                                                  std::string_view source) {
  std::vector<std::string> warnings;
  const std::vector<int>& uncompiled = matcher.globs.uncompiled();
  size_t next_uncompiled = 0;
  for (size_t i = first; i < matcher.patterns.size(); ++i) {
    while (next_uncompiled < uncompiled.size() && static_cast<size_t>(uncompiled[next_uncompiled]) < i)
      ++next_uncompiled;
    const std::string& pattern = matcher.patterns[i];
    if (next_uncompiled < uncompiled.size() && static_cast<size_t>(uncompiled[next_uncompiled]) == i)
      warnings.push_back(uncompiled_pattern_warning(pattern, source));
    else if (matches_no_file(pattern))
      warnings.push_back(folder_pattern_warning(pattern, source));
  }
  return warnings;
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
