// paths.cpp: lexical normalisation, parent directories and relative-path
// resolution against the file system.
#include "parser/paths.h"

#include <vector>

namespace holvek::parser {

// Works on path text with "/" separators and reaches the file system only through the two probe
// functions. resolve_relative_path ties the parts together: parent_directory gives the starting
// directory, join_path builds a candidate, normalize_path and climbs_above_base rule out one that
// leaves the base, and is_regular_file_under probes what is left. The normal form is built on a
// stack of views into the argument, which are copied into a new string before the return.
std::string normalize_path(std::string_view path) {
  bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." already on the stack must not be popped, or ../../x would become x. The relative
      // a/../../b pops a, keeps the second ".." and gives ../b; in an absolute path the surplus
      // ".." is dropped.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out.append(parts[k]);
  }
  return out;
}

bool climbs_above_base(std::string_view normalized) {
  return normalized == ".." || normalized.starts_with("../");
}

namespace {

std::string_view trim_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

}  // namespace

std::optional<std::string> parent_directory(std::string_view path) {
  std::string_view p = trim_trailing_slashes(path);
  if (p.empty() || p == "/") return std::nullopt;
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view dir = p.substr(0, slash);
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  // Nothing is left before the slash for /a or //a, so the directory is the root, not the empty
  // text that a bare name gets.
  if (dir.empty()) return std::string("/");
  return std::string(dir);
}

std::string join_path(std::string_view dir, std::string_view rest) {
  if (dir.empty()) return std::string(rest);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out.append(rest);
  return out;
}

std::optional<std::string> path_below(std::string_view path, std::string_view base) {
  std::string p = normalize_path(path);
  std::string b = normalize_path(base);
  if (p == b) return std::string();
  if (b == "/") {
    if (p.starts_with('/')) return p.substr(1);
    return std::nullopt;
  }
  // The size test keeps p[b.size()] in range, and the separator test keeps /r2/x from counting as
  // below /r. Without the empty test, an absolute path would pass as lying below an empty base.
  if (b.empty() || p.size() <= b.size() || !p.starts_with(b) || p[b.size()] != '/') return std::nullopt;
  return p.substr(b.size() + 1);
}

bool is_regular_file_under(const std::optional<std::string>& repo_root, std::string_view path, ProbeMemo* memo) {
  // Without a root a relative path would be looked up in the process's
  // working directory: the result must not depend on where the host runs.
  if (!repo_root && !path.starts_with('/')) return false;
  std::string test = (repo_root && !path.starts_with('/')) ? join_path(*repo_root, path) : std::string(path);
  if (test.empty() || test.find('\0') != std::string::npos) return false;
  return probe_regular_file(memo, test);
}

bool is_regular_file_inside_root(std::string_view repo_root, std::string_view path, ProbeMemo* memo) {
  return probe_regular_file_inside_root(memo, repo_root, path);
}

std::optional<std::string> resolve_relative_path(std::string_view relative_path, std::string_view file_path,
                                                 const std::optional<std::string>& repo_root,
                                                 std::string_view extra_dir, bool try_extra_dir, bool walk_up,
                                                 ProbeMemo* memo) {
  if (relative_path.empty() || relative_path.front() == '/') return std::nullopt;
  std::optional<std::string> dir = parent_directory(file_path);
  if (!dir) return std::nullopt;
  // A candidate that leaves the base (the repository root, or the working
  // directory) names a file outside what was asked about.
  auto accept = [&](const std::string& candidate) -> std::optional<std::string> {
    std::string norm = normalize_path(candidate);
    if (climbs_above_base(norm)) return std::nullopt;
    if (!is_regular_file_under(repo_root, candidate, memo)) return std::nullopt;
    return norm;
  };
  // For src/a/b.c with walk_up the directories tried are src/a, src and the empty base, so the
  // nearest match wins. The stop test follows the probes so that the base itself is still tried.
  for (;;) {
    if (auto hit = accept(join_path(*dir, relative_path))) return hit;
    if (try_extra_dir) {
      if (auto hit = accept(join_path(join_path(*dir, extra_dir), relative_path))) return hit;
    }
    if (!walk_up || dir->empty() || *dir == "/") return std::nullopt;
    dir = parent_directory(*dir);
    if (!dir) return std::nullopt;
  }
}

}  // namespace holvek::parser
