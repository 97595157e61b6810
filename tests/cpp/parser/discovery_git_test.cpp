// The time limit of a listing's git runs: HOLVEK_GIT_TIMEOUT_SECONDS read
// by the table that holvek.git.time_limit is tested against too
// (tests/python/fixtures/git_time_limits.json: the variable's text, the
// limit in milliseconds, whether the value is unusable and so warned of),
// so the module and the package read it alike.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json_reader.h"
#include "parser/discovery.h"

namespace holvek::parser {

TEST(DiscoveryGit, TimeLimitIsReadAsThePackageReadsIt) {
  std::ifstream in(std::string(HOLVEK_SOURCE_DIR) + "/tests/python/fixtures/git_time_limits.json");
  std::stringstream text;
  text << in.rdbuf();
  const std::string table = text.str();
  JsonReader reader(table);
  ASSERT_TRUE(reader.begin_array("a table"));
  size_t cases = 0;
  while (true) {
    auto more = reader.next_element();
    ASSERT_TRUE(more);
    if (!*more) break;
    ASSERT_TRUE(reader.begin_array("a case"));
    ASSERT_TRUE(reader.tuple_element(0, "a case"));
    auto value = reader.read_string();
    ASSERT_TRUE(value);
    ASSERT_TRUE(reader.tuple_element(1, "a case"));
    auto milliseconds = reader.read_i64();
    ASSERT_TRUE(milliseconds);
    ASSERT_TRUE(reader.tuple_element(2, "a case"));
    auto warns = reader.read_bool();
    ASSERT_TRUE(warns);
    ASSERT_TRUE(reader.end_tuple());
    std::string unusable;
    EXPECT_EQ(git_time_limit_from(value->c_str(), &unusable).count(), *milliseconds) << "'" << *value << "'";
    EXPECT_EQ(!unusable.empty(), *warns) << "'" << *value << "': " << unusable;
    ++cases;
  }
  EXPECT_GT(cases, 10u);
  EXPECT_EQ(git_time_limit_from(nullptr).count(), 60000);  // unset
}

}  // namespace holvek::parser
