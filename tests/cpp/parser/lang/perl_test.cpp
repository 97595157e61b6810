// The Perl walker through the dispatcher: packages, subroutines, imports,
// calls with their same-file targets, bridges and tests.
#include <gtest/gtest.h>

#include "script_test_util.h"

namespace holvek::parser {
namespace {

using script_testing::edges_of;
using script_testing::parse_rendered;

// Runs small Perl sources through a helper and compares the rendered nodes and edges, order
// included, with literal lists. The rendered nodes leave out the File node, so checks on it or on
// an edge's extra fields read the raw result kept beside the text. The number after @ is the
// source line, which ties an expected edge to the statement it came from.
TEST(PerlWalker, PackagesSubroutinesAndImports) {
  auto r = parse_rendered("lib/Foo.pm",
                          "use strict;\n"
                          "package Foo::Bar;\n"
                          "use parent -norequire, 'Base';\n"
                          "require Carp;\n"
                          "sub new { my $c = shift; use POSIX; return bless {}, $c }\n"
                          "sub run {\n"
                          "  build_step();\n"
                          "  Foo::Bar->new(1);\n"
                          "  $self->render('x');\n"
                          "}\n"
                          "sub build_step { 1 }\n"
                          "class Baz { method m { helper() } }\n");
  // The package statement becomes a class but does not take in the subs after it: new and run have
  // no parent. The method inside class Baz and its helper() call leave neither node nor edge.
  std::vector<std::string> nodes = {R"(Class Foo::Bar {"type_role":"class"})", "Function new", "Function run",
                                    "Function build_step", R"(Class Baz {"type_role":"class"})"};
  EXPECT_EQ(r.nodes, nodes);
  std::vector<std::string> edges = {
      "IMPORTS_FROM lib/Foo.pm -> use strict; @1",
      "CONTAINS lib/Foo.pm -> lib/Foo.pm::Foo::Bar @2",
      "IMPORTS_FROM lib/Foo.pm -> use parent -norequire, 'Base'; @3",
      "IMPORTS_FROM lib/Foo.pm -> require Carp @4",
      "CONTAINS lib/Foo.pm -> lib/Foo.pm::new @5",
      "CALLS lib/Foo.pm::new -> bless @5",
      "CONTAINS lib/Foo.pm -> lib/Foo.pm::run @6",
      "CALLS lib/Foo.pm::run -> lib/Foo.pm::build_step @7",
      "CALLS lib/Foo.pm::run -> lib/Foo.pm::new @8",
      "CALLS lib/Foo.pm::run -> render @9",
      "CONTAINS lib/Foo.pm -> lib/Foo.pm::build_step @11",
      "CONTAINS lib/Foo.pm -> lib/Foo.pm::Baz @12",
  };
  EXPECT_EQ(r.edges, edges);
}

TEST(PerlWalker, RuntimeBridges) {
  auto r = parse_rendered("x.pl",
                          "system(\"make\");\n"
                          "system($cmd);\n"
                          "system(\"make $target\");\n"
                          "system(\"a\\tb\");\n"
                          "exec 'ls';\n"
                          "system(\"\");\n"
                          "system(\"make\", \"all\");\n"
                          "my $c = File::Slurp::read_file(\"conf.ini\");\n"
                          "open(my $fh, '<', 'f');\n"
                          "DynaLoader::dl_load_file(qw(libz.so));\n");
  // A lone literal gives HIGH and its source text as target, so a\tb keeps its backslash. A
  // variable, an interpolated string, an empty string or a list of arguments gives LOW and a
  // placeholder of callee, path and line.
  std::vector<std::string> want = {
      "CROSS_ARTIFACT x.pl -> make @1 invokes_binary HIGH",
      "CROSS_ARTIFACT x.pl -> <dynamic:system@x.pl:2> @2 invokes_binary LOW",
      "CROSS_ARTIFACT x.pl -> <dynamic:system@x.pl:3> @3 invokes_binary LOW",
      "CROSS_ARTIFACT x.pl -> a\\tb @4 invokes_binary HIGH",
      "CROSS_ARTIFACT x.pl -> ls @5 invokes_binary HIGH",
      "CROSS_ARTIFACT x.pl -> <dynamic:system@x.pl:6> @6 invokes_binary LOW",
      "CROSS_ARTIFACT x.pl -> <dynamic:system@x.pl:7> @7 invokes_binary LOW",
      "CROSS_ARTIFACT x.pl -> conf.ini @8 reads_file HIGH",
      "CROSS_ARTIFACT x.pl -> <dynamic:open@x.pl:9> @9 opens_file LOW",
      "CROSS_ARTIFACT x.pl -> libz.so @10 loads_shared_library HIGH",
  };
  EXPECT_EQ(edges_of(r, EdgeKind::CrossArtifact), want);
  EXPECT_EQ(edges_of(r, EdgeKind::Calls).size(), 10u);
  // Read by position: the second edge must be a system bridge, so these lines depend on how CALLS
  // and bridge edges interleave.
  EXPECT_EQ(r.result.edges[1].extra["evidence_source"], "system");
  EXPECT_EQ(r.result.edges[1].extra["source_language"], "perl");
}

TEST(PerlWalker, TestsByNameAndPath) {
  auto by_name = parse_rendered("t.pl", "sub test_parse { parse(1) }\nsub parse { 1 }\n");
  std::vector<std::string> nodes = {"Test test_parse", "Function parse"};
  EXPECT_EQ(by_name.nodes, nodes);
  // TESTED_BY runs against the call, from the callee parse to the test, and carries the call's
  // line.
  EXPECT_EQ(edges_of(by_name, EdgeKind::TestedBy),
            std::vector<std::string>{"TESTED_BY t.pl::parse -> t.pl::test_parse @1"});
  auto by_path = parse_rendered("app/tests/basic.t", "sub check { ok(1) }\n");
  // The name check says nothing of tests; the path makes it one.
  EXPECT_EQ(by_path.nodes, std::vector<std::string>{"Test check"});
  EXPECT_EQ(edges_of(by_path, EdgeKind::TestedBy),
            std::vector<std::string>{"TESTED_BY ok -> app/tests/basic.t::check @1"});
}

TEST(PerlWalker, EmptyAndDeepFiles) {
  auto empty = parse_rendered("e.pl", "");
  EXPECT_EQ(empty.result.nodes.size(), 1u);
  EXPECT_TRUE(empty.edges.empty());
  // One nesting level a line: the grammar's scanner slows down on very
  // long lines, not on deep trees.
  auto deep = parse_rendered("d.pl", "f(" + script_testing::nested("(\n", "g(1)", ")\n", 100000) + ");\n");
  // Getting here at all is the main check: 100000 nested levels were walked without exhausting the
  // stack.
  EXPECT_FALSE(deep.edges.empty());
}

}  // namespace
}  // namespace holvek::parser
