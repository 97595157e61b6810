// Row decoding, tiers and IN-list chunking.
#include "graph/rows.h"

#include <gtest/gtest.h>

#include "graph/store.h"

namespace holvek {
namespace {

// Checks the decoding of node, edge and text rows from prepared statements, along with the
// placeholder and chunk helpers used to build IN-lists. Tests that read stored rows open a fresh
// store, write rows with chosen NULLs or odd values, then collect them through a query. Any row
// that cannot be decoded turns the whole collection into an error, so the tests look either at all
// rows or at the message.
sql::Connection memory_store() {
  auto conn = open_store_connection(":memory:");
  EXPECT_TRUE(conn.has_value());
  return std::move(*conn);
}

// The caller picks the columns, which lets a test leave one out and see whether decoding needs it.
Result<std::vector<NodeRow>> nodes(sql::Connection& c, const std::string& query) {
  HV_ASSIGN(sql::Statement stmt, c.prepare(query));
  return collect_node_rows(stmt);
}

TEST(Rows, PlaceholderList) {
  EXPECT_EQ(placeholder_list(0), "");
  EXPECT_EQ(placeholder_list(1), "?");
  EXPECT_EQ(placeholder_list(3), "?,?,?");
}

TEST(Rows, ChunksOf450) {
  // No values means no call at all, 451 gives chunks of 450 and 1, and 900 fills exactly two
  // without an empty third.
  for (auto [n, chunks] : std::vector<std::pair<size_t, size_t>>{{0, 0}, {450, 1}, {451, 2}, {900, 2}}) {
    std::vector<int64_t> ids(n, 1);
    size_t calls = 0;
    ASSERT_TRUE(for_each_chunk(std::span<const int64_t>(ids), kInListChunk, [&](auto chunk) -> Status {
      ++calls;
      EXPECT_LE(chunk.size(), kInListChunk);
      return {};
    }));
    EXPECT_EQ(calls, chunks) << n;
  }
}

TEST(Rows, TierParsing) {
  struct Case { std::optional<std::string_view> text; ConfidenceTier tier; };
  // Letter case is ignored but spaces are not trimmed. Empty, absent or unknown text falls back to
  // Extracted instead of failing.
  for (auto [text, tier] : std::vector<Case>{{"high", ConfidenceTier::High},
                                             {"Low", ConfidenceTier::Low},
                                             {"EXACT", ConfidenceTier::Exact},
                                             {" high", ConfidenceTier::Extracted},
                                             {"", ConfidenceTier::Extracted},
                                             {std::nullopt, ConfidenceTier::Extracted},
                                             {"certain", ConfidenceTier::Extracted}})
    EXPECT_EQ(confidence_tier_or_default(text), tier) << (text ? *text : "<none>");
  EXPECT_TRUE(tier_is_trusted(ConfidenceTier::High));
  EXPECT_FALSE(tier_is_trusted(ConfidenceTier::Medium));
}

TEST(Rows, NodeColumnRules) {
  auto c = memory_store();
  ASSERT_TRUE(c.execute_script(
      "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, language, extra, "
      "updated_at) VALUES ('Function', 'f', 'a.py::f', 'a.py', 1, 2, NULL, NULL, 0);"
      "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, extra, updated_at) "
      "VALUES ('Function', 'g', 'a.py::g', 'a.py', 3, 4, '[1,2]', 0);"));
  auto rows = nodes(c, "SELECT * FROM nodes ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().message();
  // NULL is read differently by column: language becomes empty text, parent_name stays unset and
  // extra becomes an empty object.
  EXPECT_EQ((*rows)[0].language, "");
  EXPECT_FALSE((*rows)[0].parent_name);
  EXPECT_TRUE((*rows)[0].extra.is_object() && (*rows)[0].extra.empty());
  // Any valid JSON is kept with its own type, so an array is not forced into an object.
  EXPECT_TRUE((*rows)[1].extra.is_array());

  // Without a signature column the nodes still read.
  auto no_sig = nodes(c, "SELECT id, kind, name, qualified_name, file_path, line_start, line_end, language, "
                         "parent_name, params, return_type, is_test, file_hash, extra FROM nodes");
  ASSERT_TRUE(no_sig);
  EXPECT_FALSE((*no_sig)[0].signature);
  // Without extra every row fails.
  auto no_extra = nodes(c, "SELECT id, kind, name FROM nodes");
  ASSERT_FALSE(no_extra);
  // Columns are found by name. A missing signature is tolerated, but a missing extra is an error.
  EXPECT_EQ(no_extra.error().message(), "sqlite error: Invalid column name: extra");

  ASSERT_TRUE(c.execute("UPDATE nodes SET is_test = NULL WHERE name = 'g'"));
  auto null_test = nodes(c, "SELECT * FROM nodes ORDER BY id");
  ASSERT_FALSE(null_test);
  // The index counts from 0 in the columns of SELECT *, so adding or moving a column before
  // is_test changes this text. The row of f is fine, yet the call still fails.
  EXPECT_EQ(null_test.error().message(), "sqlite error: Invalid column type Null at index: 12, name: is_test");

  // is_test is set back to 0 so that the error can come only from extra.
  ASSERT_TRUE(c.execute("UPDATE nodes SET is_test = 0, extra = 'not json' WHERE name = 'g'"));
  auto bad_extra = nodes(c, "SELECT * FROM nodes ORDER BY id");
  ASSERT_FALSE(bad_extra);
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(bad_extra.error().message().rfind("sqlite error: Conversion error from type Text at index: 0, ", 0), 0u);
}

TEST(Rows, EdgeConfidence) {
  auto c = memory_store();
  ASSERT_TRUE(c.execute_script(
      "INSERT INTO edges (kind, source_qualified, target_qualified, file_path, confidence, confidence_tier, "
      "updated_at) VALUES ('CALLS', 'a', 'b', 'f', NULL, NULL, 0), ('CALLS', 'a', 'c', 'f', 1, 'high', 0);"));
  auto stmt = c.prepare("SELECT * FROM edges ORDER BY id");
  ASSERT_TRUE(stmt);
  auto rows = collect_edge_rows(*stmt);
  ASSERT_TRUE(rows);
  // A missing confidence counts as full confidence, 1.0, while a missing tier falls back to
  // Extracted.
  EXPECT_EQ((*rows)[0].confidence, 1.0);
  EXPECT_EQ((*rows)[0].confidence_tier, ConfidenceTier::Extracted);
  EXPECT_EQ((*rows)[1].confidence, 1.0);
  EXPECT_EQ((*rows)[1].confidence_tier, ConfidenceTier::High);
}

TEST(Rows, TextIteratorStopsAtNull) {
  auto c = memory_store();
  auto stmt = c.prepare("SELECT 'a' UNION ALL SELECT NULL UNION ALL SELECT 'b'");
  ASSERT_TRUE(stmt);
  auto texts = collect_text_rows(*stmt);
  // The NULL in the second row makes the result an error; the "a" already read is not returned as
  // a shorter list.
  ASSERT_FALSE(texts);
}

}  // namespace
}  // namespace holvek
