// The Julia walker through the dispatcher: modules, types, functions
// (nested, extending, short form), enums, test sets, imports, includes,
// exports, calls and bridges, with the file-local name resolution.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "script_test_util.h"

namespace holvek::parser {
namespace {

using script_testing::edges_of;
using script_testing::parse_rendered;

// The expected lists are compared whole and in order, so an extra, missing or reordered node or
// edge fails the test just as a wrong one does. The rendered node list leaves out the file's own
// node, which is still entry 0 of the raw result.
TEST(JuliaWalker, ModulesTypesAndFunctions) {
  auto r = parse_rendered("src/M.jl",
                          "module M\n"
                          "struct Point <: AbstractPoint\n"
                          "  x::Int\n"
                          "end\n"
                          "struct P{T} <: AbstractArray{T,1} end\n"
                          "abstract type Shape end\n"
                          "function f(x)\n"
                          "  function g(y)\n"
                          "    h(y)\n"
                          "  end\n"
                          "  g(x)\n"
                          "end\n"
                          "function Base.show(io::IO, x)\n"
                          "  print(io, x)\n"
                          "end\n"
                          "area(r) = pi * sq(r)\n"
                          "macro m(x) end\n"
                          "end\n");
  // The text after "in" is the dotted path of the enclosing scopes, so g, defined inside f, has
  // the parent M.f. A function extending another module's drops the qualifier: Base.show becomes
  // show in M. A macro is listed as a Function.
  std::vector<std::string> nodes = {
      R"(Class M {"type_role":"class"})",
      R"(Class Point in M {"type_role":"struct"})",
      R"(Class P in M {"type_role":"struct"})",
      R"(Class Shape in M {"is_abstract":true,"type_role":"abstract_type"})",
      "Function f in M",
      "Function g in M.f",
      "Function show in M",
      "Function area in M",
      "Function m in M",
  };
  EXPECT_EQ(r.nodes, nodes);
  std::vector<std::string> edges = {
      "CONTAINS src/M.jl -> src/M.jl::M @1",
      "CONTAINS src/M.jl -> src/M.jl::M.Point @2",
      R"(INHERITS src/M.jl::M.Point -> AbstractPoint @2 {"relationship_role":"extends","syntax_source":"struct_definition"})",
      "CONTAINS src/M.jl -> src/M.jl::M.P @5",
      "CONTAINS src/M.jl -> src/M.jl::M.Shape @6",
      "CONTAINS src/M.jl::M -> src/M.jl::M.f @7",
      "CONTAINS src/M.jl::M.f -> src/M.jl::M.f.g @8",
      "CALLS src/M.jl::M.f.g -> h @9",
      "CALLS src/M.jl::M.f -> src/M.jl::M.f.g @11",
      "CONTAINS src/M.jl::M -> src/M.jl::M.show @13",
      "REFERENCES src/M.jl::M.show -> Base @13",
      "CALLS src/M.jl::M.show -> print @14",
      "CONTAINS src/M.jl::M -> src/M.jl::M.area @16",
      "CALLS src/M.jl::M.area -> sq @16",
      "CONTAINS src/M.jl::M -> src/M.jl::M.m @17",
  };
  EXPECT_EQ(r.edges, edges);
  // The file node gathers the module and the types in source order; functions are not among them.
  EXPECT_EQ(r.result.nodes[0].extra["namespaces"], JsonValue({"M", "Point", "P", "Shape"}));
}

TEST(JuliaWalker, EnumsTestSetsAndTestedBy) {
  auto r = parse_rendered("test/runtests.jl",
                          "@enum Fruit apple banana\n"
                          "parse(s) = s\n"
                          "@testset \"parsing\" begin\n"
                          "  @test parse(1) == 1\n"
                          "end\n"
                          "@testset begin end\n"
                          "@testset begin\n"
                          "  check(\"body\")\n"
                          "end\n");
  // A test set has its start line in its name, which keeps the two unlabelled ones apart as
  // testset@L6 and testset@L7. A label goes before the line, as in testset:parsing@L3.
  std::vector<std::string> nodes = {
      R"(Class Fruit {"julia_kind":"enum"})",
      R"(Function apple in Fruit {"julia_kind":"enum_variant"})",
      R"(Function banana in Fruit {"julia_kind":"enum_variant"})",
      "Function parse",
      "Test testset:parsing@L3",
      "Test testset@L6",
      "Test testset@L7",
  };
  EXPECT_EQ(r.nodes, nodes);
  std::vector<std::string> edges = {
      "CONTAINS test/runtests.jl -> test/runtests.jl::Fruit @1",
      "CONTAINS test/runtests.jl::Fruit -> test/runtests.jl::Fruit.apple @1",
      "CONTAINS test/runtests.jl::Fruit -> test/runtests.jl::Fruit.banana @1",
      "CONTAINS test/runtests.jl -> test/runtests.jl::parse @2",
      "CONTAINS test/runtests.jl -> test/runtests.jl::testset:parsing@L3 @3",
      "CALLS test/runtests.jl::testset:parsing@L3 -> @test @4",
      "CALLS test/runtests.jl::testset:parsing@L3 -> test/runtests.jl::parse @4",
      "CONTAINS test/runtests.jl -> test/runtests.jl::testset@L6 @6",
      "CONTAINS test/runtests.jl -> test/runtests.jl::testset@L7 @7",
      "CALLS test/runtests.jl::testset@L7 -> check @8",
      "TESTED_BY @test -> test/runtests.jl::testset:parsing@L3 @4",
      "TESTED_BY test/runtests.jl::parse -> test/runtests.jl::testset:parsing@L3 @4",
      "TESTED_BY check -> test/runtests.jl::testset@L7 @8",
  };
  EXPECT_EQ(r.edges, edges);
}

TEST(JuliaWalker, ImportsExportsCallsAndBridges) {
  auto r = parse_rendered("m.jl",
                          "module M\n"
                          "using LinearAlgebra, Statistics\n"
                          "import Base: show, print\n"
                          "using .Local\n"
                          "export foo, bar\n"
                          "public baz\n"
                          "foo() = 1\n"
                          "function go(cmd)\n"
                          "  run(`ls`)\n"
                          "  open(\"data.txt\")\n"
                          "  open(\"$dir/x\")\n"
                          "  read(\"\")\n"
                          "  Libdl.dlopen(\"libx\")\n"
                          "  @time foo()\n"
                          "  r = m(x)::Int\n"
                          "  s = k(x)\n"
                          "end\n"
                          "end\n");
  std::vector<std::string> imports = {
      "IMPORTS_FROM m.jl -> LinearAlgebra @2", "IMPORTS_FROM m.jl -> Statistics @2",
      "IMPORTS_FROM m.jl -> Base.show @3",     "IMPORTS_FROM m.jl -> Base.print @3"};
  EXPECT_EQ(edges_of(r, EdgeKind::ImportsFrom), imports);
  std::vector<std::string> refs = {
      R"(REFERENCES m.jl::M -> m.jl::M.foo @5 {"julia_export":true})",
      R"(REFERENCES m.jl::M -> bar @5 {"julia_export":true})",
      R"(REFERENCES m.jl::M -> baz @6 {"julia_public":true})",
  };
  EXPECT_EQ(edges_of(r, EdgeKind::References), refs);
  std::vector<std::string> calls = {
      "CALLS m.jl::M.go -> run @9",     "CALLS m.jl::M.go -> open @10",  "CALLS m.jl::M.go -> open @11",
      "CALLS m.jl::M.go -> read @12",   "CALLS m.jl::M.go -> dlopen @13 {\"call_form\":\"member\"}", "CALLS m.jl::M.go -> @time @14",
      "CALLS m.jl::M.go -> m.jl::M.foo @14", "CALLS m.jl::M.go -> k @16",
  };
  EXPECT_EQ(edges_of(r, EdgeKind::Calls), calls);
  std::vector<std::string> bridges = {
      "CROSS_ARTIFACT m.jl::M.go -> <dynamic:run@m.jl:9> @9 invokes_binary LOW",
      "CROSS_ARTIFACT m.jl::M.go -> data.txt @10 opens_file HIGH",
      "CROSS_ARTIFACT m.jl::M.go -> <dynamic:open@m.jl:11> @11 opens_file LOW",
      "CROSS_ARTIFACT m.jl::M.go -> <dynamic:read@m.jl:12> @12 reads_file LOW",
      "CROSS_ARTIFACT m.jl::M.go -> libx @13 loads_shared_library HIGH",
  };
  EXPECT_EQ(edges_of(r, EdgeKind::CrossArtifact), bridges);
  // The rendered text does not show evidence_source, so it is read from the raw edge. It keeps the
  // qualified Libdl.dlopen that the CALLS edge shortens to dlopen.
  for (const ParsedEdge& e : r.result.edges) {
    if (e.kind == EdgeKind::CrossArtifact && e.line == 13) {
      EXPECT_EQ(e.extra["evidence_source"], "Libdl.dlopen");
    }
  }
}

// Puts real files on disk, because resolving an include depends on whether its target exists under
// the root.
class JuliaIncludeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the directory, so tests using this fixture don't share or delete
    // one another's files.
    root_ = std::filesystem::temp_directory_path() /
            ("holvek_julia_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(root_ / "src");
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // test parses anything.
    std::ofstream(root_ / "src/utils.jl") << "u() = 1\n";
    std::ofstream(root_ / "top.jl") << "t() = 1\n";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(JuliaIncludeTest, IncludedFilesResolveInsideTheRoot) {
  const std::string src =
      "include(\"utils.jl\")\n"
      "include(\"./../top.jl\")\n"
      "include(\"missing.jl\")\n"
      "include(\"../../outside.jl\")\n"
      "include(path)\n";
  auto r = parse_rendered("src/Pkg.jl", src, root_.string());
  // Found files are named relative to the root: utils.jl is looked up beside src/Pkg.jl, and
  // ./../top.jl collapses to top.jl. The other literals keep their text as written, and
  // include(path), having no literal, gives no edge.
  std::vector<std::string> want = {
      "IMPORTS_FROM src/Pkg.jl -> src/utils.jl @1",
      "IMPORTS_FROM src/Pkg.jl -> top.jl @2",
      "IMPORTS_FROM src/Pkg.jl -> missing.jl @3",
      "IMPORTS_FROM src/Pkg.jl -> ../../outside.jl @4",
  };
  EXPECT_EQ(edges_of(r, EdgeKind::ImportsFrom), want);

  // With the working directory at the root, src/utils.jl could be found through a relative path.
  // The target must still stay utils.jl, since no root was passed.
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  auto without_root = parse_rendered("src/Pkg.jl", "include(\"utils.jl\")\n");
  // The working directory belongs to the whole process, and it has to leave root_ before TearDown
  // removes that directory.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(edges_of(without_root, EdgeKind::ImportsFrom),
            std::vector<std::string>{"IMPORTS_FROM src/Pkg.jl -> utils.jl @1"});
}

TEST(JuliaWalker, DeeplyNestedFunctionPathsAreBounded) {
  // Each nested function's parent is the path of the ones around it; the
  // path stops growing at the bound, and a function's calls come from its
  // own qualified name while the path is shorter.
  auto r = parse_rendered("n.jl", script_testing::nested("function f()\n", "g()\n", "end\n", 300));
  // One file node plus 300 functions. This is an ASSERT because the code below indexes into the
  // list.
  ASSERT_EQ(r.result.nodes.size(), 301u);
  for (const ParsedNode& n : r.result.nodes) {
    if (n.parent_name) {
      EXPECT_LE(n.parent_name->size(), kMaxSourceNameBytes);
    }
  }
  // Node 0 is the file and node 1 the outermost f, so node 3 is the third f, with two around it.
  EXPECT_EQ(*r.result.nodes[3].parent_name, "f.f");
  EXPECT_EQ(edges_of(r, EdgeKind::Calls).size(), 1u);
  const ParsedNode& last = r.result.nodes.back();
  EXPECT_EQ(edges_of(r, EdgeKind::Calls).front(),
            "CALLS n.jl::" + last.parent_name->substr(0, kMaxSourceNameBytes) + " -> g @301");
}

// An empty file still yields its file node. The second input nests 100000 calls, and the parse has
// to get through that depth and still report at least one edge; the number is left open.
TEST(JuliaWalker, EmptyAndDeepFiles) {
  auto empty = parse_rendered("e.jl", "");
  EXPECT_EQ(empty.result.nodes.size(), 1u);
  auto deep = parse_rendered("d.jl", "x = " + script_testing::nested("f(", "1", ")", 100000) + "\n");
  EXPECT_FALSE(deep.edges.empty());
}

}  // namespace
}  // namespace holvek::parser
