// discovery.cpp: the per-path test and the three discovery operations.
#include "parser/discovery.h"

#include <sys/stat.h>

#include <unordered_map>
#include <unordered_set>

#include "core/file_io.h"

namespace holvek::parser {

namespace {

bool is_regular_file_following_links(const std::string& full_path) {
  struct stat st;
  if (path_has_nul(full_path) || ::stat(full_path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode);
}

bool is_symbolic_link(const std::string& full_path) {
  struct stat st;
  if (path_has_nul(full_path) || ::lstat(full_path.c_str(), &st) != 0) return false;
  return S_ISLNK(st.st_mode);
}

bool exists_following_links(const std::string& full_path) {
  struct stat st;
  return !path_has_nul(full_path) && ::stat(full_path.c_str(), &st) == 0;
}

// Steps 2 to 5 of the per-path test: a regular file, not a link itself,
// of a recognised language, without a NUL byte near its start.
bool passes_file_tests(const std::string& full_path) {
  return is_regular_file_following_links(full_path) && !is_symbolic_link(full_path) &&
         is_parseable_path(full_path).has_value() && !is_binary_file(full_path);
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// False when the directory lists the candidate's last component only under
// another letter case: the name given no longer matches the file on disk.
bool name_case_matches_listing(const std::string& root, const std::string& candidate, const DirectoryLister& lister) {
  size_t slash = candidate.rfind('/');
  std::string parent = slash == std::string::npos ? "" : candidate.substr(0, slash);
  std::string name = slash == std::string::npos ? candidate : candidate.substr(slash + 1);
  std::string directory = parent.empty() ? root : join_root_path(root, parent);
  DirectoryNames names = lister(directory);
  if (!names) return true;
  bool case_variant = false;
  for (const std::optional<std::string>& entry : *names) {
    if (!entry) return true;
    if (*entry == name) return true;
    if (ascii_equal_ignoring_case(*entry, name)) case_variant = true;
  }
  // The corrected path differs from the candidate whenever a variant exists.
  return !case_variant;
}

// The listed paths whose folder resolves inside the repository. A tracked
// path below a folder that was since replaced by a link to elsewhere would
// otherwise read a file outside the repository. Folders are resolved once.
std::vector<std::string> drop_paths_outside_root(const std::string& root, std::vector<std::string> paths) {
  const std::string canonical_root = canonical_path(root);
  std::unordered_map<std::string, bool> inside;
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (std::string& path : paths) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
      out.push_back(std::move(path));
      continue;
    }
    std::string folder = path.substr(0, slash);
    auto [it, fresh] = inside.try_emplace(folder, false);
    if (fresh) {
      std::string resolved = canonical_path(join_root_path(root, folder));
      // A folder that does not exist reads nothing: keep the later tests'
      // verdict for it.
      it->second = resolved.empty() || path_is_within(canonical_root, resolved);
    }
    if (it->second) out.push_back(std::move(path));
  }
  return out;
}

}  // namespace

bool next_parseable_path(const std::string& root, const std::string& candidate, const ExcludeMatcher& matcher) {
  if (is_excluded_path(candidate, matcher)) return false;
  return passes_file_tests(join_root_path(root, candidate));
}

std::vector<std::string> filter_parseable_paths(const std::string& root, const std::vector<std::string>& candidates,
                                                std::vector<std::string> patterns) {
  ExcludeMatcher matcher = build_exclude_matcher(std::move(patterns));
  std::vector<std::string> out;
  for (const std::string& candidate : candidates)
    if (next_parseable_path(root, candidate, matcher)) out.push_back(candidate);
  return out;
}

std::vector<std::string> collect_parseable_files(const std::string& root, bool recurse_submodules) {
  std::vector<std::string> patterns = builtin_ignore_patterns();
  for (std::string& line : read_ignore_file(root)) patterns.push_back(std::move(line));

  if (exists_following_links(join_root_path(root, ".git"))) {
    std::vector<std::string> cached_args = {"--cached"};
    if (recurse_submodules) cached_args.push_back("--recurse-submodules");
    auto cached = git_ls_files(root, cached_args);
    if (cached) {
      std::vector<std::string> candidates;
      std::unordered_set<std::string> seen;
      auto add_unique = [&](std::vector<std::string>& paths) {
        for (std::string& path : paths)
          if (seen.insert(path).second) candidates.push_back(std::move(path));
      };
      add_unique(*cached);
      auto others = git_ls_files(root, {"--others", "--exclude-standard"});
      if (others) add_unique(*others);
      if (!candidates.empty())
        return filter_parseable_paths(root, drop_paths_outside_root(root, std::move(candidates)), std::move(patterns));
    }
  }
  ExcludeMatcher matcher = build_exclude_matcher(patterns);
  std::vector<std::string> candidates = walk_repository(root, matcher);
  std::vector<std::string> out;
  for (const std::string& candidate : candidates)
    if (next_parseable_path(root, candidate, matcher)) out.push_back(candidate);
  return out;
}

IncrementalSplit filter_incremental_candidates(const std::string& root, const std::vector<std::string>& candidates,
                                               std::vector<std::string> patterns, const DirectoryLister& lister) {
  ExcludeMatcher matcher = build_exclude_matcher(std::move(patterns));
  IncrementalSplit split;
  for (const std::string& candidate : candidates) {
    if (is_excluded_path(candidate, matcher)) continue;
    if (!passes_file_tests(join_root_path(root, candidate)) || !name_case_matches_listing(root, candidate, lister)) {
      split.dropped.push_back(candidate);
    } else {
      split.kept.push_back(candidate);
    }
  }
  return split;
}

}  // namespace holvek::parser
