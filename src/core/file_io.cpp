// file_io.cpp: whole-file reads and modification times.
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace holvek {

std::string OsError::message() const {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

bool path_has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string join_root_path(std::string_view root, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string full;
  full.reserve(root.size() + 1 + path.size());
  full += root;
  if (!root.empty() && root.back() != '/') full += '/';
  full += path;
  return full;
}

std::expected<std::string, OsError> read_whole_file(const std::string& path, size_t max_bytes) {
  if (path_has_nul(path)) return std::unexpected(OsError{EINVAL});
  int fd;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type test
  // below refuses it before any read.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(OsError{errno});
  struct stat st;
  int refused = 0;
  if (::fstat(fd, &st) != 0)
    refused = errno;
  else if (S_ISDIR(st.st_mode))
    refused = EISDIR;
  else if (!S_ISREG(st.st_mode))
    refused = EINVAL;
  else if (static_cast<uint64_t>(st.st_size) > max_bytes)
    refused = EFBIG;
  if (refused != 0) {
    ::close(fd);
    return std::unexpected(OsError{refused});
  }
  std::string content;
  if (st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    // Read straight into the string's spare capacity when there is room.
    ssize_t n;
    if (content.capacity() - content.size() >= sizeof buffer) {
      size_t old = content.size();
      content.resize(content.capacity());
      n = ::read(fd, content.data() + old, content.size() - old);
      content.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    } else {
      n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) content.append(buffer, static_cast<size_t>(n));
    }
    if (n == 0) break;
    if (n > 0 && content.size() > max_bytes) {
      ::close(fd);
      return std::unexpected(OsError{EFBIG});
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return std::unexpected(OsError{code});
    }
  }
  ::close(fd);
  return content;
}

std::string canonical_path(const std::string& path) {
  if (path_has_nul(path)) return {};
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool path_is_within(std::string_view root, std::string_view path) {
  if (root.empty() || path.empty() || !path.starts_with(root)) return false;
  if (path.size() == root.size() || root.back() == '/') return true;
  return path[root.size()] == '/';
}

int64_t timespec_to_ns(int64_t seconds, int64_t nanoseconds) {
  __int128 total = static_cast<__int128>(seconds) * 1000000000 + nanoseconds;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (total > kMax) return kMax;
  if (total < -static_cast<__int128>(kMax)) return -kMax;
  return static_cast<int64_t>(total);
}

std::expected<int64_t, OsError> file_mtime_ns(const std::string& path) {
  if (path_has_nul(path)) return std::unexpected(OsError{EINVAL});
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(OsError{errno});
  return timespec_to_ns(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

}  // namespace holvek
