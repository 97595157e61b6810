// real_locations.h: the real locations of folders, symbolic links followed,
// resolved one name at a time and remembered.
//
// realpath(3) looks at every folder above the path it resolves, so
// resolving each folder of a tree n folders deep costs n * n look-ups. A
// folder's real location is its parent's and its name unless it is a link
// (resolved whole), so with the parents remembered each folder costs one
// lstat(2). The answers are those realpath(3) gives. One RealLocations
// serves one thread for one call: a link changed meanwhile keeps its first
// answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "parser/text.h"

namespace holvek::parser {

class RealLocations {
 public:
  // The real location of the folder `dir` (absolute, or relative to the
  // working directory); none when it has none (missing, not a folder, or
  // empty).
  std::optional<std::string> folder(std::string_view dir);

 private:
  StringMap<std::optional<std::string>> known_;
};

// The real location of `name` in the folder whose real location is
// `folder`: a link is resolved whole, anything else is the folder's path
// and the name ("." and ".." as their folder and its parent); none when it
// is missing, or when `must_be_folder` and it is neither a folder nor a
// link.
std::optional<std::string> real_child(const std::string& folder, std::string_view name, bool must_be_folder);

}  // namespace holvek::parser
