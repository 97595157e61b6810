// Checkpoints on a helper thread: while the checkpointer lives the writer's
// commits leave the copying to it, and when it goes the log is copied back
// as far as the writer's own checkpoints would have left it, and those are
// back as they were.
#include "graph/wal_checkpointer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "graph/snapshot_reader.h"
#include "graph/store.h"
#include "parser/temp_tree.h"

namespace holvek {
namespace {

class WalCheckpointerTest : public ::testing::Test {
 protected:
  static int64_t single_int(sql::Connection& c, const char* sql) {
    auto st = c.prepare(sql);
    EXPECT_TRUE(st.has_value());
    EXPECT_TRUE(st->step().value_or(false));
    return st->get_int(0).value_or(-1);
  }

  // True when the database file holds every page of the store: the log's
  // pages are all copied back (the file grows as they are).
  bool file_holds_every_page(sql::Connection& c) {
    const int64_t pages = single_int(c, "PRAGMA page_count");
    const int64_t size = single_int(c, "PRAGMA page_size");
    return static_cast<int64_t>(std::filesystem::file_size(dir.path("graph.db"))) == pages * size;
  }

  // Enough committed pages to pass a checkpoint size of 10 pages many times.
  static void write_commits(sql::Connection& c) {
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(c.execute("BEGIN IMMEDIATE"));
      for (int k = 0; k < 20; ++k)
        ASSERT_TRUE(c.execute("INSERT INTO metadata (key, value) VALUES ('k" + std::to_string(i * 20 + k) +
                              "', printf('%.*c', 2000, 'x'))"));
      ASSERT_TRUE(c.execute("COMMIT"));
    }
  }

  testing::TempTree dir;
};

TEST_F(WalCheckpointerTest, CopiesTheLogBesideTheWriterAndRestoresItsCheckpoints) {
  auto store = open_store_connection(dir.path("graph.db").string());
  ASSERT_TRUE(store.has_value()) << store.error().message();
  ASSERT_TRUE(store->execute("PRAGMA wal_autocheckpoint=10"));
  {
    WalCheckpointer checkpointer(*store);
    ASSERT_TRUE(checkpointer.active());
    // A reader holds every pass during the commits back; it is gone before
    // the checkpointer, whose last pass then copies the whole log.
    auto reader = open_snapshot_reader(*store);
    ASSERT_TRUE(reader.has_value());
    write_commits(*store);
    EXPECT_FALSE(file_holds_every_page(*store));
    reader->close();
  }
  EXPECT_TRUE(file_holds_every_page(*store));
  EXPECT_EQ(single_int(*store, "PRAGMA wal_autocheckpoint"), 10);
  EXPECT_EQ(single_int(*store, "SELECT COUNT(*) FROM metadata WHERE key LIKE 'k%'"), 800);
  store->close();
  auto reopened = open_store_connection(dir.path("graph.db").string());
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(single_int(*reopened, "SELECT COUNT(*) FROM metadata WHERE key LIKE 'k%'"), 800);
}

TEST_F(WalCheckpointerTest, InactiveWhereNoSecondConnectionMayCheckpoint) {
  auto memory = sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(memory.has_value());
  EXPECT_FALSE(WalCheckpointer(*memory).active());

  // Automatic checkpoints turned off by the store's user stay off: nothing
  // is copied behind the user's back.
  auto store = open_store_connection(dir.path("graph.db").string());
  ASSERT_TRUE(store.has_value());
  ASSERT_TRUE(store->execute("PRAGMA wal_autocheckpoint=0"));
  {
    WalCheckpointer checkpointer(*store);
    EXPECT_FALSE(checkpointer.active());
  }
  EXPECT_EQ(single_int(*store, "PRAGMA wal_autocheckpoint"), 0);

  ASSERT_TRUE(store->execute("PRAGMA wal_autocheckpoint=1000"));
  ASSERT_TRUE(store->execute("BEGIN IMMEDIATE"));
  EXPECT_FALSE(WalCheckpointer(*store).active());
  ASSERT_TRUE(store->execute("COMMIT"));
}

}  // namespace
}  // namespace holvek
