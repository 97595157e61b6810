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

struct OsError {
  int code = 0;
  // The system's description, then " (os error N)".
  std::string message() const;
};

bool path_has_nul(std::string_view path);

// `path` under `root`: a path that begins with "/" stands alone; otherwise
// the root, a "/" unless the root is empty or already ends with one, then
// the path.
std::string join_root_path(std::string_view root, std::string_view path);

// The whole content of the regular file at `path` (symbolic links
// followed). Anything else is refused without reading: a directory with
// EISDIR, a FIFO, socket or device with EINVAL (reading one could block
// for ever or never end). A file larger than `max_bytes` is refused with
// EFBIG.
std::expected<std::string, OsError> read_whole_file(const std::string& path,
                                                    size_t max_bytes = static_cast<size_t>(-1));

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
