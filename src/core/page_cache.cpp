// page_cache.cpp: widening or narrowing a connection's page cache for one
// pass and setting it back.
#include "core/page_cache.h"

#include <algorithm>
#include <string>
#include <utility>

namespace holvek {

namespace {

Result<int64_t> pragma_value(sql::Connection& conn, const char* pragma) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(pragma));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return sqlite_fail(std::string(pragma) + " returned no row");
  return stmt.get_int(0);
}

// A cache_size value as KiB: a negative value is -KiB, a positive one a
// count of pages.
int64_t cache_kib(int64_t value, int64_t page_size) {
  return value < 0 ? -value : value * page_size / 1024;
}

}  // namespace

Result<PassPageCache> PassPageCache::widen(sql::Connection& conn) {
  HV_ASSIGN(int64_t previous, pragma_value(conn, "PRAGMA cache_size"));
  HV_ASSIGN(int64_t page_size, pragma_value(conn, "PRAGMA page_size"));
  HV_ASSIGN(int64_t page_count, pragma_value(conn, "PRAGMA page_count"));
  int64_t wanted = std::min(page_count * page_size / 1024 + 1, kWidePageCacheKib);
  if (wanted <= cache_kib(previous, page_size)) return PassPageCache(nullptr, previous);
  HV_TRY(conn.execute("PRAGMA cache_size=-" + std::to_string(wanted)));
  return PassPageCache(&conn, previous);
}

Result<PassPageCache> PassPageCache::narrow(sql::Connection& conn, int64_t kib) {
  HV_ASSIGN(int64_t previous, pragma_value(conn, "PRAGMA cache_size"));
  HV_ASSIGN(int64_t page_size, pragma_value(conn, "PRAGMA page_size"));
  if (cache_kib(previous, page_size) <= kib) return PassPageCache(nullptr, previous);
  HV_TRY(conn.execute("PRAGMA cache_size=-" + std::to_string(kib)));
  return PassPageCache(&conn, previous);
}

PassPageCache::PassPageCache(PassPageCache&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), previous_(other.previous_) {}

PassPageCache::~PassPageCache() {
  if (conn_) conn_->set_pragma_quietly("cache_size", previous_);
}

}  // namespace holvek
