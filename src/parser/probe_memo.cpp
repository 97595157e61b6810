// probe_memo.cpp: the file-system probes of import and include resolution,
// each answered once per parse call when a memo is given.
#include "parser/probe_memo.h"

#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <vector>

#include "core/file_io.h"
#include "parser/real_locations.h"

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

// inside_root_now with each folder's real location taken from the memo.
bool inside_root_remembered(ProbeMemo& memo, std::string_view repo_root, std::string_view path) {
  if (path_has_nul(repo_root) || path_has_nul(path)) return false;
  std::optional<std::string> base = memo.real_folders.folder(repo_root);
  if (!base) return false;
  std::string full = join_root_path(*base, path);
  size_t slash = full.rfind('/');
  std::string_view name = std::string_view(full).substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return inside_root_now(repo_root, path);
  std::optional<std::string> folder =
      memo.real_folders.folder(slash == 0 ? std::string_view("/") : std::string_view(full).substr(0, slash));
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
