// store.h: one open graph store, without any Python.
//
// A Store holds the database path, the connection slot (empty once closed)
// with its bulk-loading flag, the lease count, the pinned flag and the
// changed-file cache, each behind a lock of its own. The Python type in
// src/py wraps one Store; everything here is usable from C++ tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/poison_mutex.h"
#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/impact/impact_index.h"

namespace holvek {

// The open connection and the flag that the bulk loader keeps with it.
struct StoreConnection {
  sql::Connection db;
  bool bulk_loading = false;
  WalkCache impact_walk;  // the impact radius's edge index, kept between calls
};

// A file read, hashed and found changed by classify_changed_rust_owned_files,
// kept until store_changed_rust_owned_files picks it up.
struct ChangedFileEntry {
  std::string content;  // the whole file, or its first bytes when it is over the size cap
  std::string file_hash;
  int64_t mtime_ns = 0;
  uint64_t size = 0;  // the file's size: more than content.size() when only its head was read
};

struct Store {
  std::string db_path;

  PoisonMutex conn_lock;
  std::optional<StoreConnection> conn;

  PoisonMutex pinned_lock;
  bool pinned = false;

  PoisonMutex lease_lock;
  int64_t leases = 0;

  PoisonMutex changed_file_cache_lock;
  std::unordered_map<std::string, ChangedFileEntry> changed_file_cache;
};

inline constexpr const char* kClosedStoreMessage =
    "GraphStore is closed: open a new store for further queries";
inline constexpr const char* kStoreLockPoisonedMessage = "GraphStore lock poisoned";
inline constexpr const char* kPoisonedLockMessage = "poisoned lock: another task failed inside";

// Opens (creating when missing) the database at `db_path` with the store's
// pragmas, base schema and migrations: construction steps after the path
// has been turned into text.
Result<sql::Connection> open_store_connection(const std::string& db_path);

}  // namespace holvek
