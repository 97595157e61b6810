// Putting a connection back in order after an exception left an operation
// half done.
#include "graph/store_recovery.h"

#include <gtest/gtest.h>

#include <new>

#include "graph/metadata.h"
#include "memory_store.h"

namespace holvek {
namespace {

Status write_key(sql::Connection& db, const char* value) {
  HV_ASSIGN(sql::Statement st, db.prepare("INSERT OR REPLACE INTO metadata(key, value) VALUES ('k', ?)"));
  HV_TRY(st.bind_text(1, value));
  return st.run();
}

// An operation that throws after writing inside a transaction it opened by
// hand (no RAII object to undo it) leaves the transaction open; recovery
// rolls it back. One that began inside its caller's transaction leaves
// that transaction to its owner.
TEST(StoreRecovery, RollsBackWhatTheThrowingOperationLeftOpen) {
  StoreConnection conn = testing::open_memory_store_connection();
  ASSERT_TRUE(write_key(conn.db, "before"));
  conn.impact_walk.data_version = 7;
  auto operation = [&] {
    ASSERT_TRUE(conn.db.execute("BEGIN IMMEDIATE"));
    ASSERT_TRUE(write_key(conn.db, "half done"));
    throw std::bad_alloc();
  };
  EXPECT_THROW(operation(), std::bad_alloc);
  ASSERT_TRUE(conn.db.in_transaction());
  EXPECT_TRUE(recover_after_exception(conn, false));
  EXPECT_FALSE(conn.db.in_transaction());
  EXPECT_EQ(get_metadata(conn.db, "k").value(), "before");
  EXPECT_EQ(conn.impact_walk.data_version, 0);  // read again when next asked

  // The caller's own transaction stays open, with its writes.
  ASSERT_TRUE(conn.db.execute("BEGIN IMMEDIATE"));
  ASSERT_TRUE(write_key(conn.db, "caller's"));
  EXPECT_TRUE(recover_after_exception(conn, true));
  EXPECT_TRUE(conn.db.in_transaction());
  ASSERT_TRUE(conn.db.execute("COMMIT"));
  EXPECT_EQ(get_metadata(conn.db, "k").value(), "caller's");

  // Nothing open: nothing to do.
  EXPECT_TRUE(recover_after_exception(conn, false));
  EXPECT_EQ(get_metadata(conn.db, "k").value(), "caller's");
}

}  // namespace
}  // namespace holvek
