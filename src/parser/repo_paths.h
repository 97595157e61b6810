// repo_paths.h: whether a repository-relative path stays inside the
// repository.
//
// A path given relative to the repository root may still lead elsewhere:
// through ".." components, through a folder that is a link to a folder
// outside, or (its last component) through a link to an outside file.
// The containment rule is the one of the directory walk: the canonical
// location (links resolved) lies at or below the root's canonical
// location. The root is resolved once per RepoContainment; each folder of
// the paths asked about is resolved once and remembered, one name at a
// time from the folders above it (RealLocations), so a listing costs one
// lstat per folder however deep the folders lie.
//
// Paths handed to the calls that record, remove, read or store files are
// first brought to the form the listing gives them (listing_form), so that
// one file is never stored under two spellings; a path with a ".."
// component has no such form (a folder of it may be a link) and is
// refused.
//
// A folder that cannot be resolved (it does not exist, or cannot be
// searched) holds nothing that could be read, so its paths count as
// inside: the read or test that follows reports or rejects them. One
// RepoContainment serves one thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "parser/real_locations.h"

namespace holvek::parser {

// The message of the error entry of a path that leads outside the root.
inline constexpr const char* kOutsideRepositoryMessage = "path leads outside the repository root";

class RepoContainment {
 public:
  // `root` as callers join paths to it (join_root_path); an empty root is
  // the working directory.
  explicit RepoContainment(std::string root);

  // True when the folder of `path` (everything before its last "/", or the
  // root when it has none) resolves inside the root. Enough where links to
  // files are refused anyway.
  bool folder_inside(const std::string& path);

  // folder_inside, and the last component is neither "." nor ".." nor a
  // link whose target resolves outside the root.
  bool contains(const std::string& path);

 private:
  std::string root_;
  std::string canonical_root_;  // empty when the root cannot be resolved
  std::unordered_map<std::string, bool> folders_;
  RealLocations real_folders_;
};

// The message of the error entry of a path with a ".." component that
// stays inside the root.
inline constexpr const char* kParentComponentMessage =
    "path has a '..' component: hand it as the listing gives it";

// True when one of the "/"-separated components of `path` is "..".
bool has_parent_component(std::string_view path);

// True when `path` has a listing form that names a file: no ".."
// component, and something left once "." components and repeated "/" are
// dropped ("", "." and "./" name the root itself, no file). Touches no file.
bool has_listing_form(std::string_view path);

// `path` as the listing spells it: repeated "/" and "." components dropped
// (./a.py is a.py, pkg//b.py is pkg/b.py), a leading "/" kept. A path with
// a ".." component (has_parent_component) is returned as it is, for the
// caller to refuse. Touches no file.
std::string listing_form(std::string_view path);

// True for a path that stands alone when joined to a root (begins with "/").
inline bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace holvek::parser
