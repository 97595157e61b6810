// The flat name table: numbering, groups kept apart, and growth past the
// room asked for keeping every number and view.
#include "parser/name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace holvek::parser {
namespace {

TEST(NameTable, NumbersKeysInOrderAndKeepsGroupsApart) {
  NameTable table(2);
  EXPECT_EQ(table.insert(0, "run"), std::make_pair(0u, true));
  EXPECT_EQ(table.insert(1, "run"), std::make_pair(1u, true));
  EXPECT_EQ(table.insert(0, "run"), std::make_pair(0u, false));
  EXPECT_EQ(table.insert(0, ""), std::make_pair(2u, true));
  EXPECT_EQ(table.find(1, "run"), 1u);
  EXPECT_EQ(table.find(2, "run"), std::nullopt);
  EXPECT_EQ(table.find(0, "ru"), std::nullopt);
  EXPECT_EQ(table.size(), 3u);
}

TEST(NameTable, GrowsPastTheRoomAskedFor) {
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back("C" + std::to_string(i));
  NameTable table(1);
  for (uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(table.insert(i % 3, names[i]), std::make_pair(i, true));
  }
  for (uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(table.find(i % 3, names[i]), i);
    EXPECT_EQ(table.find(i % 3 + 1, names[i]), std::nullopt);
  }
}

}  // namespace
}  // namespace holvek::parser
