// Path-key component comparison and schema-version texts.
#include "graph/metadata.h"

#include <gtest/gtest.h>

#include "graph/schema.h"
#include "graph/store.h"

namespace holvek {
namespace {

// Compares path prefixes by whole components, reads schema versions back from stored text, and
// checks that a store connection enforces foreign keys. The path cases need no store; the other
// two tests each open their own in-memory one.
TEST(PathKeys, StripRootByComponents) {
  struct Case { const char* path; const char* root; std::optional<std::string> rest; };
  // Extra slashes and a trailing slash go, but "." inside the rest stays and ".." is matched
  // literally. "/repository" shares letters with "/repo", not a component.
  for (const auto& c : std::vector<Case>{{"/repo/src/a.py", "/repo", "src/a.py"},
                                         {"/repo//src/./a.py", "/repo", "src/./a.py"},
                                         {"/repo/src/a.py/", "/repo/", "src/a.py"},
                                         {"/repo", "/repo", ""},
                                         {"/repo/./", "/repo", ""},
                                         {"/repository/a.py", "/repo", std::nullopt},
                                         {"/a/../b/x", "/a/..", "b/x"},
                                         {"/other/a.py", "/repo", std::nullopt}})
    EXPECT_EQ(strip_root_components(c.path, c.root), c.rest) << c.path << " under " << c.root;
}

TEST(SchemaVersion, Texts) {
  auto conn = open_store_connection(":memory:");
  ASSERT_TRUE(conn);
  struct Case { const char* text; std::optional<int64_t> version; };
  // A single sign is accepted; spaces, exponents and empty text are errors. Twenty nines do not
  // fit in 64 bits and clamp to the nearest limit.
  for (const auto& c : std::vector<Case>{{"16", 16}, {"+15", 15}, {"-3", -3}, {"1e1", std::nullopt},
                                         {" 16", std::nullopt}, {"+-1", std::nullopt}, {"", std::nullopt},
                                         {"99999999999999999999", INT64_MAX},
                                         {"-99999999999999999999", INT64_MIN}}) {
    ASSERT_TRUE(set_metadata(*conn, "schema_version", c.text));
    auto v = read_schema_version(*conn);
    if (c.version) {
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(*v, *c.version);
    } else {
      ASSERT_FALSE(v) << c.text;
      EXPECT_EQ(v.error().message(), "sqlite error: Query is not read-only");
    }
  }
}

TEST(Store, ForeignKeysAreEnforced) {
  auto conn = open_store_connection(":memory:");
  ASSERT_TRUE(conn);
  // No node 42 exists. SQLite normally leaves this check off for each new connection, so the
  // insert fails only if opening the store turned it on.
  auto rc = conn->execute("INSERT INTO risk_index (node_id, qualified_name) VALUES (42, 'x')");
  ASSERT_FALSE(rc);
  EXPECT_NE(rc.error().message().find("FOREIGN KEY"), std::string::npos);
}

}  // namespace
}  // namespace holvek
