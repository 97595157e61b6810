// embedding_cache.h: the process-wide cache of normalised embedding
// vectors, loaded from the `embeddings` table of a store file.
//
// The cache works on the database file by path, through read-only
// connections of its own, and never touches a store or its lock. An entry
// stays current while the file's visible write state (db_file_state.h) is
// unchanged: its identity, size and time, the change counter in its header
// and, while a write-ahead log holds frames, the log's salts and size and
// the wal-index header's change counter. A search's own read-only open
// leaves all of these as they were, so it never invalidates its entry.
// Because file systems stamp times with a coarse clock, a write that only
// reaches the database file right after a load can keep the old time; an
// entry whose load began within the racy window of the newest time is
// therefore loaded again on its next use, until a load starts clearly
// after it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/db_file_state.h"

namespace holvek {

struct EmbeddingCacheKey {
  std::string db_path;   // as given, not normalised
  std::string provider;
  DbFileState file_state;          // of the file and its companions, read before the load
  uint64_t byte_filter = 0;        // 0: any length; else only that many bytes

  bool operator==(const EmbeddingCacheKey&) const = default;
};

// Immutable once built; shared between the cache and the searches using it.
struct EmbeddingCacheEntry {
  std::vector<std::string> names;  // qualified names, in load order
  std::vector<float> vectors;      // count * dim values, row after row, each row L2-normalised or all zero
  size_t count = 0;
  size_t dim = 0;
  FileTimeNanos load_started = 0;  // wall clock when the load began
};

struct EmbeddingStats {
  uint64_t rows = 0;
  bool uniform = false;  // every blob has the same length, a multiple of 4
  uint64_t dim = 0;      // the smallest blob length / 4, or 0
};

// The fetched or freshly loaded entry. Thread-safe; may run without the
// interpreter lock.
Result<std::shared_ptr<const EmbeddingCacheEntry>> embedding_cache_entry(const std::string& db_path,
                                                                         const std::string& provider,
                                                                         uint64_t byte_filter);

// Opens `db_path` read-only as the cache does (no create, no URI names,
// busy timeout 5000 ms). A path holding a NUL fails.
Result<sql::Connection> open_embedding_db(const std::string& db_path);
Result<EmbeddingStats> embedding_stats(sql::Connection& conn, std::string_view provider);
// Appends the blob's little-endian floats to `dest`, scaled to unit length
// (or zeros when the length is 0, infinite or NaN).
Status decode_normalized_vector(std::string_view blob, std::vector<float>& dest);

}  // namespace holvek
