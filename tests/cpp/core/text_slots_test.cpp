// TextSlots numbers texts in the order they are first added and finds them
// again, across the table's growth; NameSet and NameCounts keep copies of
// their own.
#include "core/text_slots.h"

#include "core/name_counts.h"
#include "core/name_set.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace holvek {
namespace {

// Drives the three name tables through their public calls and compares the numbers, flags and
// counts they return. TextSlots is tested on plain adds, on growth, and on the group that can
// accompany a text; its texts must outlive it, so the tests keep them in named strings or a deque.
// NameSet and NameCounts are fed strings that die at once, which works only because they hold
// copies.
TEST(TextSlots, NumbersInFirstAddOrder) {
  using namespace std::string_literals;
  TextSlots slots;
  // The s suffix keeps all three characters; passed as C strings, both would end at the NUL and be
  // the same text "a".
  const std::string nul_a = "a\0x"s, nul_b = "a\0y"s;
  EXPECT_EQ(slots.add("alpha"), 0u);
  EXPECT_EQ(slots.add("beta"), 1u);
  EXPECT_EQ(slots.add("alpha"), 0u);
  // The repeated "alpha" used up no number, so the empty text, a text like the others, gets 2.
  EXPECT_EQ(slots.add(""), 2u);
  EXPECT_EQ(slots.add(nul_a), 3u);
  EXPECT_EQ(slots.add(nul_b), 4u);
  EXPECT_EQ(slots.size(), 5u);
  EXPECT_EQ(slots.find("beta"), 1u);
  EXPECT_EQ(slots.find(""), 2u);
  EXPECT_EQ(slots.find(nul_b), 4u);
  // "a" is what both NUL texts have before the NUL; a comparison that stopped there would find
  // one.
  EXPECT_EQ(slots.find("a"), std::nullopt);
  EXPECT_EQ(slots.find("gamma"), std::nullopt);
  EXPECT_EQ(slots.text(3), nul_a);
}

TEST(TextSlots, EveryTextIsFoundAfterGrowth) {
  // A vector would move its strings when it grows, and the characters of short ones can lie inside
  // the string object, leaving earlier views dangling.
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

TEST(TextSlots, KeepsGroupsApartAndGrowsPastTheRoomAskedFor) {
  TextSlots first(1);
  EXPECT_EQ(first.insert("A", 1), std::make_pair(size_t{0}, true));
  EXPECT_EQ(first.find("A", 1), 0u);
  // The same text under another group counts as absent.
  EXPECT_EQ(first.find("A"), std::nullopt);

  TextSlots slots(1);
  EXPECT_EQ(slots.insert("run"), std::make_pair(size_t{0}, true));
  EXPECT_EQ(slots.insert("run", 1), std::make_pair(size_t{1}, true));
  EXPECT_EQ(slots.insert("run"), std::make_pair(size_t{0}, false));
  EXPECT_EQ(slots.find("run", 1), 1u);
  EXPECT_EQ(slots.find("run", 2), std::nullopt);
  std::deque<std::string> names;
  for (uint32_t i = 0; i < 5000; ++i) {
    names.push_back("C" + std::to_string(i));
    // "run" already holds slots 0 and 1, one for each of its groups, so C0 gets 2 and C4999 gets
    // 5001.
    EXPECT_EQ(slots.insert(names.back(), i % 3), std::make_pair(size_t{i} + 2, true));
  }
  for (uint32_t i = 0; i < 5000; ++i) {
    EXPECT_EQ(slots.find(names[i], i % 3), size_t{i} + 2);
    // Asks in the next group: C4 was stored in group 1 and is looked for in 2.
    EXPECT_EQ(slots.find(names[i], i % 3 + 1), std::nullopt);
  }
  EXPECT_EQ(slots.find("run"), 0u);
}

TEST(NameSet, OwnsItsNamesAndListsThemInFirstAddOrder) {
  NameSet names;
  for (int i = 0; i < 1000; ++i) {
    std::string name = "n" + std::to_string(999 - i);  // dies at the end of the step
    ASSERT_TRUE(names.insert(name));
    ASSERT_FALSE(names.insert(name));
  }
  EXPECT_EQ(names.size(), 1000u);
  EXPECT_TRUE(names.contains("n0"));
  EXPECT_FALSE(names.contains("n1000"));
  // Names went in from n999 down to n0; a sorted set would begin with n0.
  EXPECT_EQ(*names.begin(), "n999");
  NameSet copy = names;
  NameSet other{"x"};
  other.swap(copy);
  EXPECT_TRUE(other.contains("n500"));
  EXPECT_TRUE(copy.contains("x"));
  EXPECT_FALSE(copy.contains("n500"));
  EXPECT_EQ(std::vector<std::string>(copy.begin(), copy.end()), std::vector<std::string>{"x"});
}

TEST(NameCounts, CountsEachNameAndSumsThem) {
  NameCounts counts(1);
  // Each of f0 to f99 comes up five times: f7 at 7, 107, 207, 307 and 407.
  for (int i = 0; i < 500; ++i) counts.add("f" + std::to_string(i % 100));
  counts.add("g");
  EXPECT_EQ(counts.count("f7"), 5u);
  EXPECT_EQ(counts.count("g"), 1u);
  EXPECT_EQ(counts.count("h"), 0u);
  // Asked after count("h"), so it also shows that counting an unknown name does not add it.
  EXPECT_FALSE(counts.contains("h"));
  EXPECT_EQ(counts.total(), 501u);
}

}  // namespace
}  // namespace holvek
