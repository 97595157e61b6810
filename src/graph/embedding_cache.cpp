// embedding_cache.cpp: loading, normalising and caching embedding vectors
// (see embedding_cache.h).
#include "graph/embedding_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "core/poison_mutex.h"

namespace holvek {

namespace {

// Serves the embedding vectors of one database and provider from a process-wide map, scaled to
// unit length and laid end to end in one float buffer. A request puts the database files' current
// state in its key and looks that up under the lock. On a miss, or a hit too close to the last
// write, it loads through its own read-only connection with the lock released, then locks again to
// drop entries of other file states and publish the result. Callers share ownership of a const
// entry, which therefore outlives its removal from the map.
constexpr std::string_view kTableExistsSql =
    "SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = 'embeddings'";
// MIN and MAX are NULL when no row matches, so embedding_stats reads them as optionals.
constexpr std::string_view kStatsSql =
    "SELECT COUNT(*), MIN(length(vector)), MAX(length(vector)) FROM embeddings WHERE provider = ?";
constexpr std::string_view kLoadSql = "SELECT qualified_name, vector FROM embeddings WHERE provider = ?";
constexpr std::string_view kLoadFilteredSql =
    "SELECT qualified_name, vector FROM embeddings WHERE provider = ? AND length(vector) = ?";
constexpr const char* kPoisonedCacheText = "embedding cache lock poisoned: poisoned lock: another task failed inside";

struct KeyHash {
  size_t operator()(const EmbeddingCacheKey& k) const {
    size_t h = std::hash<std::string>()(k.db_path);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(k.provider));
    // With the file state in the key, a visible write leads to a miss, and no separate
    // invalidation is needed.
    mix(hash_db_file_state(k.file_state));
    mix(std::hash<uint64_t>()(k.byte_filter));
    return h;
  }
};

using CacheMap = std::unordered_map<EmbeddingCacheKey, std::shared_ptr<const EmbeddingCacheEntry>, KeyHash>;

// The process-wide cache and its lock, created on first use.
struct EmbeddingCache {
  PoisonMutex lock;
  CacheMap entries;
};

EmbeddingCache& cache() {
  static EmbeddingCache* instance = new EmbeddingCache();  // lives until the process ends
  return *instance;
}

FileTimeNanos now_nanos() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // A negative time would wrap in the unsigned type; 0 instead makes the entry racy, so it is
  // loaded again.
  if (ts.tv_sec < 0) return 0;
  return static_cast<FileTimeNanos>(ts.tv_sec) * 1'000'000'000u + static_cast<FileTimeNanos>(ts.tv_nsec);
}

// Asks the kernel to back a large buffer with huge pages: the first touch
// of a few hundred megabytes of vectors then costs a few hundred page
// faults instead of tens of thousands. Only a hint; failures are ignored.
void advise_huge_pages(const void* data, size_t bytes) {
  constexpr uintptr_t kPage = 4096;
  // Rounding the start up and the end down keeps the advice to whole pages inside the buffer:
  // 10000 bytes at address 4100 give 8192..12288, one page.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

bool is_racy(const EmbeddingCacheEntry& entry, const EmbeddingCacheKey& key) {
  FileTimeNanos newest = newest_write_time(key.file_state);
  // A last write at 10.3 s has a 50 ms window: a load started at 10.34 s is racy, one at 10.35 s
  // is not. A racy entry is still stored, but each later request reloads it until a load starts
  // outside the window.
  return entry.load_started < newest + racy_window_nanos(newest);
}

GraphError column_type_error(int sqlite_type, int index, const char* name) {
  return GraphError::sqlite(std::string("Invalid column type ") + sql::type_name(sqlite_type) + " at index: " +
                            std::to_string(index) + ", name: " + name);
}

Result<EmbeddingCacheEntry> load_entry(const EmbeddingCacheKey& key) {
  EmbeddingCacheEntry entry;
  // Taken before the database is opened, so a write during the load can't appear older than the
  // load.
  entry.load_started = now_nanos();
  HV_ASSIGN(sql::Connection conn, open_embedding_db(key.db_path));
  HV_TRY(conn.execute("PRAGMA mmap_size = 0"));
  HV_TRY(conn.execute("PRAGMA temp_store = MEMORY"));
  {
    HV_ASSIGN(sql::Statement exists, conn.prepare(kTableExistsSql));
    HV_ASSIGN(bool row, exists.step());
    // A database without the table yields an empty entry, not an error.
    if (!row) return entry;
  }
  HV_ASSIGN(EmbeddingStats stats, embedding_stats(conn, key.provider));
  HV_ASSIGN(sql::Statement stmt, conn.prepare(key.byte_filter ? kLoadFilteredSql : kLoadSql));
  HV_TRY(stmt.bind_text(1, key.provider));
  if (key.byte_filter) HV_TRY(stmt.bind_int(2, static_cast<int64_t>(key.byte_filter)));
  entry.names.reserve(stats.rows);
  // The reservation comes before any vector is written, so the huge page advice precedes the first
  // touch. The statistics ignore the byte filter, so the sizes are only estimates and the vectors
  // can still grow.
  if (stats.uniform) {
    entry.vectors.reserve(stats.rows * stats.dim);
    advise_huge_pages(entry.vectors.data(), entry.vectors.capacity() * sizeof(float));
  }
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    HV_ASSIGN(std::string name, stmt.get_text(0));
    int type = stmt.column_type(1);
    if (type != SQLITE_BLOB) return fail(column_type_error(type, 1, "vector"));
    std::string_view blob = stmt.raw_blob(1);
    // Skipped before the dimension is chosen, so an empty blob can't decide it.
    if (blob.empty()) continue;
    if (blob.size() % 4 != 0)
      return fail(GraphError::invalid_embedding("embedding vector blob length " + std::to_string(blob.size()) +
                                                " is not divisible by 4"));
    // The first non-empty row fixes the dimension: after a 1536-byte blob (384 floats), a
    // 3072-byte one is left out.
    if (entry.dim == 0) entry.dim = blob.size() / 4;
    if (blob.size() / 4 != entry.dim) continue;
    HV_TRY(decode_normalized_vector(blob, entry.vectors));
    // Added only once its vector is decoded, so name i always belongs to the floats starting at i
    // * dim.
    entry.names.push_back(std::move(name));
  }
  entry.count = entry.names.size();
  return entry;
}

}  // namespace

Result<sql::Connection> open_embedding_db(const std::string& db_path) {
  if (db_path.find('\0') != std::string::npos)
    return fail(GraphError::sqlite("nul byte found in provided data at position: " +
                                   std::to_string(db_path.find('\0'))));
  // NOMUTEX leaves out SQLite's own locking, so one connection must not be used by two threads at
  // once.
  HV_ASSIGN(sql::Connection conn, sql::Connection::open(db_path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
  sqlite3_busy_timeout(conn.handle(), 5000);
  return conn;
}

Result<EmbeddingStats> embedding_stats(sql::Connection& conn, std::string_view provider) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kStatsSql));
  HV_TRY(stmt.bind_text(1, provider));
  EmbeddingStats stats;
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return stats;
  HV_ASSIGN(int64_t rows, stmt.get_int(0));
  HV_ASSIGN(std::optional<int64_t> min_len, stmt.get_opt_int(1));
  HV_ASSIGN(std::optional<int64_t> max_len, stmt.get_opt_int(2));
  stats.rows = rows < 0 ? 0 : static_cast<uint64_t>(rows);
  if (min_len && max_len) {
    // Lengths of 1536 throughout are uniform with dim 384; a mix of 1536 and 3072 is not, and dim
    // then describes the shortest.
    stats.uniform = *min_len == *max_len && *min_len >= 0 && *min_len % 4 == 0;
    stats.dim = *min_len < 0 ? 0 : static_cast<uint64_t>(*min_len) / 4;
  }
  return stats;
}

// Appends to dest, which stays unchanged when the length is rejected. The vector (3, 4) has sum 25
// and norm 5, and is stored as (0.6, 0.8).
Status decode_normalized_vector(std::string_view blob, std::vector<float>& dest) {
  if (blob.size() % 4 != 0)
    return fail(GraphError::invalid_embedding("embedding vector blob length " + std::to_string(blob.size()) +
                                              " is not divisible by 4"));
  size_t n = blob.size() / 4;
  size_t start = dest.size();
  dest.resize(start + n);
  // Taken after the resize, which may move the buffer.
  float* out = dest.data() + start;
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    uint32_t bits;
    // Copied bytewise because the blob need not be aligned for a float.
    std::memcpy(&bits, blob.data() + 4 * i, 4);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
    float v;
    std::memcpy(&v, &bits, 4);
    out[i] = v;
    sum += v * v;
  }
  float norm = std::sqrt(sum);
  // A zero vector can't be scaled, and a NaN or overflowing sum has no finite norm; both become
  // zeros, keeping the row's place in the buffer.
  if (sum == 0.0f || !std::isfinite(norm)) {
    std::fill(out, out + n, 0.0f);
    return {};
  }
  float inv = 1.0f / norm;
  for (size_t i = 0; i < n; ++i) out[i] *= inv;
  return {};
}

Result<std::shared_ptr<const EmbeddingCacheEntry>> embedding_cache_entry(const std::string& db_path,
                                                                         const std::string& provider,
                                                                         uint64_t byte_filter) {
  EmbeddingCacheKey key;
  key.db_path = db_path;
  key.provider = provider;
  key.byte_filter = byte_filter;
  // Read before the load, so a visible write during it leaves the entry under the earlier state
  // and the next request misses.
  key.file_state = read_db_file_state(db_path);
  EmbeddingCache& c = cache();
  {
    // The guard's scope ends before the load, so a slow load doesn't hold up hits on other keys.
    PoisonGuard guard(c.lock);
    if (guard.poisoned()) {
      guard.unlock();
      return fail(GraphError::invalid_embedding(kPoisonedCacheText));
    }
    auto it = c.entries.find(key);
    if (it != c.entries.end() && !is_racy(*it->second, key)) return it->second;
  }
  HV_ASSIGN(EmbeddingCacheEntry loaded, load_entry(key));
  auto fresh = std::make_shared<const EmbeddingCacheEntry>(std::move(loaded));
  PoisonGuard guard(c.lock);
  if (guard.poisoned()) {
    guard.unlock();
    return fail(GraphError::invalid_embedding(kPoisonedCacheText));
  }
  // The map holds whole entries whatever an exception (std::bad_alloc)
  // interrupts here, so one releases the lock unpoisoned.
  return guard.run_unpoisoned([&] {
    // Entries for another provider or byte filter stay, as does one with this same file state,
    // which the insertion below has to find.
    std::erase_if(c.entries, [&](const CacheMap::value_type& e) {
      const EmbeddingCacheKey& k = e.first;
      return k.db_path == key.db_path && k.provider == key.provider && k.byte_filter == key.byte_filter &&
             !(k.file_state == key.file_state);
    });
    auto [it, inserted] = c.entries.try_emplace(key, fresh);
    // Another thread may have loaded the same key meanwhile: the later load
    // wins, since it saw at least as much of the file.
    if (!inserted && it->second->load_started < fresh->load_started) it->second = fresh;
    return it->second;
  });
}

}  // namespace holvek
