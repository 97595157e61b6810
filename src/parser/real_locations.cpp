// real_locations.cpp: folders' real locations resolved name by name (see
// real_locations.h).
#include "parser/real_locations.h"

#include <sys/stat.h>

#include <vector>

#include "core/file_io.h"

namespace holvek::parser {

std::optional<std::string> real_child(const std::string& folder, std::string_view name, bool must_be_folder) {
  if (name.empty() || name == ".") return folder;
  if (name == "..") {
    size_t slash = folder.rfind('/');
    // Cutting the last name gives the true parent only because `folder` has no links left in it:
    // /a/b gives /a, and /a gives /.
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
  }
  std::string child = folder;
  // The root already ends in a slash, so / and usr join as /usr; `folder` must not be empty here.
  if (child.back() != '/') child += '/';
  child.append(name);
  struct stat st;
  if (path_has_nul(child) || ::lstat(child.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    std::string real = canonical_path(child);
    if (real.empty()) return std::nullopt;
    return real;
  }
  if (must_be_folder && !S_ISDIR(st.st_mode)) return std::nullopt;
  return child;
}

std::optional<std::string> RealLocations::folder(std::string_view dir) {
  if (dir.empty() || path_has_nul(dir)) return std::nullopt;
  std::vector<std::string_view> unknown;  // from `dir` upward
  std::optional<std::string> real;
  // Climbs to the nearest remembered ancestor, / or the working directory: a/b queues a/b, then a,
  // and stops at ".".
  for (std::string_view at = dir;;) {
    if (auto it = known_.find(at); it != known_.end()) {
      real = it->second;
      break;
    }
    if (at == "/") {
      real = std::string("/");
      break;
    }
    if (at == ".") {
      std::string here = canonical_path(".");
      if (!here.empty()) real = std::move(here);
      known_.emplace(at, real);
      break;
    }
    unknown.push_back(at);
    size_t slash = at.rfind('/');
    at = slash == std::string_view::npos ? std::string_view(".") : slash == 0 ? std::string_view("/") : at.substr(0, slash);
  }
  // Goes back down, so a parent is resolved before its child; once one has no location, those
  // below it are remembered as none without a look-up.
  for (size_t j = unknown.size(); j-- > 0;) {
    if (real) {
      size_t slash = unknown[j].rfind('/');
      // A doubled or trailing slash leaves an empty name, which real_child answers with the parent
      // itself.
      real = real_child(*real, unknown[j].substr(slash == std::string_view::npos ? 0 : slash + 1), true);
    }
    known_.emplace(unknown[j], real);
  }
  return real;
}

}  // namespace holvek::parser
