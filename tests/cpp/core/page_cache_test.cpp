// A whole-store pass widens the page cache to hold the database while it
// runs, and the cache is back at its size, its pages over that freed, when
// the pass ends, whether or not it succeeded. A first load narrows it for
// its length.
#include "core/page_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "graph/fts_test_support.h"
#include "parser/temp_tree.h"

namespace holvek {
namespace {

class PageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sql::Connection::open(dir.path("pages.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.has_value());
    conn = std::move(*opened);
    // About 2 MB of rows under a cache of 100 KiB.
    ASSERT_TRUE(conn.execute("CREATE TABLE t (v TEXT)"));
    ASSERT_TRUE(conn.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                             "INSERT INTO t SELECT printf('%.*c', 1000, 'x') FROM n"));
    ASSERT_TRUE(conn.execute("PRAGMA cache_size=-100"));
  }

  // Heap bytes the connection's page cache holds.
  int64_t cache_bytes() {
    int current = 0, highest = 0;
    sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
    return current;
  }

  testing::TempTree dir;
  sql::Connection conn;
};

TEST_F(PageCacheTest, HoldsTheDatabaseForThePassAndFreesItAfter) {
  const int64_t database_kib =
      testing::scalar(conn, "PRAGMA page_count") * testing::scalar(conn, "PRAGMA page_size") / 1024;
  ASSERT_GT(database_kib, 1500);
  {
    auto wide = PassPageCache::widen(conn);
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(testing::scalar(conn, "PRAGMA cache_size"), -(database_kib + 1));
    EXPECT_EQ(testing::scalar(conn, "SELECT count(*) FROM t WHERE length(v) = 1000"), 2000);
    EXPECT_GT(cache_bytes(), 1500 * 1024);
  }
  EXPECT_EQ(testing::scalar(conn, "PRAGMA cache_size"), -100);
  EXPECT_LT(cache_bytes(), 400 * 1024);
}

TEST_F(PageCacheTest, LeavesACacheAlreadyWideEnoughAsItIs) {
  ASSERT_TRUE(conn.execute("PRAGMA cache_size=100000"));  // pages, not KiB
  {
    auto wide = PassPageCache::widen(conn);
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(testing::scalar(conn, "PRAGMA cache_size"), 100000);
  }
  EXPECT_EQ(testing::scalar(conn, "PRAGMA cache_size"), 100000);
}

TEST_F(PageCacheTest, ANarrowedCacheHoldsNoMoreThanItsSizeAndIsSetBackAfter) {
  ASSERT_TRUE(conn.execute("PRAGMA cache_size=-4000"));
  {
    auto narrow = PassPageCache::narrow(conn, 200);
    ASSERT_TRUE(narrow.has_value());
    EXPECT_EQ(testing::scalar(conn, "PRAGMA cache_size"), -200);
    EXPECT_EQ(testing::scalar(conn, "SELECT count(*) FROM t WHERE length(v) = 1000"), 2000);
    EXPECT_LT(cache_bytes(), 400 * 1024);
    // A cache already that narrow stays as it is.
    auto again = PassPageCache::narrow(conn, 1000);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(testing::scalar(conn, "PRAGMA cache_size"), -200);
  }
  EXPECT_EQ(testing::scalar(conn, "PRAGMA cache_size"), -4000);
}

TEST_F(PageCacheTest, APassRunsInOneTransactionAndSetsTheCacheBackWhenItFails) {
  Result<int64_t> failed = with_wide_page_cache(conn, [&](sql::Connection& c) -> Result<int64_t> {
    EXPECT_TRUE(c.in_transaction());
    EXPECT_LT(testing::scalar(conn, "PRAGMA cache_size"), -100);
    HV_TRY(c.execute("DELETE FROM t"));
    return sqlite_fail("the pass failed");
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(testing::scalar(conn, "SELECT count(*) FROM t"), 2000);
  EXPECT_EQ(testing::scalar(conn, "PRAGMA cache_size"), -100);
}

}  // namespace
}  // namespace holvek
