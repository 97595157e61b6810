// discovery_walk.cpp: the directory walk used when git gives no listing.
//
// An explicit stack of directories, most recent first; entries in the
// order the operating system lists them. Symbolic links are followed, so
// a file inside a linked directory appears under the path through the
// link, but each directory (by device and inode) is entered only once: a
// link back to an ancestor cannot make the walk loop. Directories the
// matcher excludes are never listed; files are tested later. A linked
// directory whose target lies outside the repository is not entered: the
// repository must not decide which other files of the machine are read.
#include "parser/discovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <utility>

#include "core/file_io.h"
#include "core/utf8.h"
#include "parser/dir_stream.h"

namespace holvek::parser {

namespace {

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

struct PendingDir {
  std::string full_path;  // bytes as the file system names them
  std::string relative;   // text: U+FFFD for bad bytes, "/" separators
};

}  // namespace

DirectoryNames list_directory_names(const std::string& directory) {
  DirStream stream(directory);
  if (!stream.dir) return std::nullopt;
  std::vector<std::optional<std::string>> names;
  while (true) {
    errno = 0;
    struct dirent* entry = ::readdir(stream.dir);
    if (!entry) {
      if (errno != 0) names.push_back(std::nullopt);
      break;
    }
    if (is_dot_or_dotdot(entry->d_name)) continue;
    names.push_back(utf8_lossy(entry->d_name));
  }
  return names;
}

std::vector<std::string> walk_repository(const std::string& root, const ExcludeMatcher& matcher) {
  std::vector<std::string> candidates;
  std::set<std::pair<dev_t, ino_t>> entered;
  struct stat st;
  if (path_has_nul(root) || ::stat(root.c_str(), &st) != 0) return candidates;
  const std::string canonical_root = canonical_path(root);
  entered.emplace(st.st_dev, st.st_ino);
  std::vector<PendingDir> stack;
  stack.push_back(PendingDir{root, ""});
  while (!stack.empty()) {
    PendingDir current = std::move(stack.back());
    stack.pop_back();
    DirStream stream(current.full_path);
    if (!stream.dir) continue;
    while (true) {
      errno = 0;
      struct dirent* entry = ::readdir(stream.dir);
      if (!entry) break;  // end of listing, or an entry that cannot be read
      if (is_dot_or_dotdot(entry->d_name)) continue;
      std::string full = join_root_path(current.full_path, entry->d_name);
      std::string relative = current.relative;
      if (!relative.empty()) relative += '/';
      relative += utf8_lossy(entry->d_name);
      for (char& c : relative)
        if (c == '\\') c = '/';
      struct stat link_st;
      if (::lstat(full.c_str(), &link_st) != 0 || ::stat(full.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (is_excluded_path(relative, matcher)) continue;
        if (S_ISLNK(link_st.st_mode) && !path_is_within(canonical_root, canonical_path(full))) continue;
        if (!entered.emplace(st.st_dev, st.st_ino).second) continue;
        stack.push_back(PendingDir{std::move(full), std::move(relative)});
      } else if (S_ISREG(st.st_mode)) {
        candidates.push_back(std::move(relative));
      }
    }
  }
  return candidates;
}

}  // namespace holvek::parser
