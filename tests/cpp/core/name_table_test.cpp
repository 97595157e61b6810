// NameTable finds values by owner and name, and TextMemo answers by key
// texts built in its one reused buffer: both must keep copies of the texts
// they are given, across their tables' growth and their stores' blocks.
#include "core/name_table.h"

#include "core/text_memo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace holvek {
namespace {

// A key as the type index writes one: a number's bytes, then a name.
std::string_view binary_key(std::string& buffer, int32_t number, std::string_view name) {
  buffer.assign(reinterpret_cast<const char*>(&number), sizeof number);
  buffer.append(name);
  return buffer;
}

TEST(NameTable, KeepsOwnersApartAndCopiesNames) {
  NameTable<std::vector<int>> table;
  std::string name;  // reused for every name: the table must copy it
  for (uint32_t i = 0; i < 20000; ++i) {
    name = "member_" + std::to_string(i / 4);
    auto [value, added] = table.try_emplace(i % 4, name, {});
    ASSERT_TRUE(added);
    value->push_back(static_cast<int>(i));
  }
  name = "overwritten";
  for (uint32_t i = 0; i < 20000; ++i) {
    const std::vector<int>* value = table.find(i % 4, "member_" + std::to_string(i / 4));
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(*value, std::vector<int>{static_cast<int>(i)});
  }
  EXPECT_EQ(table.find(4, "member_0"), nullptr);
  // A name already there keeps its value and is not added again.
  auto [again, added] = table.try_emplace(1, "member_0", {7});
  EXPECT_FALSE(added);
  EXPECT_EQ(*again, std::vector<int>{1});
  // The empty name is a name like any other.
  EXPECT_TRUE(table.try_emplace(0, "", {9}).second);
  EXPECT_EQ(*table.find(0, ""), std::vector<int>{9});
  EXPECT_EQ(table.find(1, ""), nullptr);
  EXPECT_EQ(table.size(), 20001u);
}

TEST(NameTable, VisitsEveryEntryWithItsOwnerInTheOrderAdded) {
  // Owner 0 first: the table notes owners only from the first other one.
  NameTable<int> table;
  const std::vector<std::tuple<uint32_t, std::string, int>> added = {
      {0, "a", 1}, {0, "b", 2}, {3, "a", 3}, {0, "c", 4}, {2, "b", 5}};
  for (const auto& [owner, name, value] : added) table.try_emplace(owner, name, value);
  table.try_emplace(3, "a", 9);  // already there: not visited twice
  std::vector<std::tuple<uint32_t, std::string, int>> seen;
  table.for_each([&](uint32_t owner, std::string_view name, int value) { seen.emplace_back(owner, name, value); });
  EXPECT_EQ(seen, added);
}

TEST(TextMemo, AnswersKeysBuiltInItsBufferAndKeepsTheFirstAnswer) {
  TextMemo<int> memo;
  // Numbers whose bytes hold zeros, and names long enough to spill past a
  // short string and fill several blocks of kept keys.
  const std::string long_name(300, 'n');
  for (int32_t i = 0; i < 30000; ++i) {
    ASSERT_EQ(memo.find(binary_key(memo.key(), i, long_name)), std::nullopt);
    memo.add(binary_key(memo.key(), i, long_name), i);
  }
  for (int32_t i = 0; i < 30000; ++i) {
    EXPECT_EQ(memo.find(binary_key(memo.key(), i, long_name)), i);
    EXPECT_EQ(memo.find(binary_key(memo.key(), i, "n")), std::nullopt);
  }
  memo.add(binary_key(memo.key(), 5, long_name), -1);
  EXPECT_EQ(memo.find(binary_key(memo.key(), 5, long_name)), 5);
  EXPECT_EQ(memo.size(), 30000u);
}

}  // namespace
}  // namespace holvek
