// discovery_git.cpp: the file listing of the `git` program.
//
// git runs from an argument vector (no shell) with the repository root as
// its working directory, standard input on /dev/null and standard error
// discarded; its whole output is read before it is waited for. Anything
// short of a normal exit with status 0 means there is no listing.
//
// The repository is outside input: its configuration must not make git
// start another program (core.fsmonitor, a pager, hooks), so those are
// switched off on the command line, which overrides every file. The git
// runs of one listing share one deadline, the time limit
// (HOLVEK_GIT_TIMEOUT_SECONDS, default 60) from the listing's start: a git
// still running then is killed with its process group, and none starts
// after it; either counts as a failure of its own kind (TimedOut).
//
// git runs in an environment of its own: the caller's variables that tell
// git where the repository, its index, objects or configuration are
// (`git rev-parse --local-env-vars`: GIT_DIR, GIT_INDEX_FILE, GIT_WORK_TREE
// and the rest, set inside a git hook) are removed, so the listing is the
// repository's whoever calls. And git never fetches: a repository set up
// as a partial clone would fetch each object it lacks, and the fetch runs
// whatever program the repository configures for its remote
// (core.sshCommand, a remote helper, an upload-pack). GIT_NO_LAZY_FETCH
// stops that in git 2.44 and later; an older git starts a `git fetch` that
// inherits the environment, and GIT_ALLOW_PROTOCOL naming no transport
// makes it refuse every transport before it connects or starts anything.
// The name it allows is longer than a file name may be, so that no remote
// helper of that name (`git-remote-<name>`) can exist. A missing object is
// then an error of git, as in any repository that lacks it.
//
// The program is looked up before git changes into the repository, and
// only in the absolute entries of PATH that lie outside the repository: a
// relative entry ("node_modules/.bin", ".", an empty one) would be
// searched inside the repository, and an absolute one that is, or
// resolves through links to, a folder of the repository
// ("$REPO/node_modules/.bin", as `npm run` puts on PATH) holds the
// repository's own files; either could start a "git" of the repository's
// own. Without one on PATH there is no listing, as when git is not
// installed.
#include "parser/discovery.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "core/file_io.h"
#include "core/utf8.h"
#include "parser/parse_limits.h"

extern char** environ;

namespace holvek::parser {

namespace {

// posix_spawn file actions, destroyed on scope exit.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

// Options placed before every git command: nothing the repository
// configures may run a program. The package's Python side uses the same
// list (python/holvek/git.py).
constexpr const char* kSafeGitOptions[] = {
    "--no-pager", "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "-c", "core.pager=cat",
    "-c", "core.untrackedCache=false",
};

// The variables of `git rev-parse --local-env-vars`: where the caller's
// git would find its repository, none of which may steer ours. The
// package's Python side removes the same list (python/holvek/git.py).
constexpr std::string_view kRepositoryVariables[] = {
    "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG",      "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
    "GIT_OBJECT_DIRECTORY",             "GIT_DIR",         "GIT_WORK_TREE",         "GIT_IMPLICIT_WORK_TREE",
    "GIT_GRAFT_FILE",                   "GIT_INDEX_FILE",  "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE",
    "GIT_PREFIX",                       "GIT_INTERNAL_SUPER_PREFIX", "GIT_SHALLOW_FILE", "GIT_COMMON_DIR",
};

// The variables set for every git run: no object is ever fetched.
const std::string kNoFetchSettings[] = {
    "GIT_NO_LAZY_FETCH=1",
    "GIT_ALLOW_PROTOCOL=" + std::string(256, 'x'),
};

// `environ` without the repository variables and with the no-fetch
// settings, as "NAME=value" texts.
std::vector<std::string> git_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool set_here = std::ranges::any_of(kNoFetchSettings, [&](const std::string& setting) {
      return setting.starts_with(name) && setting.size() > name.size() && setting[name.size()] == '=';
    });
    if (!set_here && std::ranges::find(kRepositoryVariables, name) == std::end(kRepositoryVariables))
      out.emplace_back(text);
  }
  out.insert(out.end(), std::begin(kNoFetchSettings), std::end(kNoFetchSettings));
  return out;
}

// The first executable regular file "git" in an absolute entry of PATH
// (the system's default search path when PATH is unset) whose folder does
// not resolve to the canonical `root` or below it, or nullopt. An entry
// that cannot be resolved holds no program.
std::optional<std::string> find_git_program(const std::string& canonical_root) {
  std::string search;
  if (const char* path = std::getenv("PATH")) {
    search = path;
  } else {
    size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size > 0) {
      search.resize(size);
      ::confstr(_CS_PATH, search.data(), size);
      search.resize(size - 1);
    }
  }
  size_t pos = 0;
  while (pos <= search.size()) {
    size_t colon = search.find(':', pos);
    if (colon == std::string::npos) colon = search.size();
    std::string_view entry(search.data() + pos, colon - pos);
    pos = colon + 1;
    if (entry.empty() || entry.front() != '/') continue;
    const std::string folder = canonical_path(std::string(entry));
    if (folder.empty() || path_is_within(canonical_root, folder)) continue;
    std::string program(entry);
    if (program.back() != '/') program += '/';
    program += "git";
    struct stat st;
    if (::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(program.c_str(), X_OK) == 0)
      return program;
  }
  return std::nullopt;
}

}  // namespace

std::chrono::milliseconds git_time_limit_from(const char* text, std::string* unusable) {
  constexpr std::chrono::seconds kDefault(60);
  if (!text || !*text) return kDefault;
  double seconds = 0;
  const char* last = text + std::strlen(text);
  auto [end, ec] = std::from_chars(text, last, seconds);
  if (ec == std::errc() && end == last && seconds > 0 && seconds < 86400)
    // A positive limit below a millisecond is one: git still runs.
    return std::chrono::milliseconds(std::max<int64_t>(1, static_cast<int64_t>(seconds * 1000)));
  if (unusable)
    *unusable = unusable_setting_message(kGitTimeLimitVariable, text, "a positive number of seconds below 86400",
                                         "60");
  return kDefault;
}

GitDeadline git_deadline(std::vector<std::string>* warnings) {
  std::string unusable;
  const auto limit = git_time_limit_from(std::getenv(kGitTimeLimitVariable), &unusable);
  if (warnings && !unusable.empty()) warnings->push_back(std::move(unusable));
  return std::chrono::steady_clock::now() + limit;
}

std::expected<std::string, GitFailure> git_output(const std::string& root, const std::vector<std::string>& args,
                                                  GitDeadline deadline) {
  const auto failed = std::unexpected(GitFailure::Failed);
  if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(GitFailure::TimedOut);
  if (path_has_nul(root)) return failed;
  for (const std::string& arg : args)
    if (path_has_nul(arg)) return failed;
  const std::string canonical_root = canonical_path(root.empty() ? "." : root);
  if (canonical_root.empty()) return failed;
  const std::optional<std::string> program = find_git_program(canonical_root);
  if (!program) return failed;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return failed;
  SpawnActions fa;
  int rc = posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa.actions, pipe_fds[1], 1);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&fa.actions, 2, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(&fa.actions, root.c_str());
  if (rc != 0) {
    close_fd(pipe_fds[0]);
    close_fd(pipe_fds[1]);
    return failed;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("git"));
  for (const char* option : kSafeGitOptions) argv.push_back(const_cast<char*>(option));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = git_environment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Its own process group, so that a timeout also ends whatever git started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  rc = posix_spawn(&pid, program->c_str(), &fa.actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  close_fd(pipe_fds[1]);
  if (rc != 0) {
    close_fd(pipe_fds[0]);
    return failed;
  }
  using Clock = std::chrono::steady_clock;
  std::string output;
  char buffer[65536];
  bool timed_out = false;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    struct pollfd pfd = {pipe_fds[0], POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      break;
    }
  }
  close_fd(pipe_fds[0]);
  if (timed_out) ::kill(-pid, SIGKILL);
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (timed_out) return std::unexpected(GitFailure::TimedOut);
  if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed;
  return output;
}

GitListing git_ls_files(const std::string& root, const std::vector<std::string>& extra_args, GitDeadline deadline) {
  std::vector<std::string> args = {"ls-files", "-z"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  auto output = git_output(root, args, deadline);
  if (!output) return std::unexpected(output.error());
  std::string text = utf8_lossy(*output);
  std::vector<std::string> paths;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nul = text.find('\0', pos);
    if (nul == std::string::npos) nul = text.size();
    if (nul > pos) paths.emplace_back(text, pos, nul - pos);
    pos = nul + 1;
  }
  return paths;
}

}  // namespace holvek::parser
