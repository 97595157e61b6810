// file_io.cpp: whole-file and bounded reads, and modification times.
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace holvek {

std::string OsError::message() const {
  if (code == kNotRegularFile) return kNotRegularFileMessage;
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

namespace {

// Opens the regular file at `path` (symbolic links followed) and tells its
// size; anything else is refused without reading (see read_whole_file).
std::expected<int, OsError> open_regular_file(const std::string& path, uint64_t& size) {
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
    refused = kNotRegularFile;
  if (refused != 0) {
    ::close(fd);
    return std::unexpected(OsError{refused});
  }
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

// Closes a file descriptor when it goes out of scope, so that an exception
// (std::bad_alloc from the string a read fills) does not leak it.
class ClosedAtExit {
 public:
  explicit ClosedAtExit(int fd) : fd_(fd) {}
  ~ClosedAtExit() { ::close(fd_); }
  ClosedAtExit(const ClosedAtExit&) = delete;
  ClosedAtExit& operator=(const ClosedAtExit&) = delete;

 private:
  int fd_;
};

// Appends what `fd` holds to `content` until the end of the file or until
// `content` holds `limit` bytes; 0, or the error number of a failed read.
int read_up_to(int fd, std::string& content, uint64_t limit) {
  char buffer[65536];
  while (content.size() < limit) {
    const uint64_t left = limit - content.size();
    // Read straight into the string's spare capacity when there is room.
    ssize_t n;
    const size_t spare = content.capacity() - content.size();
    if (spare >= sizeof buffer) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(spare, left));
      const size_t old = content.size();
      content.resize(old + want);
      n = ::read(fd, content.data() + old, want);
      content.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    } else {
      n = ::read(fd, buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, left)));
      if (n > 0) content.append(buffer, static_cast<size_t>(n));
    }
    if (n == 0) return 0;
    if (n < 0 && errno != EINTR) return errno;
  }
  return 0;
}

// One more than `max_bytes`, without wrapping.
uint64_t one_past(uint64_t max_bytes) {
  return max_bytes == std::numeric_limits<uint64_t>::max() ? max_bytes : max_bytes + 1;
}

}  // namespace

std::expected<std::string, OsError> read_whole_file(const std::string& path, size_t max_bytes) {
  uint64_t size = 0;
  auto fd = open_regular_file(path, size);
  if (!fd) return std::unexpected(fd.error());
  ClosedAtExit closed(*fd);
  if (size > max_bytes) return std::unexpected(OsError{EFBIG});
  std::string content;
  if (size > 0) content.reserve(static_cast<size_t>(size));
  int failed = read_up_to(*fd, content, one_past(max_bytes));
  if (failed != 0) return std::unexpected(OsError{failed});
  if (content.size() > max_bytes) return std::unexpected(OsError{EFBIG});
  return content;
}

std::expected<FileHead, OsError> read_file_head(const std::string& path, uint64_t max_bytes) {
  uint64_t size = 0;
  auto fd = open_regular_file(path, size);
  if (!fd) return std::unexpected(fd.error());
  const uint64_t limit = one_past(max_bytes);
  FileHead head;
  int failed = 0;
  {
    ClosedAtExit closed(*fd);
    // Room for the one byte past the cap too, so that reading it does not
    // grow the string to twice the cap.
    if (size > 0) head.bytes.reserve(static_cast<size_t>(std::min(size, limit)));
    failed = read_up_to(*fd, head.bytes, limit);
  }
  if (failed != 0) return std::unexpected(OsError{failed});
  head.complete = head.bytes.size() <= max_bytes;
  if (head.complete) {
    head.size = head.bytes.size();
  } else {
    head.bytes.resize(static_cast<size_t>(max_bytes));
    head.size = std::max(size, limit);
  }
  return head;
}

std::string RepoFileRefusal::reason() const {
  switch (kind) {
    case FileRefusal::kMissing:
      return "does not exist";
    case FileRefusal::kOutside:
      return "leads outside the repository";
    case FileRefusal::kFolder:
      return "is a folder";
    case FileRefusal::kNotRegular:
      return kNotRegularFileMessage;
    case FileRefusal::kTooLarge:
      return "is larger than the bound";
    case FileRefusal::kUnreadable:
      break;
  }
  return "cannot be read (" + error.message() + ")";
}

namespace {

RepoFileRefusal refusal_of(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return {FileRefusal::kMissing, OsError{code}};
    case EISDIR:
      return {FileRefusal::kFolder, OsError{code}};
    case EFBIG:
      return {FileRefusal::kTooLarge, OsError{code}};
    case kNotRegularFile:
      return {FileRefusal::kNotRegular, OsError{code}};
    default:
      return {FileRefusal::kUnreadable, OsError{code}};
  }
}

}  // namespace

std::expected<std::string, RepoFileRefusal> read_repository_file(std::string_view canonical_root,
                                                                 const std::string& full_path, uint64_t max_bytes) {
  if (path_has_nul(full_path)) return std::unexpected(RepoFileRefusal{FileRefusal::kUnreadable, OsError{EINVAL}});
  if (!canonical_root.empty()) {
    char* resolved = ::realpath(full_path.c_str(), nullptr);
    if (!resolved) return std::unexpected(refusal_of(errno));
    const bool inside = path_is_within(canonical_root, resolved);
    std::free(resolved);
    if (!inside) return std::unexpected(RepoFileRefusal{FileRefusal::kOutside, OsError{}});
  }
  const size_t bound =
      static_cast<size_t>(std::min<uint64_t>(max_bytes, std::numeric_limits<size_t>::max()));
  auto content = read_whole_file(full_path, bound);
  if (!content) return std::unexpected(refusal_of(content.error().code));
  return std::move(*content);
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
