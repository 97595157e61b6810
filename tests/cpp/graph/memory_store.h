// An in-memory store connection for the writer tests.
#pragma once

#include <gtest/gtest.h>

#include "graph/store.h"

namespace holvek::testing {

// A new in-memory store with its schema, bulk loading off.
inline StoreConnection open_memory_store_connection() {
  auto db = open_store_connection(":memory:");
  EXPECT_TRUE(db) << db.error().message();
  return StoreConnection{std::move(*db), false, {}};
}

}  // namespace holvek::testing
