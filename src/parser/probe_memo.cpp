// probe_memo.cpp: the file-system probes of import and include resolution,
// each answered once per parse call when a memo is given.
#include "parser/probe_memo.h"

#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <vector>

#include "core/file_io.h"

namespace holvek::parser {

namespace {

// The kinds of probe; the first byte of a memo key.
constexpr char kRegularFile = 'f';
constexpr char kInsideRoot = 'r';
constexpr char kDirectory = 'd';

// stat(2) itself, as std::filesystem::status would call it, without
// building a path object (its components are allocated one by one, and
// import resolution probes a few paths for every import).
bool stat_mode_is(const std::string& full_path, mode_t type) {
  // The C library would stop at a NUL byte and probe another file.
  if (path_has_nul(full_path)) return false;
  struct stat st;
  return ::stat(full_path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

bool regular_file_now(const std::string& full_path) { return stat_mode_is(full_path, S_IFREG); }

bool directory_now(const std::string& full_path) { return stat_mode_is(full_path, S_IFDIR); }

// The containment rule of every reader of repository files
// (core/file_io.h): the real locations of root and file, links followed.
bool inside_root_now(std::string_view repo_root, std::string_view path) {
  if (path_has_nul(repo_root) || path_has_nul(path)) return false;
  std::string base = canonical_path(std::string(repo_root));
  if (base.empty()) return false;
  std::string target = canonical_path(join_root_path(base, path));
  return path_is_within(base, target) && regular_file_now(target);
}

// The real location of `path` whose folder's real location is `folder`
// and whose last name is `name`: a link is resolved whole, a folder or
// file that is none is its folder's and its name; none when it is
// missing, or `must_be_folder` and it is neither folder nor link. The
// result is what realpath(3) gives for the whole path.
std::optional<std::string> real_child(const std::string& folder, std::string_view name, bool must_be_folder) {
  if (name.empty() || name == ".") return folder;
  if (name == "..") {
    size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
  }
  std::string child = folder;
  if (child.back() != '/') child += '/';
  child.append(name);
  struct stat st;
  if (::lstat(child.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    std::string real = canonical_path(child);
    if (real.empty()) return std::nullopt;
    return real;
  }
  if (must_be_folder && !S_ISDIR(st.st_mode)) return std::nullopt;
  return child;
}

// The real location of the absolute folder `dir`, resolved name by name
// from the nearest folder above it the memo knows.
std::optional<std::string> real_folder(ProbeMemo& memo, std::string_view dir) {
  std::vector<std::string_view> unknown;  // from `dir` upward
  std::optional<std::string> real;
  for (std::string_view at = dir;;) {
    if (auto it = memo.real_folders.find(at); it != memo.real_folders.end()) {
      real = it->second;
      break;
    }
    if (at == "/") {
      real = std::string("/");
      break;
    }
    size_t slash = at.rfind('/');
    if (slash == std::string_view::npos) break;  // not absolute: no real location
    unknown.push_back(at);
    at = slash == 0 ? std::string_view("/") : at.substr(0, slash);
  }
  for (size_t j = unknown.size(); j-- > 0;) {
    if (real) {
      std::string_view name = unknown[j].substr(unknown[j].rfind('/') + 1);
      real = real_child(*real, name, true);
    }
    memo.real_folders.emplace(unknown[j], real);
  }
  return real;
}

// inside_root_now with each folder's real location taken from the memo.
bool inside_root_remembered(ProbeMemo& memo, std::string_view repo_root, std::string_view path) {
  if (path_has_nul(repo_root) || path_has_nul(path)) return false;
  std::optional<std::string> base;
  if (repo_root.starts_with("/")) {
    base = real_folder(memo, repo_root);
  } else if (auto it = memo.real_folders.find(repo_root); it != memo.real_folders.end()) {
    base = it->second;
  } else {
    std::string real = canonical_path(std::string(repo_root));
    if (!real.empty()) base = std::move(real);
    memo.real_folders.emplace(repo_root, base);
  }
  if (!base) return false;
  std::string full = join_root_path(*base, path);
  size_t slash = full.rfind('/');
  std::string_view name = std::string_view(full).substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return inside_root_now(repo_root, path);
  std::optional<std::string> folder = real_folder(memo, slash == 0 ? std::string_view("/") : std::string_view(full).substr(0, slash));
  if (!folder) return false;
  std::optional<std::string> target = real_child(*folder, name, false);
  return target && path_is_within(*base, *target) && regular_file_now(*target);
}

// The remembered answer for `key`, or `probe()` remembered under it.
template <class Probe>
bool remembered(ProbeMemo& memo, std::string key, Probe probe) {
  if (auto it = memo.answers.find(key); it != memo.answers.end()) return it->second;
  bool answer = probe();
  ++memo.file_system_probes;
  memo.answers.emplace(std::move(key), answer);
  return answer;
}

std::string key_of(char kind, std::string_view text) {
  std::string key;
  key.reserve(text.size() + 1);
  key += kind;
  key.append(text);
  return key;
}

}  // namespace

bool probe_regular_file(ProbeMemo* memo, const std::string& full_path) {
  if (!memo) return regular_file_now(full_path);
  return remembered(*memo, key_of(kRegularFile, full_path), [&] { return regular_file_now(full_path); });
}

bool probe_directory(ProbeMemo* memo, const std::string& full_path) {
  if (!memo) return directory_now(full_path);
  return remembered(*memo, key_of(kDirectory, full_path), [&] { return directory_now(full_path); });
}

bool probe_regular_file_inside_root(ProbeMemo* memo, std::string_view repo_root, std::string_view path) {
  if (!memo) return inside_root_now(repo_root, path);
  // The root and the path are separated by a NUL byte, which neither can
  // hold when the probe can succeed.
  std::string key = key_of(kInsideRoot, repo_root);
  key += '\0';
  key.append(path);
  return remembered(*memo, std::move(key), [&] { return inside_root_remembered(*memo, repo_root, path); });
}

}  // namespace holvek::parser
