// Named top-level members read from a JSON text without a tree: every
// verdict must be the one a parsed tree gives.
#include "core/json_members.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace holvek {
namespace {

constexpr std::string_view kKeys[] = {"name", "kind"};

// What read_json_members says of a text, as one line.
std::string members_outcome(std::string_view text) {
  JsonMember found[2];
  auto shape = read_json_members(text, kKeys, found);
  if (!shape) return "error";
  if (*shape == JsonMembersShape::NotObject) return "not an object";
  if (*shape == JsonMembersShape::EmptyObject) return "empty";
  std::string out;
  for (const JsonMember& m : found) {
    if (m.kind == JsonMember::Kind::Absent) out += "absent;";
    if (m.kind == JsonMember::Kind::Other) out += "other;";
    if (m.kind == JsonMember::Kind::String) out += "'" + m.text + "';";
  }
  return out;
}

// The same line, from the tree parse_json builds.
std::string tree_outcome(std::string_view text) {
  auto v = parse_json(text);
  if (!v) return "error";
  if (!v->is_object()) return "not an object";
  if (v->empty()) return "empty";
  std::string out;
  for (std::string_view key : kKeys) {
    auto it = v->find(std::string(key));
    if (it == v->end())
      out += "absent;";
    else if (it->is_string())
      out += "'" + it->get<std::string>() + "';";
    else
      out += "other;";
  }
  return out;
}

TEST(JsonMembers, AgreesWithTheTree) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"name":"a","kind":"b","x":1})", "'a';'b';"},
      {R"({"x":[1,{"name":"inner"}],"y":{"kind":"inner"}})", "absent;absent;"},
      {R"({"name":"a","name":5})", "other;absent;"},  // a repeated key keeps the later value
      {R"({"name":5,"name":"a"})", "'a';absent;"},
      {R"({"n\u0061me":"esc\"aped","kind":null})", "'esc\"aped';other;"},
      {" {\n \"kind\" : \"k\" } \n", "absent;'k';"},
      {"{}", "empty"},
      {" { } ", "empty"},
      {"[1,2]", "not an object"},
      {"\"name\"", "not an object"},
      {"null", "not an object"},
      {"", "error"},
      {"   ", "error"},
      {"{", "error"},
      {R"({"name":"a"} x)", "error"},
      {R"({"name":"a",})", "error"},
      {R"({"name":"a"}{})", "error"},
      {R"([1,2)", "error"},
      {R"({"name":tru})", "error"},
      {R"({"kind":"\ud800"})", "error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(members_outcome(c.text), c.want) << c.text;
    EXPECT_EQ(tree_outcome(c.text), c.want) << c.text;
  }
}

// A number member reads as the tree's number: integer() where the tree
// holds an integer, number() for any number, both nothing for other values.
TEST(JsonMembers, NumbersAsInTheTree) {
  constexpr std::string_view keys[] = {"v"};
  const char* values[] = {"0",     "-0",       "7",          "-12",        "9223372036854775807", "9223372036854775808",
                          "18446744073709551615", "18446744073709551616", "-9223372036854775809", "0.5",
                          "-2.5e3", "1E2",      "1e-400",     "-1e-400",    "true",  "null",  "\"3\"",  "[1]",
                          "{\"a\":1}"};
  for (const char* value : values) {
    const std::string text = std::string(R"({"v":)") + value + "}";
    JsonMember found[1];
    ASSERT_TRUE(read_json_members(text, keys, found)) << text;
    auto tree = parse_json(text);
    ASSERT_TRUE(tree) << text;
    const JsonValue& v = (*tree)["v"];
    std::optional<int64_t> want_integer;
    if (v.is_number_integer()) want_integer = v.get<int64_t>();
    std::optional<double> want_number;
    if (v.is_number()) want_number = v.get<double>();
    EXPECT_EQ(found[0].integer(), want_integer) << text;
    ASSERT_EQ(found[0].number().has_value(), want_number.has_value()) << text;
    if (want_number) {
      EXPECT_EQ(*found[0].number(), *want_number) << text;
      EXPECT_EQ(std::signbit(*found[0].number()), std::signbit(*want_number)) << text;
    }
  }
}

// Containers nested past the reader's limit are refused inside an object
// as by the tree, also in a member nobody asked for.
TEST(JsonMembers, NestingLimitAsInTheTree) {
  for (int depth : {kJsonMaxDepth - 2, kJsonMaxDepth - 1, kJsonMaxDepth}) {
    std::string text = R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"name":"n"})";
    EXPECT_EQ(members_outcome(text), tree_outcome(text)) << depth;
  }
}

// A member's text from one read does not leak into the next.
TEST(JsonMembers, FoundIsResetOnEachRead) {
  JsonMember found[2];
  ASSERT_TRUE(read_json_members(R"({"name":"first","kind":"k"})", kKeys, found));
  auto shape = read_json_members(R"({"other":1})", kKeys, found);
  ASSERT_TRUE(shape);
  EXPECT_EQ(*shape, JsonMembersShape::Object);
  EXPECT_EQ(found[0].kind, JsonMember::Kind::Absent);
  EXPECT_EQ(found[1].kind, JsonMember::Kind::Absent);
}

}  // namespace
}  // namespace holvek
