// store_recovery.cpp: rolling back after an exception (see store_recovery.h).
#include "graph/store_recovery.h"

namespace holvek {

bool recover_after_exception(StoreConnection& conn, bool was_in_transaction) noexcept {
  try {
    // The index may have been half read when the exception came.
    conn.impact_walk = WalkCache{};
    if (!conn.db.is_open() || was_in_transaction || !conn.db.in_transaction()) return true;
    conn.db.execute_quietly("ROLLBACK");
  } catch (...) {
    // Preparing the roll-back can itself run out of memory; the test below
    // then finds the transaction still open.
  }
  return was_in_transaction || !conn.db.in_transaction();
}

}  // namespace holvek
