// Shared fixture of the full-text tests: an in-memory store and a node
// inserter that bypasses the writers.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/sqlite_db.h"
#include "graph/store.h"

namespace holvek::testing {

// Gives the graph tests a store in memory, a way to put nodes in it and two one-value readers for
// checking results. The store is opened by open_store_connection, the same call the on-disk tests
// use. Nodes go in by plain SQL, so no document is written for them until a test calls an upkeep
// function.
inline sql::Connection open_memory_store() {
  auto conn = open_store_connection(":memory:");
  EXPECT_TRUE(conn) << (conn ? "" : conn.error().message());
  return std::move(*conn);
}

inline int64_t insert_node(sql::Connection& conn, const std::string& kind, const std::string& name,
                           const std::string& qualified_name, const std::string& file_path, int64_t line_start = 1,
                           int64_t line_end = 1, const std::optional<std::string>& extra = std::nullopt,
                           const std::optional<std::string>& signature = std::nullopt) {
  auto stmt = conn.prepare(
      "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, extra, signature, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)");
  EXPECT_TRUE(stmt);
  EXPECT_TRUE(stmt->bind_text(1, kind));
  EXPECT_TRUE(stmt->bind_text(2, name));
  EXPECT_TRUE(stmt->bind_text(3, qualified_name));
  EXPECT_TRUE(stmt->bind_text(4, file_path));
  EXPECT_TRUE(stmt->bind_int(5, line_start));
  EXPECT_TRUE(stmt->bind_int(6, line_end));
  // An absent extra is stored as an empty JSON object, which parses when a document is built.
  EXPECT_TRUE(stmt->bind_text(7, extra.value_or("{}")));
  EXPECT_TRUE(stmt->bind_opt_text(8, signature));
  auto done = stmt->run();
  EXPECT_TRUE(done) << (done ? "" : done.error().message());
  return conn.last_insert_rowid();
}

inline int64_t scalar(sql::Connection& conn, const std::string& sql_text) {
  auto stmt = conn.prepare(sql_text);
  EXPECT_TRUE(stmt);
  auto row = stmt->step();
  EXPECT_TRUE(row && *row);
  return stmt->raw_int(0);
}

inline std::string text_scalar(sql::Connection& conn, const std::string& sql_text) {
  auto stmt = conn.prepare(sql_text);
  EXPECT_TRUE(stmt);
  auto row = stmt->step();
  // An error or an empty result gives a marker text, so a comparison fails with a readable value.
  if (!row || !*row) return "<none>";
  // The text is copied because SQLite's buffer ends with the statement.
  return std::string(stmt->raw_text(0));
}

}  // namespace holvek::testing
