// The GDScript walker through the dispatcher: class_name, inner classes,
// extends, functions and tests, calls and their same-file rewrite.
#include <gtest/gtest.h>

#include "parsed_lines.h"

namespace holvek::parser {
namespace {

using walker_lines::parsed_edges;
using walker_lines::parsed_lines;

// Covers the whole path from source to lines: nodes first, then edges in source order, with the
// TESTED_BY edges at the end.
TEST(GdscriptWalker, ScriptClassesFunctionsAndCalls) {
  auto lines = parsed_lines("game/player.gd",
                            "extends CharacterBody2D\n"
                            "class_name Player\n"
                            "signal hit(damage)\n"
                            "func jump():\n"
                            "\tvelocity.y = -1\n"
                            "\tplay_sound()\n"
                            "\t$Anim.play(\"jump\")\n"
                            "\thit.emit(3)\n"
                            "func play_sound() -> void:\n"
                            "\tprint(\"boom\")\n"
                            "func get_speed() -> float:\n"
                            "\treturn 1.0\n"
                            "class Inventory:\n"
                            "\tfunc add(item):\n"
                            "\t\titems.append(item)\n"
                            "\t\t_check()\n"
                            "\tfunc _check():\n"
                            "\t\tpass\n"
                            "func test_jump():\n"
                            "\tjump()\n"
                            "\tadd(1)\n");
  // A std::string and not a literal, because the concatenations below need one operand of class
  // type.
  const std::string f = "game/player.gd";
  std::vector<std::string> want = {
      R"(Class Player {"type_role":"class"} @2-2)",
      "Function jump () @4-8",
      "Function play_sound () -> void @9-10",
      "Function get_speed () -> float @11-12",
      R"(Class Inventory {"type_role":"class"} @13-18)",
      "Function add in Inventory (item) @14-16",
      "Function _check in Inventory () @17-18",
      "Test test_jump () @19-21",
      "IMPORTS_FROM " + f + " -> CharacterBody2D @1",
      "CONTAINS " + f + " -> " + f + "::Player @2",
      "CONTAINS " + f + " -> " + f + "::jump @4",
      "CALLS " + f + "::jump -> " + f + "::play_sound @6",
      "CALLS " + f + "::jump -> play @7",
      "CALLS " + f + "::jump -> emit @8",
      "CONTAINS " + f + " -> " + f + "::play_sound @9",
      "CALLS " + f + "::play_sound -> print @10",
      "CONTAINS " + f + " -> " + f + "::get_speed @11",
      "CONTAINS " + f + " -> " + f + "::Inventory @13",
      "CONTAINS " + f + "::Inventory -> " + f + "::Inventory.add @14",
      "CALLS " + f + "::Inventory.add -> append @15",
      "CALLS " + f + "::Inventory.add -> " + f + "::Inventory._check @16",
      "CONTAINS " + f + "::Inventory -> " + f + "::Inventory._check @17",
      "CONTAINS " + f + " -> " + f + "::test_jump @19",
      "CALLS " + f + "::test_jump -> " + f + "::jump @20",
      "CALLS " + f + "::test_jump -> " + f + "::Inventory.add @21",
      "TESTED_BY " + f + "::jump -> " + f + "::test_jump @20",
      "TESTED_BY " + f + "::Inventory.add -> " + f + "::test_jump @21",
  };
  EXPECT_EQ(lines, want);
}

// Only the import edges are compared, so a row with an empty list says that its extends form gives
// no IMPORTS_FROM, not that the file has no edges.
TEST(GdscriptWalker, ExtendsForms) {
  struct Case {
    const char* source;
    std::vector<std::string> want;
  };
  // extends counts on the class_name line as well as alone. A dotted base gives its first part,
  // Node.Child becoming Node, while a quoted path and the extends of an inner class give nothing.
  const Case cases[] = {
      {"class_name Enemy extends Node2D\n", {"IMPORTS_FROM e.gd -> Node2D @1"}},
      {"extends \"res://base.gd\"\n", {}},
      {"extends Node.Child\n", {"IMPORTS_FROM e.gd -> Node @1"}},
      {"class Inner extends Node:\n\tpass\n", {}},
  };
  // The source is printed on failure, since the rows share one path and would otherwise look
  // alike.
  for (const Case& c : cases) EXPECT_EQ(parsed_edges("e.gd", c.source, EdgeKind::ImportsFrom), c.want) << c.source;
}

TEST(GdscriptWalker, DeepNestingAndJunk) {
  const int depth = 100000;
  std::string src = "func f():\n\tvar x = " + std::string(depth, '(') + "g()" + std::string(depth, ')') + "\n";
  EXPECT_EQ(parsed_edges("d.gd", src, EdgeKind::Calls), (std::vector<std::string>{"CALLS d.gd::f -> g @2"}));
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, "tests/x.gd", "");
  // Even an empty script has its file node. The ASSERT guards the index below, and the test flag
  // can come only from the path, as there is no content.
  ASSERT_EQ(r.nodes.size(), 1u);
  EXPECT_TRUE(r.nodes[0].is_test);
}

}  // namespace
}  // namespace holvek::parser
