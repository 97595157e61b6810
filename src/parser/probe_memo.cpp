// probe_memo.cpp: the file-system probes of import and include resolution,
// each answered once per parse call when a memo is given.
#include "parser/probe_memo.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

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
  struct stat st;
  return ::stat(full_path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

bool regular_file_now(const std::string& full_path) { return stat_mode_is(full_path, S_IFREG); }

bool directory_now(const std::string& full_path) { return stat_mode_is(full_path, S_IFDIR); }

bool inside_root_now(std::string_view repo_root, std::string_view path) {
  namespace fs = std::filesystem;
  if (repo_root.find('\0') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  std::error_code ec;
  fs::path base = fs::canonical(fs::path(repo_root), ec);
  if (ec) return false;
  fs::path target = fs::canonical(base / fs::path(path), ec);
  if (ec || !fs::is_regular_file(target, ec) || ec) return false;
  auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  return b == base.end();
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
  return remembered(*memo, std::move(key), [&] { return inside_root_now(repo_root, path); });
}

}  // namespace holvek::parser
