// repo_paths.cpp: the containment check of repository-relative paths and
// their listing form.
#include "parser/repo_paths.h"

#include <sys/stat.h>

#include "core/file_io.h"
#include "parser/paths.h"

namespace holvek::parser {

namespace {

// True when the resolved form of `full` lies inside `canonical_root`; a
// path that cannot be resolved counts as inside (nothing there to read).
bool resolves_inside(const std::string& canonical_root, const std::string& full) {
  std::string resolved = canonical_path(full);
  return resolved.empty() || path_is_within(canonical_root, resolved);
}

}  // namespace

bool has_parent_component(std::string_view path) {
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (path.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

bool has_listing_form(std::string_view path) {
  return !has_parent_component(path) && !normalize_path(path).empty();
}

std::string listing_form(std::string_view path) {
  return has_parent_component(path) ? std::string(path) : normalize_path(path);
}

RepoContainment::RepoContainment(std::string root)
    : root_(std::move(root)), canonical_root_(canonical_path(root_.empty() ? std::string(".") : root_)) {}

bool RepoContainment::folder_inside(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return true;  // the root itself
  // "/x.py" lies in the folder "/", not in the root.
  std::string folder = path.substr(0, slash == 0 ? 1 : slash);
  auto [it, fresh] = folders_.try_emplace(std::move(folder), false);
  if (fresh) {
    // Resolved name by name from the folders above, which earlier paths
    // resolved already.
    std::optional<std::string> real = real_folders_.folder(join_root_path(root_, it->first));
    it->second = !real || path_is_within(canonical_root_, *real);
  }
  return it->second;
}

bool RepoContainment::contains(const std::string& path) {
  if (!folder_inside(path)) return false;
  size_t slash = path.rfind('/');
  std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  std::string full = join_root_path(root_, path);
  if (name == "." || name == "..") return resolves_inside(canonical_root_, full);
  struct stat st;
  if (path_has_nul(full) || ::lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  return resolves_inside(canonical_root_, full);
}

}  // namespace holvek::parser
