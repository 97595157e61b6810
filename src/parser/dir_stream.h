// dir_stream.h: an open directory stream, closed on scope exit, for the
// walks of discovery (discovery_walk.cpp, discovery_git_folder.cpp).
#pragma once

#include <dirent.h>

#include <string>

#include "core/file_io.h"

namespace holvek::parser {

struct DirStream {
  DIR* dir;  // null when the directory could not be opened
  explicit DirStream(const std::string& path) : dir(path_has_nul(path) ? nullptr : ::opendir(path.c_str())) {}
  ~DirStream() {
    if (dir) ::closedir(dir);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
};

}  // namespace holvek::parser
