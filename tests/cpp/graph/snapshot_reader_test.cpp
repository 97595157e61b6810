// The read-only second connection: it sees the store as committed when it
// was opened, and is refused where it could not see that state or would
// hold the writer back.
#include "graph/snapshot_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "graph/store.h"

namespace holvek {
namespace {

class SnapshotReader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("hv_reader_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  static int64_t count(sql::Connection& c, const char* sql) {
    auto st = c.prepare(sql);
    EXPECT_TRUE(st.has_value());
    EXPECT_TRUE(st->step().value_or(false));
    return st->get_int(0).value_or(-1);
  }

  std::filesystem::path dir;
};

TEST_F(SnapshotReader, SeesTheStateCommittedWhenOpened) {
  auto store = open_store_connection((dir / "graph.db").string());
  ASSERT_TRUE(store.has_value()) << store.error().message();
  ASSERT_TRUE(store->execute("INSERT INTO metadata (key, value) VALUES ('a', '1')"));
  auto reader = open_snapshot_reader(*store);
  ASSERT_TRUE(reader.has_value());
  // Written and committed after the reader was opened, before it reads.
  ASSERT_TRUE(store->execute("INSERT INTO metadata (key, value) VALUES ('b', '2')"));
  EXPECT_EQ(count(*reader, "SELECT COUNT(*) FROM metadata WHERE key IN ('a', 'b')"), 1);
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM metadata WHERE key IN ('a', 'b')"), 2);
  // The reader holds no writer back.
  EXPECT_TRUE(store->execute("DELETE FROM metadata WHERE key = 'a'"));
  reader->close();
}

TEST_F(SnapshotReader, RefusedWhereItCouldNotSeeTheState) {
  auto memory = sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(memory.has_value());
  EXPECT_FALSE(open_snapshot_reader(*memory).has_value());

  // A rollback journal: a reader would keep the writer from committing.
  auto plain = sql::Connection::open((dir / "plain.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(plain->execute("CREATE TABLE t (x)"));
  EXPECT_FALSE(open_snapshot_reader(*plain).has_value());

  // Uncommitted writes of an open transaction.
  auto store = open_store_connection((dir / "graph.db").string());
  ASSERT_TRUE(store.has_value());
  ASSERT_TRUE(store->execute("BEGIN IMMEDIATE"));
  EXPECT_FALSE(open_snapshot_reader(*store).has_value());
  ASSERT_TRUE(store->execute("COMMIT"));
  EXPECT_TRUE(open_snapshot_reader(*store).has_value());
}

}  // namespace
}  // namespace holvek
