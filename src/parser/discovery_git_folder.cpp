// discovery_git_folder.cpp: the walk of a submodule's git folder that
// checks every link git could follow out of it (discovery_git_folder.h).
//
// The walk keeps an explicit stack of canonical folders and enters each
// once, so it costs one `lstat` per entry of the folders it reaches, links
// to folders inside the areas included; no link is followed before its
// target is known to lie inside. Kept equivalent to the walk of
// holvek.git_submodules.
#include "parser/discovery_git_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "core/file_io.h"
#include "parser/dir_stream.h"

namespace holvek::parser {

namespace {

// The same bounds as holvek.git_submodules.
constexpr size_t kGitFileMaxBytes = 4096;
constexpr size_t kAlternatesMaxBytes = 65536;
constexpr size_t kAlternatesMaxFolders = 16;

// Whether a file of this mode could keep git waiting, or reading, for good
// (a FIFO no one writes, a device).
bool waits(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode); }

class Walk {
 public:
  Walk(const std::vector<std::string>& areas, const std::string& git_dir, const std::string& common)
      : areas_(areas), tops_{git_dir, common} {}

  // Walks the canonical folder `start` and every folder reached from it
  // that was not walked yet; the first fault met, or nullopt.
  std::optional<GitFolderFault> walk(const std::string& start) {
    std::vector<std::string> pending = {start};
    while (!pending.empty()) {
      const std::string folder = std::move(pending.back());
      pending.pop_back();
      if (!seen_.insert(folder).second) continue;
      const bool top = std::ranges::find(tops_, folder) != tops_.end();
      DirStream stream(folder);
      if (!stream.dir) return GitFolderFault{GitFolderFault::Kind::Unlisted, folder};
      while (true) {
        errno = 0;
        struct dirent* entry = ::readdir(stream.dir);
        if (!entry) {
          if (errno != 0) return GitFolderFault{GitFolderFault::Kind::Unlisted, folder};
          break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || (top && name == "modules")) continue;
        std::string path = folder + "/" + std::string(name);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile: git cannot read it either
        if (S_ISLNK(st.st_mode)) {
          std::string target = canonical_path(path);
          if (target.empty() || !inside_any(areas_, target))
            return GitFolderFault{GitFolderFault::Kind::LinkOut, std::move(path)};
          struct stat target_st;
          if (::stat(target.c_str(), &target_st) != 0) continue;  // gone meanwhile
          if (waits(target_st.st_mode)) return GitFolderFault{GitFolderFault::Kind::Waits, std::move(path)};
          if (S_ISDIR(target_st.st_mode)) pending.push_back(std::move(target));
        } else if (S_ISDIR(st.st_mode)) {
          pending.push_back(std::move(path));
        } else if (waits(st.st_mode)) {
          return GitFolderFault{GitFolderFault::Kind::Waits, std::move(path)};
        }
      }
    }
    return std::nullopt;
  }

 private:
  const std::vector<std::string>& areas_;
  std::vector<std::string> tops_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

bool lexists(const std::string& path) {
  struct stat st;
  return !path_has_nul(path) && ::lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return !path_has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string resolve_against(const std::string& folder, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  return folder + "/" + name;
}

std::optional<std::string> read_bounded(const std::string& path, size_t max_bytes) {
  if (path_has_nul(path)) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string text(max_bytes, '\0');
    size_t got = 0;
    while (got < max_bytes) {
      ssize_t n = ::read(fd, text.data() + got, max_bytes - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
    out = std::move(text);
  }
  ::close(fd);
  return out;
}

std::optional<std::string> first_line(const std::string& path) {
  std::optional<std::string> text = read_bounded(path, kGitFileMaxBytes);
  if (!text) return std::nullopt;
  std::string line = text->substr(0, text->find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                           line.back() == '\v' || line.back() == '\f'))
    line.pop_back();
  return line;
}

bool inside_any(const std::vector<std::string>& areas, const std::string& path) {
  return std::ranges::any_of(areas, [&](const std::string& area) { return path_is_within(area, path); });
}

std::string git_common_folder(const std::string& git_dir, const std::vector<std::string>& areas) {
  const std::string file = git_dir + "/commondir";
  if (!lexists(file)) return git_dir;
  const std::string real = canonical_path(file);
  if (real.empty() || !inside_any(areas, real)) return {};
  std::optional<std::string> named = first_line(real);
  if (!named || named->empty()) return git_dir;
  return canonical_path(resolve_against(git_dir, *named));
}

std::optional<GitFolderFault> git_folder_fault(const std::string& git_dir, const std::string& common,
                                               const std::vector<std::string>& areas) {
  Walk walk(areas, git_dir, common);
  for (const std::string& folder : {git_dir, common})
    if (auto fault = walk.walk(folder)) return fault;
  // The object folders git borrows from, each walked before its own
  // alternates file is read.
  const std::string first = canonical_path(common + "/objects");
  if (first.empty()) return std::nullopt;  // no object folder: git reads none
  const auto borrows = [](std::string path) {
    return GitFolderFault{GitFolderFault::Kind::BorrowsObjects, std::move(path)};
  };
  std::vector<std::string> pending = {first};
  std::unordered_set<std::string> followed;
  while (!pending.empty()) {
    const std::string objects = std::move(pending.back());
    pending.pop_back();
    if (!followed.insert(objects).second) continue;
    const std::string file = objects + "/info/alternates";
    if (followed.size() > kAlternatesMaxFolders) return borrows(file);
    if (auto fault = walk.walk(objects)) return fault;
    if (!lexists(file)) continue;
    std::optional<std::string> text = read_bounded(file, kAlternatesMaxBytes + 1);
    if (!text || text->size() > kAlternatesMaxBytes) return borrows(file);
    size_t start = 0;
    while (start <= text->size()) {
      size_t newline = text->find('\n', start);
      if (newline == std::string::npos) newline = text->size();
      std::string line = text->substr(start, newline - start);
      start = newline + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.front() == '#') continue;
      // git unquotes a quoted line: it is not followed here, so it counts as outside.
      if (line.front() == '"') return borrows(file);
      const std::string named_path = resolve_against(objects, line);
      if (!lexists(named_path)) continue;  // names no folder git could read
      const std::string named = canonical_path(named_path);
      if (named.empty() || !inside_any(areas, named)) return borrows(file);
      pending.push_back(named);
    }
  }
  return std::nullopt;
}

}  // namespace holvek::parser
