// path_suffixes.h: the stored file paths that end with a given text. The
// paths are read once; each text is then a binary search among them, read
// from their ends, rather than a scan of the node table per text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

class PathSuffixes {
 public:
  // The distinct file paths of the stored nodes.
  static Result<PathSuffixes> load(sql::Connection& conn);

  // The paths that end with `suffix`, in byte order. ASCII letters match
  // either case and every other byte only itself, as SQLite's LIKE
  // compares.
  std::vector<std::string> ending_with(std::string_view suffix) const;

 private:
  std::vector<std::string> paths_;
  // Each path reversed with its ASCII letters folded, and its index in
  // paths_; sorted, so that the paths with one ending are one range.
  std::vector<std::pair<std::string, size_t>> reversed_;
};

}  // namespace holvek
