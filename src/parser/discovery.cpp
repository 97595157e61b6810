// discovery.cpp: the per-path test and the three discovery operations.
//
// The two filters and the git listing keep only paths whose folder
// resolves inside the root (repo_paths.h): a listed or given path may lead
// out through "..", an absolute path or a folder replaced by a link.
#include "parser/discovery.h"

#include <sys/stat.h>

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/file_io.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

// The mode of what the path leads to, links followed; none when it
// cannot be told.
std::optional<mode_t> mode_following_links(const std::string& full_path) {
  struct stat st;
  if (path_has_nul(full_path) || ::stat(full_path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode;
}

bool is_regular_file_following_links(const std::string& full_path) {
  std::optional<mode_t> mode = mode_following_links(full_path);
  return mode && S_ISREG(*mode);
}

bool is_symbolic_link(const std::string& full_path) {
  struct stat st;
  if (path_has_nul(full_path) || ::lstat(full_path.c_str(), &st) != 0) return false;
  return S_ISLNK(st.st_mode);
}

bool is_directory_following_links(const std::string& full_path) {
  std::optional<mode_t> mode = mode_following_links(full_path);
  return mode && S_ISDIR(*mode);
}

bool exists_following_links(const std::string& full_path) { return mode_following_links(full_path).has_value(); }

// Steps 2 to 5 of the per-path test: a regular file, not a link itself,
// of a recognised language, without a NUL byte near its start.
bool passes_file_tests(const std::string& full_path) {
  return is_regular_file_following_links(full_path) && !is_symbolic_link(full_path) &&
         is_parseable_path(full_path).has_value() && !is_binary_file(full_path);
}

// One listing of a directory, reduced to what the letter-case check asks
// of it: the exact names and the names with ASCII letters lower-cased.
struct CaseIndex {
  bool keeps_all = false;  // the directory or one of its entries cannot be read
  std::unordered_set<std::string> names;
  std::unordered_set<std::string> folded;

  explicit CaseIndex(const DirectoryNames& listing) {
    if (!listing) {
      keeps_all = true;
      return;
    }
    for (const std::optional<std::string>& entry : *listing) {
      if (!entry) {
        keeps_all = true;
        return;
      }
      names.insert(*entry);
      folded.insert(ascii_lowercase(*entry));
    }
  }

  // False when the directory lists `name` only under another letter case:
  // the name given no longer matches the file on disk. A listing that
  // could not be read in full keeps the name.
  bool name_matches(const std::string& name) const {
    return keeps_all || names.contains(name) || !folded.contains(ascii_lowercase(name));
  }
};

// The directory of a candidate and its last component.
std::pair<std::string, std::string> directory_and_name(const std::string& root, const std::string& candidate) {
  size_t slash = candidate.rfind('/');
  std::string parent = slash == std::string::npos ? "" : candidate.substr(0, slash);
  std::string name = slash == std::string::npos ? candidate : candidate.substr(slash + 1);
  return {parent.empty() ? root : join_root_path(root, parent), std::move(name)};
}

// filter_parseable_paths with the matcher built and the root resolved;
// `repository`, when given, excludes too.
std::vector<std::string> keep_parseable(const std::string& root, const std::vector<std::string>& candidates,
                                        const ExcludeMatcher& matcher, RepoContainment& containment,
                                        const RepositoryExclusion* repository = nullptr) {
  std::vector<std::string> out;
  for (const std::string& candidate : candidates)
    if (!is_excluded_path(candidate, matcher) && !(repository && is_excluded_by_repository(candidate, *repository)) &&
        containment.folder_inside(candidate) && passes_file_tests(join_root_path(root, candidate)))
      out.push_back(candidate);
  return out;
}

// Whether a listing of the root asks git (it holds ".git") rather than
// walking the folder tree.
bool lists_with_git(const std::string& root) { return exists_following_links(join_root_path(root, ".git")); }

bool timed_out(const GitListing& listing) { return !listing && listing.error() == GitFailure::TimedOut; }

// How the filters' warnings name the patterns their caller gave.
constexpr std::string_view kPatternArgument = "ignore_patterns";

}  // namespace

bool next_parseable_path(const std::string& root, const std::string& candidate, const ExcludeMatcher& matcher) {
  if (is_excluded_path(candidate, matcher)) return false;
  return passes_file_tests(join_root_path(root, candidate));
}

RepositoryExclusion repository_exclusion(const std::string& root, std::vector<std::string> patterns) {
  const bool folders = !patterns.empty() && !lists_with_git(root);
  return RepositoryExclusion{build_exclude_matcher(std::move(patterns)), folders};
}

bool is_excluded_by_repository(std::string_view path, const RepositoryExclusion& exclusion) {
  if (exclusion.matcher.patterns.empty()) return false;
  if (is_excluded_path(path, exclusion.matcher)) return true;
  if (!exclusion.folders) return false;
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
    if (slash > 0 && is_excluded_path(path.substr(0, slash), exclusion.matcher)) return true;
  return false;
}

std::vector<std::string> filter_parseable_paths(const std::string& root, const std::vector<std::string>& candidates,
                                                std::vector<std::string> patterns, std::vector<std::string>* warnings,
                                                std::vector<std::string> repository_patterns) {
  RepoContainment containment(root);
  ExcludeMatcher matcher = build_exclude_matcher(std::move(patterns));
  if (warnings) *warnings = refused_pattern_warnings(matcher, 0, kPatternArgument);
  const RepositoryExclusion repository = repository_exclusion(root, std::move(repository_patterns));
  return keep_parseable(root, candidates, matcher, containment, &repository);
}

std::vector<std::string> repository_ignore_patterns(const std::string& root, RepoContainment& containment,
                                                    std::vector<std::string>& warnings) {
  std::vector<std::string> patterns = builtin_ignore_patterns();
  // A root that is no folder holds no ignore file; reading one below it
  // would only report a puzzling error of its own.
  if (!is_directory_following_links(root.empty() ? "." : root)) {
    warnings.push_back("repo_root is not a directory: " + root);
    return patterns;
  }
  for (std::string& line : read_ignore_file(root, containment, warnings)) patterns.push_back(std::move(line));
  return patterns;
}

CollectedFiles collect_parseable_files(const std::string& root, bool recurse_submodules) {
  CollectedFiles out;
  // A missing folder or a file lists nothing; say why rather than let the
  // ignore file's read report a puzzling error of its own. An empty root
  // is the working directory, as the joined paths below read it.
  if (!is_directory_following_links(root.empty() ? "." : root)) {
    out.warnings.push_back("repo_root is not a directory: " + root);
    return out;
  }
  RepoContainment containment(root);
  const size_t builtin = builtin_ignore_patterns().size();
  ExcludeMatcher matcher = build_exclude_matcher(repository_ignore_patterns(root, containment, out.warnings));
  // The built-in patterns all apply: whatever cannot is the ignore file's.
  for (std::string& warning : refused_pattern_warnings(matcher, builtin, ".holvekignore"))
    out.warnings.push_back(std::move(warning));

  if (lists_with_git(root)) {
    // One deadline for every git run of the listing. The untracked files
    // are asked first: a submodule whose git stalls until the deadline is
    // then left out with a warning, while the root's listings are whole.
    const GitDeadline deadline = git_deadline(&out.warnings);
    GitListing others = git_ls_files(root, {"--others", "--exclude-standard"}, deadline);
    // A submodule's files are listed only from a git folder inside the
    // repository, never by `git ls-files --recurse-submodules`.
    GitListing cached = std::unexpected(GitFailure::Failed);
    if (!timed_out(others))
      cached = recurse_submodules ? git_tracked_with_submodules(root, out.warnings, deadline)
                                  : git_ls_files(root, {"--cached"}, deadline);
    // A listing cut short by the time limit would leave out files that the
    // walk finds (an untracked one included): the walk answers instead.
    if (timed_out(cached) || timed_out(others)) {
      out.warnings.push_back(
          "git did not list the repository's files within its time limit (HOLVEK_GIT_TIMEOUT_SECONDS); "
          "the folder tree was walked instead");
    } else if (cached) {
      std::vector<std::string> candidates;
      std::unordered_set<std::string> seen;
      auto add_unique = [&](std::vector<std::string>& paths) {
        for (std::string& path : paths)
          if (seen.insert(path).second) candidates.push_back(std::move(path));
      };
      add_unique(*cached);
      if (others) add_unique(*others);
      if (!candidates.empty()) {
        out.paths = keep_parseable(root, candidates, matcher, containment);
        return out;
      }
    }
  }
  for (std::string& candidate : walk_repository(root, matcher))
    if (next_parseable_path(root, candidate, matcher)) out.paths.push_back(std::move(candidate));
  return out;
}

IncrementalSplit filter_incremental_candidates(const std::string& root, const std::vector<std::string>& candidates,
                                               std::vector<std::string> patterns,
                                               std::vector<std::string> repository_patterns,
                                               const DirectoryLister& lister) {
  ExcludeMatcher matcher = build_exclude_matcher(std::move(patterns));
  const RepositoryExclusion repository = repository_exclusion(root, std::move(repository_patterns));
  RepoContainment containment(root);
  IncrementalSplit split;
  split.warnings = refused_pattern_warnings(matcher, 0, kPatternArgument);
  enum class Verdict : unsigned char { Excluded, Dropped, Kept };
  std::vector<Verdict> verdicts(candidates.size(), Verdict::Excluded);
  // The candidates that pass the file tests, by directory (in order of
  // first appearance), for the letter-case check: each directory is
  // listed once, however many candidates it holds.
  struct DirectoryCandidates {
    std::string directory;
    std::vector<std::pair<size_t, std::string>> names;  // (candidate index, last component)
  };
  std::vector<DirectoryCandidates> by_directory;
  std::unordered_map<std::string, size_t> directory_slot;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string& candidate = candidates[i];
    if (is_excluded_path(candidate, matcher) || is_excluded_by_repository(candidate, repository)) continue;
    // A path that now leads outside (its folder replaced by a link) is
    // gone from the repository; one with a ".." component names no file
    // in the listing's form.
    if (has_parent_component(candidate) || !containment.folder_inside(candidate) ||
        !passes_file_tests(join_root_path(root, candidate))) {
      verdicts[i] = Verdict::Dropped;
      continue;
    }
    auto [directory, name] = directory_and_name(root, candidate);
    auto [slot, fresh] = directory_slot.try_emplace(directory, by_directory.size());
    if (fresh) by_directory.push_back(DirectoryCandidates{std::move(directory), {}});
    by_directory[slot->second].names.emplace_back(i, std::move(name));
  }
  for (const DirectoryCandidates& group : by_directory) {
    const CaseIndex index(lister(group.directory));
    for (const auto& [i, name] : group.names)
      verdicts[i] = index.name_matches(name) ? Verdict::Kept : Verdict::Dropped;
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (verdicts[i] == Verdict::Kept) split.kept.push_back(candidates[i]);
    if (verdicts[i] == Verdict::Dropped) split.dropped.push_back(candidates[i]);
  }
  return split;
}

}  // namespace holvek::parser
