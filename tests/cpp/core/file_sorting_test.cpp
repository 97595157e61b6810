// An index build sorts on temporary files for its length and leaves the
// connection's temporary storage as it found it; where SQLite cannot
// switch it (a TEMP table is open), the build still runs, sorting in
// memory, and the TEMP table stays.
#include "core/file_sorting.h"

#include <gtest/gtest.h>

#include <string>

#include "graph/fts_test_support.h"
#include "parser/temp_tree.h"

namespace holvek {
namespace {

constexpr int64_t kMemory = 2;
constexpr int64_t kFile = 1;

// A store of about 2 MB of keys in reverse order under a cache of 100
// KiB, so that a sort on files writes several runs and merges them.
sql::Connection open_rows(const std::string& path) {
  auto opened = sql::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(opened.has_value());
  if (!opened) return {};
  sql::Connection conn = std::move(*opened);
  EXPECT_TRUE(conn.execute("PRAGMA temp_store=MEMORY"));
  EXPECT_TRUE(conn.execute("CREATE TABLE t (v TEXT)"));
  EXPECT_TRUE(conn.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                           "INSERT INTO t SELECT printf('%06d', 4000 - i) || printf('%.*c', 500, 'x') FROM n"));
  EXPECT_TRUE(conn.execute("PRAGMA cache_size=-100"));
  return conn;
}

TEST(FileSortingTest, BuildsTheIndexOnFilesWhereSQLiteAllowsTheSwitch) {
  struct Case {
    const char* name;
    bool temp_table, in_transaction;
    int64_t during;
  };
  const Case cases[] = {
      {"no TEMP table, no transaction", false, false, kFile},
      {"no TEMP table, in a transaction", false, true, kFile},
      {"TEMP table, in a transaction", true, true, kMemory},
      {"TEMP table, no transaction", true, false, kMemory},
  };
  testing::TempTree dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql::Connection conn = open_rows(dir.path("sort" + std::to_string(n++) + ".db").string());
    ASSERT_TRUE(conn.is_open());
    if (c.temp_table) {
      ASSERT_TRUE(conn.execute("CREATE TEMP TABLE seeds (v TEXT)"));
      ASSERT_TRUE(conn.execute("INSERT INTO seeds VALUES ('kept')"));
    }
    if (c.in_transaction) {
      ASSERT_TRUE(conn.execute("BEGIN IMMEDIATE"));
    }
    {
      auto sorting = FileSorting::begin(conn);
      ASSERT_TRUE(sorting.has_value()) << sorting.error().message();
      EXPECT_EQ(sorting->active(), c.during == kFile);
      EXPECT_EQ(testing::scalar(conn, "PRAGMA temp_store"), c.during);
      ASSERT_TRUE(conn.execute("CREATE INDEX idx_t_v ON t(v)"));
    }
    EXPECT_EQ(testing::scalar(conn, "PRAGMA temp_store"), kMemory);
    if (c.in_transaction) {
      ASSERT_TRUE(conn.execute("COMMIT"));
    }
    EXPECT_EQ(testing::text_scalar(conn, "PRAGMA integrity_check"), "ok");
    // The index gives the rows in order: the first key is the smallest.
    EXPECT_EQ(testing::text_scalar(conn, "SELECT substr(v, 1, 6) FROM t INDEXED BY idx_t_v ORDER BY v LIMIT 1"),
              "000000");
    EXPECT_EQ(testing::scalar(conn, "SELECT count(*) FROM t INDEXED BY idx_t_v WHERE v >= '003999'"), 1);
    if (c.temp_table) {
      EXPECT_EQ(testing::text_scalar(conn, "SELECT v FROM seeds"), "kept");
    }
  }
}

}  // namespace
}  // namespace holvek
