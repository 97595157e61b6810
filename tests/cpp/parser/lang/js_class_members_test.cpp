// JsClassMembers: a file's classes with the members that get a node, and
// what a class name two classes share still tells.
#include "parser/lang/javascript/js_class_members.h"

#include <gtest/gtest.h>

#include <string>

namespace holvek::parser {
namespace {

TEST(JsClassMembers, MembersBelongToTheirClassAndASharedNameKeepsNone) {
  JsClassMembers table(1);
  EXPECT_TRUE(table.add("A", {"run"}));
  EXPECT_TRUE(table.add("B", {"run", "stop"}));
  EXPECT_TRUE(table.add("Empty", {}));
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(table.add("C" + std::to_string(i), {"m" + std::to_string(i)}));
  EXPECT_TRUE(table.has_member("A", "run"));
  EXPECT_FALSE(table.has_member("A", "stop"));
  EXPECT_TRUE(table.has_member("B", "stop"));
  EXPECT_TRUE(table.contains("Empty"));
  EXPECT_FALSE(table.has_member("Empty", "run"));
  EXPECT_FALSE(table.contains("D"));
  EXPECT_FALSE(table.has_member("D", "run"));
  EXPECT_TRUE(table.has_member("C2999", "m2999"));
  EXPECT_FALSE(table.has_member("C2999", "m2998"));

  // A second class A (and a third): still a class of the file, but either
  // may be meant, so none of the members is known to be its.
  EXPECT_FALSE(table.add("A", {"go"}));
  EXPECT_FALSE(table.add("A", {"run"}));
  EXPECT_TRUE(table.contains("A"));
  EXPECT_FALSE(table.has_member("A", "run"));
  EXPECT_FALSE(table.has_member("A", "go"));
  EXPECT_TRUE(table.has_member("B", "run"));
}

}  // namespace
}  // namespace holvek::parser
