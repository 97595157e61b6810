// page_cache.h: the page cache's size for the length of one pass: wider
// for a whole-store pass, narrower for a first load.
//
// A connection opens with a page cache of 64 MB. A pass that reads the
// nodes and edges tables whole, on a store whose tables outgrow that cache,
// finds none of its pages there when it reads them again: a scan longer
// than an LRU cache evicts each page before its next use. Every later pass
// over the same rows (the next pass of a post-processing run, the same pass
// after an edit) then reads each page from the file once more, and the cost
// per row jumps at the size where the tables stop fitting.
//
// For the length of such a pass the cache may hold the whole database, up
// to kWidePageCacheKib. When the scope ends the cache is set back to what it
// was, and SQLite frees the least recently used pages over that size, so
// the connection's memory between passes is what it was before.
//
// A first load into an empty store appends its rows with the indexes
// dropped and builds each index once at the end: it reads each page about
// once, so a cache of kFirstLoadPageCacheKib serves it as well as a wide
// one, while a cache left at 64 MB would be filled by a large load and
// make most of the process's memory.
#pragma once

#include <cstdint>
#include <utility>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// The most a whole-store pass lets the page cache hold, in KiB.
inline constexpr int64_t kWidePageCacheKib = 256 * 1024;
// The page cache of a first load, in KiB.
inline constexpr int64_t kFirstLoadPageCacheKib = 16 * 1024;

class PassPageCache {
 public:
  // Widens `conn`'s page cache to hold its database, up to
  // kWidePageCacheKib; a cache already as wide is left as it is.
  static Result<PassPageCache> widen(sql::Connection& conn);
  // Narrows `conn`'s page cache to at most `kib`; a cache already as
  // narrow is left as it is.
  static Result<PassPageCache> narrow(sql::Connection& conn, int64_t kib);

  PassPageCache(PassPageCache&& other) noexcept;
  PassPageCache& operator=(PassPageCache&&) = delete;
  PassPageCache(const PassPageCache&) = delete;
  PassPageCache& operator=(const PassPageCache&) = delete;
  // Sets the cache back to its size before (a failure is ignored: the
  // pragma only sets a number).
  ~PassPageCache();

 private:
  PassPageCache(sql::Connection* conn, int64_t previous) : conn_(conn), previous_(previous) {}

  sql::Connection* conn_ = nullptr;  // null when nothing is to be set back
  int64_t previous_ = 0;             // the cache_size pragma's value before
};

// Runs `work` as a whole-store pass: in one transaction, with the page
// cache widened for its length.
template <typename F>
auto with_wide_page_cache(sql::Connection& conn, F&& work) -> decltype(work(conn)) {
  auto cache = PassPageCache::widen(conn);
  if (!cache) return std::unexpected(std::move(cache.error()));
  return sql::with_transaction(conn, std::forward<F>(work));
}

}  // namespace holvek
