// SQLite refusing memory is told apart from its other failures: the error
// says "out of memory" with its own kind, whichever call of the wrapper met
// it (binding, stepping, a script), so the boundary can raise MemoryError;
// a transaction it interrupts rolls back and the connection goes on.
#include "core/sqlite_db.h"

#include <gtest/gtest.h>

#include <string>

namespace holvek {
namespace {

// Lowers SQLite's hard heap limit (one for the process) to what SQLite
// holds now and `more` bytes, and sets it back after.
class HeapLimit {
 public:
  explicit HeapLimit(sqlite3_int64 more) : before_(sqlite3_hard_heap_limit64(sqlite3_memory_used() + more)) {}
  ~HeapLimit() { sqlite3_hard_heap_limit64(before_); }

 private:
  sqlite3_int64 before_;
};

class SqliteOutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.has_value());
    conn = std::move(*opened);
    ASSERT_TRUE(conn.execute("CREATE TABLE t (v BLOB)"));
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES ('kept')"));
  }

  void expect_out_of_memory(const Status& status) {
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().kind, ErrorKind::OutOfMemory);
    EXPECT_EQ(status.error().message(), "sqlite error: out of memory");
  }

  int64_t rows() {
    auto stmt = conn.prepare("SELECT count(*) FROM t");
    EXPECT_TRUE(stmt.has_value());
    auto row = stmt->step();
    EXPECT_TRUE(row.has_value() && *row);
    return stmt->raw_int(0);
  }

  sql::Connection conn;
};

constexpr sqlite3_int64 kLimit = 8 << 20;
const std::string kLarge(32 << 20, 'x');

TEST_F(SqliteOutOfMemoryTest, BindingACopyLargerThanTheHeapSaysOutOfMemory) {
  auto stmt = conn.prepare("INSERT INTO t VALUES (?)");
  ASSERT_TRUE(stmt.has_value());
  HeapLimit limit(kLimit);
  expect_out_of_memory(stmt->bind_text(1, kLarge));
  expect_out_of_memory(stmt->bind_blob(1, kLarge.data(), kLarge.size()));
}

TEST_F(SqliteOutOfMemoryTest, StepAndScriptSayOutOfMemoryAndTheTransactionRollsBack) {
  {
    auto tx = sql::Transaction::begin(conn, "BEGIN IMMEDIATE");
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES ('lost')"));
    HeapLimit limit(kLimit);
    expect_out_of_memory(conn.execute("INSERT INTO t VALUES (randomblob(33554432))"));
    expect_out_of_memory(conn.execute_script("INSERT INTO t VALUES (randomblob(33554432));"));
  }
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(rows(), 1);
  // Other failures keep their kind and SQLite's text.
  auto other = conn.execute("INSERT INTO missing VALUES (1)");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().kind, ErrorKind::Sqlite);
  EXPECT_EQ(other.error().message(), "sqlite error: no such table: missing");
}

}  // namespace
}  // namespace holvek
