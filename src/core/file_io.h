// file_io.h: the few file-system operations the parsing pipeline needs,
// with failures as values that carry the operating system's error number.
//
// A path holding a NUL byte cannot be handed to the C library without
// being cut short at the NUL and so naming another file; every operation
// here treats such a path as one that cannot be opened (EINVAL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace holvek {

// What refused a file: the system's error number, or kNotRegularFile for
// a file opened and found to be no regular file.
inline constexpr int kNotRegularFile = -1;

struct OsError {
  int code = 0;
  // The system's description, then " (os error N)"; for kNotRegularFile
  // the words every reader of the repository's files uses for it.
  std::string message() const;
};

inline constexpr const char* kNotRegularFileMessage = "is not a regular file (a FIFO, socket or device)";

bool path_has_nul(std::string_view path);

// `path` under `root`: a path that begins with "/" stands alone; otherwise
// the root, a "/" unless the root is empty or already ends with one, then
// the path.
std::string join_root_path(std::string_view root, std::string_view path);

// The whole content of the regular file at `path` (symbolic links
// followed). Anything else is refused without reading: a directory with
// EISDIR, a FIFO, socket or device with kNotRegularFile (reading one could
// block for ever or never end). A file larger than `max_bytes` is refused with
// EFBIG.
std::expected<std::string, OsError> read_whole_file(const std::string& path,
                                                    size_t max_bytes = static_cast<size_t>(-1));

// The first bytes of a regular file, for callers that must never hold more
// than `max_bytes` of it: `bytes` is the whole file when `complete`, else
// its first `max_bytes` bytes, and `size` is then larger than `max_bytes`
// (the size the file reported, or more when it grew while being read).
struct FileHead {
  std::string bytes;
  uint64_t size = 0;
  bool complete = true;
};

// Reads at most `max_bytes` + 1 bytes of the regular file at `path`
// (refusals as read_whole_file's, never EFBIG): a file of any size costs
// memory and time bounded by `max_bytes`.
std::expected<FileHead, OsError> read_file_head(const std::string& path, uint64_t max_bytes);

// Why a file of the repository was passed over by read_repository_file.
enum class FileRefusal {
  kMissing,     // nothing there (or a link to nothing)
  kOutside,     // its real location, links followed, lies outside the root
  kFolder,      // a directory
  kNotRegular,  // a FIFO, socket or device
  kTooLarge,    // over the bound
  kUnreadable,  // any other failure; `error` tells which
};

struct RepoFileRefusal {
  FileRefusal kind = FileRefusal::kMissing;
  OsError error;  // the failure of a kUnreadable refusal
  // A few words for an error entry: "leads outside the repository", "is a
  // folder", "is not a regular file (a FIFO, socket or device)", "is larger
  // than the bound", "cannot be read (<the system's text>)", "does not
  // exist".
  std::string reason() const;
};

// The one way a file of the repository is read by the readers beside the
// parse (configuration files, full-text sources): with a `canonical_root`
// (canonical_path of the root; empty: no root) the file's real location,
// symbolic links followed, must lie under it; only a regular file is read
// (opened without waiting, its type checked before any read); no more than
// `max_bytes` of it is read, a larger file being refused by its size, or at
// the bound should it grow while being read. Whatever the file, the cost
// is bounded by `max_bytes`.
std::expected<std::string, RepoFileRefusal> read_repository_file(std::string_view canonical_root,
                                                                 const std::string& full_path, uint64_t max_bytes);

// The canonical absolute form of `path` (links resolved), or an empty
// string when it cannot be resolved.
std::string canonical_path(const std::string& path);

// True when the canonical `path` is `root` or lies below it (both
// canonical; an empty one is never within anything).
bool path_is_within(std::string_view root, std::string_view path);

// The modification time of the file at `path` (symbolic links followed) as
// signed nanoseconds since the Unix epoch, saturating at the int64 range.
std::expected<int64_t, OsError> file_mtime_ns(const std::string& path);

// Seconds and nanoseconds since the epoch as saturated nanoseconds.
int64_t timespec_to_ns(int64_t seconds, int64_t nanoseconds);

}  // namespace holvek
