// The Elixir walker through the dispatcher: modules, definitions, imports,
// calls and the resolution of their targets.
#include <gtest/gtest.h>

#include "script_test_util.h"

namespace holvek::parser {
namespace {

using script_testing::parse_rendered;

// The edges end in @line, and their order follows the source. The rendered node list leaves out
// the file node, which is still result.nodes[0].
TEST(ElixirWalker, ModulesDefinitionsImportsAndCalls) {
  auto r = parse_rendered("lib/user.ex",
                          "defmodule MyApp.User do\n"
                          "  alias MyApp.Accounts.User\n"
                          "  import Ecto.Query\n"
                          "  use GenServer\n"
                          "  require Logger\n"
                          "  def create(attrs) do\n"
                          "    Enum.map(attrs, &f/1)\n"
                          "    slugify(attrs)\n"
                          "    MyApp.User.name()\n"
                          "  end\n"
                          "  defp valid?(x) when x > 0 do\n"
                          "    check(x)\n"
                          "  end\n"
                          "  def name, do: helper()\n"
                          "  defmodule Inner do\n"
                          "    def slugify(s), do: s\n"
                          "  end\n"
                          "  def slugify(s), do: String.downcase(s)\n"
                          "end\n");
  // The nested module is a class named plain Inner, without its parent's prefix, and the file
  // contains it. Both slugify functions are kept, told apart by their module.
  std::vector<std::string> nodes = {"Class MyApp.User", "Function create in MyApp.User (attrs)",
                                    "Function name in MyApp.User", "Class Inner", "Function slugify in Inner (s)",
                                    "Function slugify in MyApp.User (s)"};
  EXPECT_EQ(r.nodes, nodes);
  std::vector<std::string> edges = {
      "CONTAINS lib/user.ex -> lib/user.ex::MyApp.User @1",
      "IMPORTS_FROM lib/user.ex -> MyApp.Accounts.User @2",
      "IMPORTS_FROM lib/user.ex -> Ecto.Query @3",
      "IMPORTS_FROM lib/user.ex -> GenServer @4",
      "IMPORTS_FROM lib/user.ex -> Logger @5",
      "CONTAINS lib/user.ex::MyApp.User -> lib/user.ex::MyApp.User.create @6",
      "CALLS lib/user.ex::MyApp.User.create -> map @7",
      // The calling module's own slugify, not the first one of the file.
      "CALLS lib/user.ex::MyApp.User.create -> lib/user.ex::MyApp.User.slugify @8",
      "CALLS lib/user.ex::MyApp.User.create -> lib/user.ex::MyApp.User.name @9",
      "CALLS lib/user.ex -> valid? @11",
      "CALLS lib/user.ex -> check @12",
      "CONTAINS lib/user.ex::MyApp.User -> lib/user.ex::MyApp.User.name @14",
      "CONTAINS lib/user.ex -> lib/user.ex::Inner @15",
      "CONTAINS lib/user.ex::Inner -> lib/user.ex::Inner.slugify @16",
      "CONTAINS lib/user.ex::MyApp.User -> lib/user.ex::MyApp.User.slugify @18",
  };
  EXPECT_EQ(r.edges, edges);
  // The file node lists the modules in source order, the nested one included, under the same names
  // as their class nodes.
  EXPECT_EQ(r.result.nodes[0].extra["namespaces"], JsonValue({"MyApp.User", "Inner"}));
}

// Two kinds of test meet here: the ExUnit test block and a function whose name starts with test_.
// Only the second becomes a node.
TEST(ElixirWalker, ExUnitTestsAndTestFunctions) {
  auto r = parse_rendered("test/user_test.exs",
                          "defmodule UserTest do\n"
                          "  use ExUnit.Case\n"
                          "  test \"creates\" do\n"
                          "    assert build(1)\n"
                          "  end\n"
                          "  def test_helper(x), do: x\n"
                          "  def build(x) do\n"
                          "    test_helper(x)\n"
                          "  end\n"
                          "end\n");
  // test_helper gets the kind Test while build, in the same module and file, stays a Function, so
  // the kind follows the name and not just the path.
  std::vector<std::string> nodes = {"Class UserTest", "Test test_helper in UserTest (x)",
                                    "Function build in UserTest (x)"};
  EXPECT_EQ(r.nodes, nodes);
  std::vector<std::string> edges = {
      "CONTAINS test/user_test.exs -> test/user_test.exs::UserTest @1",
      "IMPORTS_FROM test/user_test.exs -> ExUnit.Case @2",
      "CALLS test/user_test.exs -> test @3",
      "CALLS test/user_test.exs -> assert @4",
      "CALLS test/user_test.exs -> test/user_test.exs::UserTest.build @4",
      "CONTAINS test/user_test.exs::UserTest -> test/user_test.exs::UserTest.test_helper @6",
      "CONTAINS test/user_test.exs::UserTest -> test/user_test.exs::UserTest.build @7",
      "CALLS test/user_test.exs::UserTest.build -> test/user_test.exs::UserTest.test_helper @8",
  };
  EXPECT_EQ(r.edges, edges);
}

TEST(ElixirWalker, EmptyAndDeepFiles) {
  auto empty = parse_rendered("e.ex", "");
  // An empty source still yields the file node, so callers can count on nodes[0].
  EXPECT_EQ(empty.result.nodes.size(), 1u);
  // The calls are nested 100000 deep, which recursion per level would not survive. The check asks
  // for at least one edge and leaves the number open.
  auto deep = parse_rendered("d.ex", script_testing::nested("f(", "1", ")", 100000) + "\n");
  EXPECT_FALSE(deep.edges.empty());
}

}  // namespace
}  // namespace holvek::parser
