// row_files.h: the file of each row of a read whose rows come file by file
// (a read in table order, or one ordered by file): the file is looked up
// once for its run of rows, not once per row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace holvek {

// `Lookup` answers a path with its file's number, or none.
template <class Lookup>
class RowFiles {
 public:
  explicit RowFiles(Lookup lookup) : lookup_(std::move(lookup)) {}

  std::optional<uint32_t> of(std::string_view path) {
    if (looked_up_ && path == path_) return file_;
    path_.assign(path);
    looked_up_ = true;
    file_ = lookup_(std::string_view(path_));
    return file_;
  }

 private:
  Lookup lookup_;
  std::string path_;
  std::optional<uint32_t> file_;
  bool looked_up_ = false;
};

}  // namespace holvek
