// db_file_state.cpp: reading a database file's visible write state (see
// db_file_state.h).
#include "graph/db_file_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <span>

namespace holvek {

namespace {

constexpr off_t kDbCountersOffset = 24;
constexpr FileTimeNanos kNanosPerSecond = 1'000'000'000u;
// Well above the kernel's coarse clock tick (at most 10 ms).
constexpr FileTimeNanos kFineRacyWindowNanos = 50'000'000;
constexpr FileTimeNanos kCoarseRacyWindowNanos = 2'000'000'000;

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0)
    s.mtime = static_cast<FileTimeNanos>(st.st_mtim.tv_sec) * kNanosPerSecond +
              static_cast<FileTimeNanos>(st.st_mtim.tv_nsec);
  return s;
}

// Reads up to dest.size() bytes at `offset`; bytes past the end stay zero.
// Returns the file's stamp, or a zero stamp when it cannot be opened.
FileStamp read_file_prefix(const std::string& path, off_t offset, std::span<unsigned char> dest) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st{};
  FileStamp stamp;
  if (::fstat(fd, &st) == 0) {
    stamp = stamp_of(st);
    size_t done = 0;
    while (done < dest.size()) {
      ssize_t n = ::pread(fd, dest.data() + done, dest.size() - done, offset + static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return stamp;
}

}  // namespace

DbFileState read_db_file_state(const std::string& db_path) {
  DbFileState state;
  state.db = read_file_prefix(db_path, kDbCountersOffset, state.db_counters);
  state.wal = read_file_prefix(db_path + "-wal", 0, state.wal_header);
  if (state.wal.size == 0) {
    state.wal = {};
    state.wal_header = {};
    return state;
  }
  read_file_prefix(db_path + "-shm", 0, state.wal_index);
  return state;
}

FileTimeNanos newest_write_time(const DbFileState& state) { return std::max(state.db.mtime, state.wal.mtime); }

FileTimeNanos racy_window_nanos(FileTimeNanos mtime) {
  return mtime % kNanosPerSecond == 0 ? kCoarseRacyWindowNanos : kFineRacyWindowNanos;
}

size_t hash_db_file_state(const DbFileState& s) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a over the fields' bytes
  auto bytes = [&h](const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
  };
  for (const FileStamp* f : {&s.db, &s.wal}) {
    bytes(&f->device, sizeof f->device);
    bytes(&f->inode, sizeof f->inode);
    bytes(&f->size, sizeof f->size);
    bytes(&f->mtime, sizeof f->mtime);
  }
  bytes(s.db_counters.data(), s.db_counters.size());
  bytes(s.wal_header.data(), s.wal_header.size());
  bytes(s.wal_index.data(), s.wal_index.size());
  return static_cast<size_t>(h);
}

}  // namespace holvek
