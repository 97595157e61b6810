// The Ruby walker through the dispatcher: classes and modules with their
// methods, requires, calls and runtime bridges.
#include <gtest/gtest.h>

#include "script_test_util.h"

namespace holvek::parser {
namespace {

using script_testing::edges_of;
using script_testing::parse_rendered;

// Runs Ruby snippets through parse_rendered and compares the rendered nodes and edges with
// hand-written lists. The rendered result keeps the strings beside the raw parse result, so a case
// can compare text and still reach into a single edge's extra data. The cases cover how
// definitions are named and nested, which requires and runtime calls become imports or bridges,
// and what is left of empty or extremely nested input.
TEST(RubyWalker, ClassesModulesAndMethods) {
  auto r = parse_rendered("lib/task.rb",
                          "module Jobs\n"
                          "  class Task < Base\n"
                          "    attr_reader :name\n"
                          "    def run\n"
                          "      log(name)\n"
                          "      client.fetch(1)\n"
                          "      self.save\n"
                          "    end\n"
                          "    def self.build; new; end\n"
                          "    def ==(other); compare(other); end\n"
                          "  end\n"
                          "end\n"
                          "class Outer::Inner\n"
                          "  def go; helper(1); end\n"
                          "end\n"
                          "def log(x); puts(x); end\n");
  // The two definitions with unusual names leave no node: class Outer::Inner is absent, so its
  // method go has no parent, and the operator method == is absent too.
  std::vector<std::string> nodes = {
      R"(Class Jobs {"type_role":"class"})", R"(Class Task in Jobs {"type_role":"class"})", "Function run in Task",
      "Function build in Task", "Function go", "Function log",
  };
  EXPECT_EQ(r.nodes, nodes);
  std::vector<std::string> edges = {
      "CONTAINS lib/task.rb -> lib/task.rb::Jobs @1",
      "CONTAINS lib/task.rb -> lib/task.rb::Jobs.Task @2",
      "CALLS lib/task.rb -> attr_reader @3 {\"call_form\":\"implicit\"}",
      "CONTAINS lib/task.rb::Jobs.Task -> lib/task.rb::Task.run @4",
      "CALLS lib/task.rb::Task.run -> lib/task.rb::log @5 {\"call_form\":\"implicit\"}",
      "CALLS lib/task.rb::Task.run -> fetch @6 {\"call_form\":\"member\"}",
      "CALLS lib/task.rb::Task.run -> save @7 {\"call_form\":\"member\"}",
      "CONTAINS lib/task.rb::Jobs.Task -> lib/task.rb::Task.build @9",
      "CALLS lib/task.rb -> compare @10 {\"call_form\":\"implicit\"}",
      "CONTAINS lib/task.rb -> lib/task.rb::go @14",
      "CALLS lib/task.rb::go -> helper @14 {\"call_form\":\"implicit\"}",
      "CONTAINS lib/task.rb -> lib/task.rb::log @16",
      "CALLS lib/task.rb::log -> puts @16 {\"call_form\":\"implicit\"}",
  };
  EXPECT_EQ(r.edges, edges);
}

TEST(RubyWalker, RequiresAndBridges) {
  auto r = parse_rendered("app.rb",
                          "require 'json'\n"
                          "require_relative '../lib/util'\n"
                          "require lib_name\n"
                          "require \"#{dir}/x\"\n"
                          "class Task\n"
                          "  def run(path)\n"
                          "    system(\"ls -l\")\n"
                          "    File.open(path) do |f| f.read end\n"
                          "    IO.readlines(\"x\")\n"
                          "    File.read(\"conf/#{env}.yml\")\n"
                          "    Open3.capture3('')\n"
                          "  end\n"
                          "end\n");
  std::vector<std::string> imports = {"IMPORTS_FROM app.rb -> json @1", "IMPORTS_FROM app.rb -> ../lib/util @2"};
  EXPECT_EQ(edges_of(r, EdgeKind::ImportsFrom), imports);
  std::vector<std::string> bridges = {
      "CROSS_ARTIFACT app.rb::Task.run -> ls -l @7 invokes_binary HIGH",
      "CROSS_ARTIFACT app.rb::Task.run -> <dynamic:File.open@app.rb:8> @8 opens_file LOW",
      "CROSS_ARTIFACT app.rb::Task.run -> <dynamic:File.read@app.rb:10> @10 reads_file LOW",
      "CROSS_ARTIFACT app.rb::Task.run -> <dynamic:Open3.capture3@app.rb:11> @11 invokes_binary LOW",
  };
  EXPECT_EQ(edges_of(r, EdgeKind::CrossArtifact), bridges);
  // For one require the import edge comes before the call edge, and this pins that order.
  std::vector<std::string> first = {"IMPORTS_FROM app.rb -> json @1", "CALLS app.rb -> require @1 {\"call_form\":\"implicit\"}"};
  EXPECT_EQ(std::vector<std::string>(r.edges.begin(), r.edges.begin() + 2), first);
  EXPECT_EQ(r.result.edges.back().extra["evidence_source"], "Open3.capture3");
}

TEST(RubyWalker, UnparsableAndDeepFiles) {
  auto empty = parse_rendered("e.rb", "");
  EXPECT_EQ(empty.result.nodes.size(), 1u);
  // The nesting has to survive without exhausting the stack; the check asks for some edge rather
  // than an exact count.
  auto deep = parse_rendered("d.rb", "x = " + script_testing::nested("f(", "1", ")", 100000) + "\n");
  EXPECT_FALSE(deep.edges.empty());
}

}  // namespace
}  // namespace holvek::parser
