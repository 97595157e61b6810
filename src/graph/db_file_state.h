// db_file_state.h: what can be seen of a SQLite database file's writes
// without opening it through SQLite: the file's identity, size and time,
// the write counters in its header, and, while a write-ahead log holds
// frames, the log's header and the wal-index header in "-shm".
//
// Two states compare equal when no write is visible between them, except
// for a write that only reached the database file within the file
// system's time granularity of the earlier state (see racy_window_nanos).
// Readers never change the state: an empty "-wal" (which a read-only
// connection may create) holds nothing and is treated as missing, and the
// "-shm" index is only consulted while the log holds frames, since the
// first connection to open an idle database rebuilds it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace holvek {

using FileTimeNanos = unsigned __int128;

// A file as stat() sees it; all zero when it cannot be examined.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  FileTimeNanos mtime = 0;

  bool operator==(const FileStamp&) const = default;
};

struct DbFileState {
  FileStamp db;
  // Header bytes 24..31: the file change counter and the size in pages.
  std::array<unsigned char, 8> db_counters{};
  // The "-wal" file; all zero when it is missing or empty.
  FileStamp wal;
  // Log header bytes 0..23: magic, format, page size, checkpoint sequence
  // and the two salts, which change whenever the log restarts.
  std::array<unsigned char, 24> wal_header{};
  // The first copy of the wal-index header (its change counter, last
  // valid frame, salts and checksums); zero while the log is empty.
  std::array<unsigned char, 48> wal_index{};

  bool operator==(const DbFileState&) const = default;
};

DbFileState read_db_file_state(const std::string& db_path);

// The newest modification time among the files the state was read from.
FileTimeNanos newest_write_time(const DbFileState& state);

// How long after `mtime` a later write may still carry the same time: a
// clock tick on file systems that keep sub-second times, two seconds on
// those that keep whole seconds (or two).
FileTimeNanos racy_window_nanos(FileTimeNanos mtime);

// A hash of every field, for keyed maps.
size_t hash_db_file_state(const DbFileState& state);

}  // namespace holvek
