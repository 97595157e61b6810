// discovery.h: which files of a repository are worth parsing.
//
// A path is parseable when no ignore pattern excludes it, it names a
// regular file that is not itself a symbolic link, discovery recognises a
// language for it (extension, compound Terraform suffix or "#!" line) and
// its first 8192 bytes hold no NUL byte, and its folder resolves inside
// the root. Nothing here fails: an unreadable file or directory, a
// malformed glob or a missing `git` only makes the answer smaller; what
// collect_parseable_files leaves out of the ignore file (a pattern too
// large to compile included), or a git listing cut short, it also says in
// its warnings, and so do the filters of caller-given patterns.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/glob.h"
#include "parser/repo_paths.h"

namespace holvek::parser {

// --- ignore patterns (discovery_ignore.cpp) ---

// The 36 patterns every repository listing applies, in order.
const std::vector<std::string>& builtin_ignore_patterns();

// The pattern lines of an ignore file's text: lines split at "\n" (a "\r"
// before it dropped), trimmed, blank lines and "#" comments left out. A
// line that is not valid UTF-8 is left out too; unless it is blank or a
// comment once its bad bytes are replaced, its number (from 1) is listed
// in `undecodable`. The other lines still count.
struct IgnoreLines {
  std::vector<std::string> patterns;
  std::vector<size_t> undecodable;
};
IgnoreLines ignore_file_lines(std::string_view text);

// The pattern lines of <root>/.holvekignore; nothing when it is missing,
// not a regular file, over 1 MiB, unreadable, or leads outside the root.
// Each of these but a missing file, and lines left out, add a sentence to
// `warnings`.
// `containment` is the root's (repo_paths.h).
std::vector<std::string> read_ignore_file(const std::string& root, RepoContainment& containment,
                                          std::vector<std::string>& warnings);

struct ExcludeMatcher {
  std::vector<std::string> patterns;
  GlobSet globs;
  // The single-component prefixes of patterns "<name>/**": a path with a
  // component equal to one of them is excluded at any depth.
  std::unordered_set<std::string> component_names;
};

ExcludeMatcher build_exclude_matcher(std::vector<std::string> patterns);

// The warning for a pattern that the glob set refused for its length or
// could not compile (GlobSet::uncompiled), naming the pattern by its start
// after `source` (".holvekignore", or the argument "ignore_patterns").
std::string uncompiled_pattern_warning(std::string_view pattern, std::string_view source = ".holvekignore");
// The warning for a pattern ending in "/", which no file's path matches.
std::string folder_pattern_warning(std::string_view pattern, std::string_view source = ".holvekignore");
// One warning for each pattern of `matcher` from index `first` on that
// cannot apply, in pattern order: those the glob set refused and those
// ending in "/". Every caller that takes patterns reports them so.
std::vector<std::string> refused_pattern_warnings(const ExcludeMatcher& matcher, size_t first,
                                                  std::string_view source);
bool is_excluded_path(std::string_view path, const ExcludeMatcher& matcher);

// --- languages and content (discovery_language.cpp) ---

// The language that discovery recognises for the file at `full_path`, or
// nullopt. Only files without an extension are opened (for a "#!" line).
std::optional<std::string_view> is_parseable_path(const std::string& full_path);

// The extension-map lookup alone: `file_name` is a last path component.
std::optional<std::string_view> language_for_file_name(std::string_view file_name);

// True when the first 8192 bytes of the file hold a NUL byte, or when the
// file cannot be opened or read.
bool is_binary_file(const std::string& full_path);

// --- listings (discovery_git.cpp, discovery_walk.cpp) ---

// Why git gave no listing: it could not be started or did not exit with
// 0, or it was stopped at the time limit.
enum class GitFailure { Failed, TimedOut };
using GitListing = std::expected<std::vector<std::string>, GitFailure>;

// The variable that sets the time limit of a listing's git runs.
inline constexpr const char* kGitTimeLimitVariable = "HOLVEK_GIT_TIMEOUT_SECONDS";

// The time limit of one listing's git runs, from the text of
// HOLVEK_GIT_TIMEOUT_SECONDS: a number of seconds (decimal, an exponent
// allowed) above 0 and below a day, cut to whole milliseconds but at
// least one; 60 seconds when it is null or empty, and for anything else
// (a unit, zero, a negative number), which also sets `unusable`, when
// given, to the message naming the value (unusable_setting_message,
// parse_limits.h). holvek.git.time_limit reads the variable the same way
// and warns with the same message.
std::chrono::milliseconds git_time_limit_from(const char* text, std::string* unusable = nullptr);

// When the git runs of one listing must have ended: the time limit of the
// environment's HOLVEK_GIT_TIMEOUT_SECONDS from now (the message about an
// unusable value added to `warnings`, when given). Every run of a listing
// shares it, so a listing takes at most the limit, however many
// repositories it asks.
using GitDeadline = std::chrono::steady_clock::time_point;
GitDeadline git_deadline(std::vector<std::string>* warnings = nullptr);

// `git <args...>` run in `root` (discovery_git.cpp says how), killed at
// `deadline` (not started once it passed): its standard output.
std::expected<std::string, GitFailure> git_output(const std::string& root, const std::vector<std::string>& args,
                                                  GitDeadline deadline);

// `git ls-files -z <extra_args...>` run in `root`: the listed paths in
// order.
GitListing git_ls_files(const std::string& root, const std::vector<std::string>& extra_args, GitDeadline deadline);

// The tracked files of the repository at `root` in the index's order, each
// checked-out submodule's files in place of its gitlink (nested ones too),
// as `git ls-files --recurse-submodules` lists them; but a submodule is
// read only from a git folder inside the repository, by the checks of the
// package's holvek.git_submodules (discovery_submodules.cpp), and one
// passed over adds a sentence naming it to `warnings`: so does one whose
// git has not answered by `deadline`, which lists none of its files.
GitListing git_tracked_with_submodules(const std::string& root, std::vector<std::string>& warnings,
                                       GitDeadline deadline);

// Every regular file below `root` (links followed), as "/"-separated paths
// relative to it, skipping directories that `matcher` excludes. A directory
// is entered at most once, however many links lead to it.
std::vector<std::string> walk_repository(const std::string& root, const ExcludeMatcher& matcher);

// --- per-path test and the public operations (discovery.cpp) ---

bool next_parseable_path(const std::string& root, const std::string& candidate, const ExcludeMatcher& matcher);

// The repository's own patterns (repository_ignore_patterns) as a listing
// of the root applies them: to a file's path, and, when the root holds no
// ".git" (the listing walks the folder tree), to each folder above it too,
// since the walk does not enter a folder they match.
struct RepositoryExclusion {
  ExcludeMatcher matcher;
  bool folders = false;
};
RepositoryExclusion repository_exclusion(const std::string& root, std::vector<std::string> patterns);
bool is_excluded_by_repository(std::string_view path, const RepositoryExclusion& exclusion);

// The candidates that are parseable under `patterns` (given by the caller:
// the patterns that cannot apply are added to `warnings`, when given, as
// refused_pattern_warnings words them for "ignore_patterns") and the
// repository's own `repository_patterns` (applied as RepositoryExclusion
// says; never reported: the listing reports them when it reads them).
std::vector<std::string> filter_parseable_paths(const std::string& root, const std::vector<std::string>& candidates,
                                                std::vector<std::string> patterns,
                                                std::vector<std::string>* warnings = nullptr,
                                                std::vector<std::string> repository_patterns = {});

struct CollectedFiles {
  std::vector<std::string> paths;
  // What the listing had to leave out or work around, one sentence each.
  std::vector<std::string> warnings;
};

CollectedFiles collect_parseable_files(const std::string& root, bool recurse_submodules);

// The patterns a listing of `root` applies: the built-in ones, then the
// pattern lines of its ignore file as read_ignore_file reads them (what it
// leaves out is added to `warnings`; a root that is not a directory gives
// the built-in ones and a warning). The incremental road applies the
// same list, so that a changed path is kept exactly when a listing would
// hold it.
std::vector<std::string> repository_ignore_patterns(const std::string& root, RepoContainment& containment,
                                                    std::vector<std::string>& warnings);

// The names in a directory, in listing order; an entry whose name could
// not be read is nullopt. nullopt as a whole: the directory cannot be listed.
using DirectoryNames = std::optional<std::vector<std::optional<std::string>>>;
using DirectoryLister = std::function<DirectoryNames(const std::string& directory)>;

// Lists a real directory (names not UTF-8 decoded with U+FFFD).
DirectoryNames list_directory_names(const std::string& directory);

struct IncrementalSplit {
  std::vector<std::string> kept;
  std::vector<std::string> dropped;
  // The given patterns that cannot apply (refused_pattern_warnings).
  std::vector<std::string> warnings;
};

// Sorts changed paths into those to parse again and those no longer
// parseable under the name given (one with a ".." component among the
// latter); a path that `patterns` (the caller's) or
// `repository_patterns` (as filter_parseable_paths applies them) exclude
// goes to neither. `lister` replaces the directory listing used for the
// letter-case check; it is called at most once per directory.
IncrementalSplit filter_incremental_candidates(const std::string& root, const std::vector<std::string>& candidates,
                                               std::vector<std::string> patterns,
                                               std::vector<std::string> repository_patterns = {},
                                               const DirectoryLister& lister = list_directory_names);

}  // namespace holvek::parser
