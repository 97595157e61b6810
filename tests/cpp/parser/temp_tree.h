// A scratch directory for parser tests that read files, removed with the
// object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace holvek::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hv_tree_XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // A file holding one empty line, with its folders.
  void file(const std::string& rel) {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "\n";
  }
  void dir(const std::string& rel) { std::filesystem::create_directories(root_ / rel); }
  std::string root() const { return root_.string(); }
  std::filesystem::path path(const std::string& rel) const { return root_ / rel; }

 private:
  std::filesystem::path root_;
};

}  // namespace holvek::testing
