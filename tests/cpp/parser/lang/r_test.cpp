// The R walker through the dispatcher: assigned functions and tests,
// class-defining calls and their methods, imports, calls and bridges, and
// the argument reader.
#include "parser/lang/r.h"

#include <gtest/gtest.h>

#include "parsed_lines.h"
#include "parser/tree_util.h"

// Checks the R walker by feeding it small scripts and comparing readable lines with lists written
// out by hand. The parsed_lines and parsed_edges helpers take a path and source text and give back
// one string per node or edge, so a case fails on order and line numbers as well as on names. The
// argument reader is tested beneath that level: the grammar declared here is set on a bare parser
// and the call node is picked out of the tree. The last case uses very deep and empty input, where
// the concern is that parsing finishes with a usable result.
extern "C" const TSLanguage* tree_sitter_r(void);

namespace holvek::parser {
namespace {

using walker_lines::parsed_edges;
using walker_lines::parsed_lines;

// Each string literal in the fixture is one source line, so the number after @ in an expected
// entry is the literal's position: system(cmd) is the fourteenth literal and shows up as @14.
// Inserting a line in the middle shifts every expected number after it.
TEST(RWalker, DefinitionsImportsCallsAndBridges) {
  const std::string f = "R/model.R";
  auto lines = parsed_lines(f,
                            "library(dplyr)\n"
                            "require(\"jsonlite\")\n"
                            "source('utils.R')\n"
                            "library(pkg, character.only = TRUE)\n"
                            "add <- function(x, y) x + y\n"
                            "mul = function(x, y = 2) {\n"
                            "  utils::head(x)\n"
                            "  add(x, y)\n"
                            "}\n"
                            "function(x) x -> sub\n"
                            "test_add <- function() stopifnot(add(1, 2) == 3)\n"
                            "run <- function(cmd) {\n"
                            "  system(\"ls -l\")\n"
                            "  system(cmd)\n"
                            "  system(\"\")\n"
                            "  .Call(\"C_fit\", x)\n"
                            "  inner <- function() helper()\n"
                            "  obj$method(x)\n"
                            "}\n"
                            "Account <- setRefClass(\"Account\",\n"
                            "  fields = list(balance = \"numeric\"),\n"
                            "  methods = list(\n"
                            "    deposit = function(x) { balance <<- balance + x },\n"
                            "    show = function() print(balance)\n"
                            "  ))\n"
                            "setGeneric(\"area\", function(shape) standardGeneric(\"area\"))\n"
                            "Person <- setClass(representation(name = \"character\"))\n");
  std::vector<std::string> want = {
      "Function add (x, y) @5-5",
      "Function mul (x, y = 2) @6-9",
      "Test test_add () @11-11",
      "Function run (cmd) @12-19",
      "Function inner () @17-17",
      "Class Account @20-25",
      "Function deposit in Account (x) @23-23",
      "Function show in Account () @24-24",
      "Class area @26-26",
      "Class Person @27-27",
      "IMPORTS_FROM " + f + " -> dplyr @1",
      "IMPORTS_FROM " + f + " -> jsonlite @2",
      "IMPORTS_FROM " + f + " -> utils.R @3",
      "IMPORTS_FROM " + f + " -> pkg @4",
      "CONTAINS " + f + " -> " + f + "::add @5",
      "CONTAINS " + f + " -> " + f + "::mul @6",
      "CALLS " + f + "::mul -> utils::head @7",
      "CALLS " + f + "::mul -> " + f + "::add @8",
      "CONTAINS " + f + " -> " + f + "::test_add @11",
      "CALLS " + f + "::test_add -> stopifnot @11",
      "CALLS " + f + "::test_add -> " + f + "::add @11",
      "CONTAINS " + f + " -> " + f + "::run @12",
      "CALLS " + f + "::run -> system @13",
      "CROSS_ARTIFACT " + f + "::run -> ls -l @13 invokes_binary subprocess HIGH system r",
      "CALLS " + f + "::run -> system @14",
      "CROSS_ARTIFACT " + f + "::run -> <dynamic:system@" + f + ":14> @14 invokes_binary subprocess LOW system r",
      "CALLS " + f + "::run -> system @15",
      "CROSS_ARTIFACT " + f + "::run -> <dynamic:system@" + f + ":15> @15 invokes_binary subprocess LOW system r",
      "CALLS " + f + "::run -> .Call @16",
      "CROSS_ARTIFACT " + f + "::run -> C_fit @16 loads_native_module ffi HIGH .Call r",
      "CONTAINS " + f + " -> " + f + "::inner @17",
      "CALLS " + f + "::inner -> helper @17",
      "CONTAINS " + f + " -> " + f + "::Account @20",
      "CONTAINS " + f + "::Account -> " + f + "::Account.deposit @23",
      "CONTAINS " + f + "::Account -> " + f + "::Account.show @24",
      "CALLS " + f + "::Account.show -> print @24",
      "CONTAINS " + f + " -> " + f + "::area @26",
      "CONTAINS " + f + " -> " + f + "::Person @27",
      "TESTED_BY stopifnot -> " + f + "::test_add @11",
      "TESTED_BY " + f + "::add -> " + f + "::test_add @11",
  };
  // The whole vectors are compared, so an extra, missing or reordered entry fails just as a wrong
  // one does.
  EXPECT_EQ(lines, want);
}

TEST(RWalker, CallArguments) {
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), tree_sitter_r());
  std::string source = "f(x = 1, 1, \"s\" = 2, y, z = )\n";
  TreePtr tree = parse_source(parser.get(), source);
  auto call = find_descendant_of_kind(ts_tree_root_node(tree.get()), "call");
  // This has to be an ASSERT, because the loop below dereferences call.
  ASSERT_TRUE(call);
  std::vector<std::string> got;
  for (const RCallArgument& a : r_call_arguments(*call, source))
    got.push_back(a.name.value_or("-") + "=" + node_text(a.value, source));
  // An argument without a name prints as "-". Two cases are easy to break: "s" = 2 comes back
  // unnamed with the string itself as its value, and z = with nothing after it comes back with its
  // own name as the value, hence z=z.
  EXPECT_EQ(got, (std::vector<std::string>{"x=1", "-=1", "-=\"s\"", "-=y", "z=z"}));
}

TEST(RWalker, DeepNestingAndJunk) {
  // A 100,000-deep chain of binary operators. (The grammar's scanner gives
  // up on parentheses nested that deep; the file then keeps its File node.)
  std::string chain = "f <- function() ";
  // The operators nest one level per repetition, so a walk that recursed per level would need
  // 100,000 frames to reach g().
  for (int i = 0; i < 100000; ++i) chain += "x + ";
  chain += "g()\n";
  EXPECT_EQ(parsed_edges("d.r", chain, EdgeKind::Calls), (std::vector<std::string>{"CALLS d.r::f -> g @1"}));
  ParserCache cache;
  std::string parens = "f <- function() " + std::string(100000, '(') + "g()" + std::string(100000, ')') + "\n";
  // Just the presence of a node is checked, since the grammar may give up on this input and no
  // edge can be relied on.
  EXPECT_FALSE(parse_file(cache, std::nullopt, "p.r", parens).nodes.empty());
  ParseResult r = parse_file(cache, std::nullopt, "bad.r", "");
  // Empty source still yields one node, and no edges hang from it.
  EXPECT_EQ(r.nodes.size(), 1u);
  EXPECT_TRUE(r.edges.empty());
}

}  // namespace
}  // namespace holvek::parser
