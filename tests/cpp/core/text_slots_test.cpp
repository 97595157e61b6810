// TextSlots numbers texts in the order they are first added and finds them
// again, across the table's growth.
#include "core/text_slots.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace holvek {
namespace {

TEST(TextSlots, NumbersInFirstAddOrder) {
  using namespace std::string_literals;
  TextSlots slots;
  const std::string nul_a = "a\0x"s, nul_b = "a\0y"s;
  EXPECT_EQ(slots.add("alpha"), 0u);
  EXPECT_EQ(slots.add("beta"), 1u);
  EXPECT_EQ(slots.add("alpha"), 0u);
  EXPECT_EQ(slots.add(""), 2u);
  EXPECT_EQ(slots.add(nul_a), 3u);
  EXPECT_EQ(slots.add(nul_b), 4u);
  EXPECT_EQ(slots.size(), 5u);
  EXPECT_EQ(slots.find("beta"), 1u);
  EXPECT_EQ(slots.find(""), 2u);
  EXPECT_EQ(slots.find(nul_b), 4u);
  EXPECT_EQ(slots.find("a"), std::nullopt);
  EXPECT_EQ(slots.find("gamma"), std::nullopt);
  EXPECT_EQ(slots.text(3), nul_a);
}

TEST(TextSlots, EveryTextIsFoundAfterGrowth) {
  std::deque<std::string> texts;  // stable addresses for the views
  TextSlots slots;
  for (int i = 0; i < 20000; ++i) {
    texts.push_back("name_" + std::to_string(i));
    ASSERT_EQ(slots.add(texts.back()), static_cast<size_t>(i));
  }
  for (int i = 0; i < 20000; ++i) {
    EXPECT_EQ(slots.find("name_" + std::to_string(i)), static_cast<size_t>(i));
    EXPECT_EQ(slots.find("other_" + std::to_string(i)), std::nullopt);
  }
  EXPECT_EQ(slots.size(), 20000u);
}

}  // namespace
}  // namespace holvek
