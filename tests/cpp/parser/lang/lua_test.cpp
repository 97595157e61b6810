// The Lua and Luau extractor through the dispatcher: functions with and
// without tables, requires, calls and their same-file targets, bridges,
// Luau types and tests.
#include <gtest/gtest.h>

#include "script_test_util.h"

namespace holvek::parser {
namespace {

using script_testing::parse_rendered;

TEST(LuaExtractor, DefinitionsAndContainment) {
  // a.b.c has two tables before its name and M.f is assigned to a field, and neither gets a node
  // below, while the function assigned to the local helper does.
  auto r = parse_rendered("m.lua",
                          "local M = {}\n"
                          "function M.new(a, b)\n"
                          "  local function step() end\n"
                          "  return step()\n"
                          "end\n"
                          "function obj:save() end\n"
                          "local helper = function(x) return x end\n"
                          "function a.b.c() end\n"
                          "M.f = function() helper(1) end\n"
                          "function run() M.new(1, 2); step() end\n");
  // step is local to M.new but is kept under M, the table of the function around it, so its
  // qualified name is m.lua::M.step with no trace of new. obj is never defined in the fixture and
  // still serves as a container.
  std::vector<std::string> nodes = {"Function new in M (a, b)", "Function step in M ()", "Function save in obj ()",
                                    "Function helper (x)", "Function run ()"};
  EXPECT_EQ(r.nodes, nodes);
  // M.f has no node, so the helper(1) call in its body has the file as caller, at @9. Bare names
  // resolve across the file without regard to Lua's scopes: step() in run, at @10, reaches M.step
  // although that function is local to M.new.
  std::vector<std::string> edges = {
      "CONTAINS m.lua::M -> m.lua::M.new @2",
      "CONTAINS m.lua::M -> m.lua::M.step @3",
      "CALLS m.lua::M.new -> m.lua::M.step @4 {\"call_form\":\"bare\"}",
      "CONTAINS m.lua::obj -> m.lua::obj.save @6",
      "CONTAINS m.lua -> m.lua::helper @7",
      "CALLS m.lua -> m.lua::helper @9 {\"call_form\":\"bare\"}",
      "CONTAINS m.lua -> m.lua::run @10",
      "CALLS m.lua::run -> m.lua::M.new @10",
      "CALLS m.lua::run -> m.lua::M.step @10 {\"call_form\":\"bare\"}",
  };
  EXPECT_EQ(r.edges, edges);
}

TEST(LuaExtractor, RequiresAtTopLevelAndInDeclarations) {
  auto r = parse_rendered("app.lua",
                          "require(\"json\")\n"
                          "require 'socket'\n"
                          "local lfs = require(\"lfs\")\n"
                          "function load()\n"
                          "  require(\"late\")\n"
                          "  local yaml = require('yaml')\n"
                          "end\n"
                          "require(name)\n");
  // Place and argument decide the edge. A literal require is an import as a top-level statement or
  // as a local's initializer, and its source is the file even inside load (yaml, @6). As a plain
  // statement in load (late, @5), or with a variable as argument (name, @8), it stays a call to
  // require.
  std::vector<std::string> edges = {
      "IMPORTS_FROM app.lua -> json @1",   "IMPORTS_FROM app.lua -> socket @2",
      "IMPORTS_FROM app.lua -> lfs @3",    "CONTAINS app.lua -> app.lua::load @4",
      "CALLS app.lua::load -> require @5 {\"call_form\":\"bare\"}",
      "IMPORTS_FROM app.lua -> yaml @6",
      "CALLS app.lua -> require @8 {\"call_form\":\"bare\"}",
  };
  EXPECT_EQ(r.edges, edges);
}

TEST(LuaExtractor, RuntimeBridges) {
  auto r = parse_rendered("io.lua",
                          "function work(cmd, f)\n"
                          "  io.open(\"data.txt\")\n"
                          "  os.execute(cmd)\n"
                          "  f:write(x)\n"
                          "  io.lines('')\n"
                          "  package.loadlib(\"libx.so\", \"init\")\n"
                          "  local r = (get())()\n"
                          "end\n");
  std::vector<std::string> edges = {
      "CALLS io.lua::work -> open @2 {\"callee_binding\":\"builtin\"}",
      "CROSS_ARTIFACT io.lua::work -> data.txt @2 opens_file HIGH",
      "CALLS io.lua::work -> execute @3 {\"callee_binding\":\"builtin\"}",
      "CROSS_ARTIFACT io.lua::work -> <dynamic:os.execute@io.lua:3> @3 invokes_binary LOW",
      "CALLS io.lua::work -> write @4 {\"call_form\":\"builtin_member\"}",
      "CALLS io.lua::work -> lines @5 {\"callee_binding\":\"builtin\"}",
      "CROSS_ARTIFACT io.lua::work -> <dynamic:io.lines@io.lua:5> @5 reads_file LOW",
      "CALLS io.lua::work -> loadlib @6 {\"callee_binding\":\"builtin\"}",
      "CROSS_ARTIFACT io.lua::work -> libx.so @6 loads_shared_library HIGH",
      "CALLS io.lua::work -> get @7 {\"call_form\":\"bare\"}",
  };
  // Drops the containment edge of work, which the list above leaves out.
  std::vector<std::string> got(r.edges.begin() + 1, r.edges.end());
  EXPECT_EQ(got, edges);
  // Indexes the full result, not the slice: 0 is the containment, 1 the call to open, 2 its
  // bridge.
  const ParsedEdge& bridge = r.result.edges[2];
  EXPECT_EQ(bridge.extra["bridge_kind"], "file_io");
  EXPECT_EQ(bridge.extra["evidence_source"], "io.open");
  EXPECT_EQ(bridge.extra["source_language"], "lua");
  EXPECT_EQ(bridge.extra["confidence"], 0.8);
}

TEST(LuaExtractor, LuauTypesAndInterpolatedStrings) {
  auto r = parse_rendered("src/point.luau",
                          "type Point = { x: number }\n"
                          "export type Id = number\n"
                          "local function test_point(a: number): number\n"
                          "  io.open(`{dir}/x`)\n"
                          "  return helper(a)\n"
                          "end\n"
                          "function helper(a) return a end\n");
  std::vector<std::string> nodes = {R"(Class Point {"type_role":"class"})", R"(Class Id {"type_role":"class"})",
                                    "Test test_point (a: number)", "Function helper (a)"};
  EXPECT_EQ(r.nodes, nodes);
  // helper is called at @5 before its definition at @7 and still resolves, so targets are matched
  // against the whole file. The interpolated string holds a variable part, which makes its bridge
  // dynamic and LOW. TESTED_BY edges come last and run from callee to test, on the line of the
  // call.
  std::vector<std::string> edges = {
      "CONTAINS src/point.luau -> src/point.luau::Point @1",
      "CONTAINS src/point.luau -> src/point.luau::Id @2",
      "CONTAINS src/point.luau -> src/point.luau::test_point @3",
      "CALLS src/point.luau::test_point -> open @4 {\"callee_binding\":\"builtin\"}",
      "CROSS_ARTIFACT src/point.luau::test_point -> <dynamic:io.open@src/point.luau:4> @4 opens_file LOW",
      "CALLS src/point.luau::test_point -> src/point.luau::helper @5 {\"call_form\":\"bare\"}",
      "CONTAINS src/point.luau -> src/point.luau::helper @7",
      "TESTED_BY open -> src/point.luau::test_point @4",
      "TESTED_BY src/point.luau::helper -> src/point.luau::test_point @5",
  };
  EXPECT_EQ(r.edges, edges);
  EXPECT_EQ(r.result.edges[4].extra["source_language"], "luau");
  // Index 3, not 2, because the raw nodes begin with the file's own, which the rendered list
  // omits.
  EXPECT_TRUE(r.result.nodes[3].is_test);
}

TEST(LuaExtractor, EmptyAndDeepFiles) {
  auto empty = parse_rendered("e.lua", "");
  EXPECT_EQ(empty.result.nodes.size(), 1u);
  EXPECT_TRUE(empty.edges.empty());
  // A walk that recursed once per nested call could exhaust the stack at 100000 levels; getting
  // edges back shows that the parse finished.
  auto deep = parse_rendered("d.lua", "x = " + script_testing::nested("f(", "1", ")", 100000) + "\n");
  EXPECT_FALSE(deep.edges.empty());
  auto luau = parse_rendered("d.luau", "x = " + script_testing::nested("f(", "1", ")", 100000) + "\n");
  EXPECT_FALSE(luau.edges.empty());
}

}  // namespace
}  // namespace holvek::parser
