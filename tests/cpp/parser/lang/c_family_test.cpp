// The C, C++ and Objective-C extractor through the dispatcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "parser/lang/parse_lines.h"

namespace holvek::parser {
namespace {

namespace fs = std::filesystem;

// Checks the nodes and edges drawn from C, C++ and Objective-C text: types, functions, bases,
// calls, tests, runtime bridges and includes. Tests either compare the strings of parse_lines,
// nodes before edges and without the File node, or call parse_file to look at single fields. The
// path's extension chooses the language, so the same source can give different results as .c and
// as .cpp. CIncludes adds a temporary directory, because an include is resolved only to a file
// found under the given root.
TEST(CFamily, EmptyFileIsTheFileNodeAlone) {
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, "src/a.c", "");
  ASSERT_EQ(r.nodes.size(), 1u);
  EXPECT_EQ(r.nodes[0].line_end, 1);
  EXPECT_EQ(r.nodes[0].language, "c");
  EXPECT_TRUE(r.edges.empty());
}

TEST(CFamily, CStructsFunctionsAndSameFileCalls) {
  auto lines = parse_lines("a.c",
                           "struct S { int x; struct Inner { int y; } in; };\n"
                           "typedef struct { int v; } T;\n"
                           "struct S *make(void);\n"
                           "static int init(void) { return 0; }\n"
                           "int *get(int n) { init(); helper(n); (*fp)(); return 0; }\n"
                           "int init(void) { return 1; }\n"
                           "int g = compute(2);\n");
  // Inner, nested in S, gives no node, and the prototype of make gives no function, but the struct
  // S in its return type counts as a second Class S. Both definitions of init are kept, each with
  // its CONTAINS edge. The call through (*fp) has no name to record, and compute, called outside
  // any function, belongs to the file.
  std::vector<std::string> want = {
      R"(Class S 1-1 {"type_role":"class"})",
      R"(Class T 2-2 {"type_role":"class"})",
      R"(Class S 3-3 {"type_role":"class"})",
      "Function init 4-4 {}",
      "Function get 5-5 {}",
      "Function init 6-6 {}",
      "CONTAINS a.c -> a.c::S",
      "CONTAINS a.c -> a.c::T",
      "CONTAINS a.c -> a.c::S",
      "CONTAINS a.c -> a.c::init",
      "CONTAINS a.c -> a.c::get",
      "CALLS a.c::get -> a.c::init",
      "CALLS a.c::get -> helper",
      "CONTAINS a.c -> a.c::init",
      "CALLS a.c -> compute",
  };
  EXPECT_EQ(lines, want);
}

TEST(CFamily, CppClassesBasesAndQualifiedMethods) {
  auto lines = parse_lines("w.cpp",
                           "namespace app {\n"
                           "class A : public Base<Item> { void f() { run(); } class N {}; };\n"
                           "struct B : ns::Left, private Right {};\n"
                           "struct C : public ns::Tpl<int>::Inner {};\n"
                           "void top() {}\n"
                           "}\n"
                           "void Foo::bar() { baz(); }\n"
                           "void ns::Foo::qux() {}\n"
                           "template <class T> void Foo<T>::tpl() {}\n"
                           "Foo::~Foo() {}\n"
                           "bool Foo::operator==(const Foo&) const { return true; }\n"
                           "void baz() { std::make_shared<int>(1); obj.a.b(); p->c(); }\n");
  // Columns count from 0 with an exclusive end: f starts at 30 and is 19 characters long, so it
  // ends at 49, and N starts at 50 after a space. N is contained by the file and not by A. A
  // method defined outside its class takes only the nearest scope as parent, so ns::Foo::qux is in
  // Foo, while Foo<T> keeps its arguments. Its CONTAINS edge starts at w.cpp::Foo although no
  // class Foo is defined here. Bases lose both: Base<Item> is Base, ns::Tpl<int>::Inner is Inner.
  std::vector<std::string> want = {
      R"(Class A 2-2 {"type_role":"class"})",
      // f and N share their line, f ending where N begins.
      R"(Function f in A 2-2 {"source_columns":[null,49]})",
      R"(Class N 2-2 {"source_columns":[50,null],"type_role":"class"})",
      R"(Class B 3-3 {"type_role":"class"})",
      R"(Class C 4-4 {"type_role":"class"})",
      "Function top 5-5 {}",
      "Function bar in Foo 7-7 {}",
      "Function qux in Foo 8-8 {}",
      "Function tpl in Foo<T> 9-9 {}",
      "Function ~Foo in Foo 10-10 {}",
      "Function operator== in Foo 11-11 {}",
      "Function baz 12-12 {}",
      "CONTAINS w.cpp -> w.cpp::A",
      "INHERITS w.cpp::A -> Base",
      "CONTAINS w.cpp::A -> w.cpp::A.f",
      "CALLS w.cpp::A.f -> run",
      "CONTAINS w.cpp -> w.cpp::N",
      "CONTAINS w.cpp -> w.cpp::B",
      "INHERITS w.cpp::B -> Right",
      "CONTAINS w.cpp -> w.cpp::C",
      "INHERITS w.cpp::C -> Inner",
      "CONTAINS w.cpp -> w.cpp::top",
      "CONTAINS w.cpp::Foo -> w.cpp::Foo.bar",
      "CALLS w.cpp::Foo.bar -> w.cpp::baz",
      "CONTAINS w.cpp::Foo -> w.cpp::Foo.qux",
      "CONTAINS w.cpp::Foo<T> -> w.cpp::Foo<T>.tpl",
      "CONTAINS w.cpp::Foo -> w.cpp::Foo.~Foo",
      "CONTAINS w.cpp::Foo -> w.cpp::Foo.operator==",
      "CONTAINS w.cpp -> w.cpp::baz",
      "CALLS w.cpp::baz -> make_shared",
      "CALLS w.cpp::baz -> b",
      "CALLS w.cpp::baz -> c",
  };
  EXPECT_EQ(lines, want);
}

TEST(CFamily, FirstDefinitionOfANameTakesTheCalls) {
  // Both functions have the simple name init. The method is written first, so the bare call in run
  // goes to it and not to the free function.
  auto calls = lines_starting(parse_lines("i.cpp", "void Foo::init() {}\nvoid init() {}\nvoid run() { init(); }\n"),
                              "CALLS");
  EXPECT_EQ(calls, std::vector<std::string>{"CALLS i.cpp::run -> i.cpp::Foo.init"});
}

TEST(CFamily, CStructBodyIsNotVisitedButCppBodyIs) {
  // Valid as C++ only; the path alone decides whether the body is read.
  const char* src = "struct S { int f(void) { return g(); } };\n";
  EXPECT_EQ(lines_starting(parse_lines("s.c", src), "Function"), std::vector<std::string>{});
  EXPECT_EQ(lines_starting(parse_lines("s.cpp", src), "Function"),
            std::vector<std::string>{"Function f in S 1-1 {}"});
  // No base classes are read outside C++.
  EXPECT_EQ(lines_starting(parse_lines("s.c", "struct A : B {};\n"), "INHERITS"), std::vector<std::string>{});
}

TEST(CFamily, ObjectiveCInterfacesImplementationsAndMessages) {
  auto lines = parse_lines("Foo.m",
                           "@interface Foo : NSObject\n"
                           "- (void)run;\n"
                           "@end\n"
                           "@interface Foo (Extra)\n"
                           "- (void)more;\n"
                           "@end\n"
                           "@protocol Runs\n"
                           "- (void)go;\n"
                           "@end\n"
                           "@implementation Foo\n"
                           "- (instancetype)init { self = [super init]; [self run]; return self; }\n"
                           "- (void)run { [[Bar alloc] doThing:1 with:2]; }\n"
                           "@end\n");
  // The interface, the category, the protocol and the implementation each give a Class node, so
  // Foo appears three times. Methods only declared give none; those with a body in the
  // implementation do. An outer message is recorded before the one in its receiver, hence doThing
  // before alloc, and a selector of several parts keeps its first: "with:" is dropped.
  std::vector<std::string> want = {
      R"(Class Foo 1-3 {"type_role":"class"})",
      R"(Class Foo 4-6 {"type_role":"class"})",
      R"(Class Runs 7-9 {"type_role":"class"})",
      R"(Class Foo 10-13 {"type_role":"class"})",
      "Function init in Foo 11-11 {}",
      "Function run in Foo 12-12 {}",
      "CONTAINS Foo.m -> Foo.m::Foo",
      "CONTAINS Foo.m -> Foo.m::Foo",
      "CONTAINS Foo.m -> Foo.m::Runs",
      "CONTAINS Foo.m -> Foo.m::Foo",
      "CONTAINS Foo.m::Foo -> Foo.m::Foo.init",
      // A message to super names the superclass's init, not this one.
      "CALLS Foo.m::Foo.init -> init",
      "CALLS Foo.m::Foo.init -> Foo.m::Foo.run",
      "CONTAINS Foo.m::Foo -> Foo.m::Foo.run",
      "CALLS Foo.m::Foo.run -> doThing",
      "CALLS Foo.m::Foo.run -> alloc",
  };
  EXPECT_EQ(lines, want);
}

TEST(CFamily, TestsGetTestedByEdges) {
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, "t.c", "void helper(void) {}\nvoid TestParse(void) { helper(); }\n");
  // The File node, helper and TestParse.
  ASSERT_EQ(r.nodes.size(), 3u);
  EXPECT_EQ(r.nodes[2].kind, NodeKind::Test);
  EXPECT_TRUE(r.nodes[2].is_test);
  // Two CONTAINS edges and the call come first. The TestedBy edge is last and runs against the
  // call, from the function tested to its test.
  ASSERT_EQ(r.edges.size(), 4u);
  EXPECT_EQ(r.edges[3].kind, EdgeKind::TestedBy);
  EXPECT_EQ(r.edges[3].source, "t.c::helper");
  EXPECT_EQ(r.edges[3].target, "t.c::TestParse");
}

TEST(CFamily, RuntimeBridges) {
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, "io.cpp",
                             "void f(const char* p) {\n"
                             "  fopen(\"data.txt\", \"r\");\n"
                             "  fopen(p, \"r\");\n"
                             "  system(cmd, \"x\");\n"
                             "  std :: system(\"ls\");\n"
                             "  stream.open(\"\");\n"
                             "  dlopen(L\"lib.so\", 0);\n"
                             "  execv(/* path */ \"/bin/ls\", argv);\n"
                             "}\n"
                             "FILE* g = fopen(\"global.cfg\", \"r\");\n");
  std::vector<std::string> bridges;
  for (const ParsedEdge& e : r.edges) {
    // A bridge comes in addition to the call's own CALLS edge, which is skipped here.
    if (e.kind != EdgeKind::CrossArtifact) continue;
    bridges.push_back(e.source + " " + e.extra["evidence_source"].get<std::string>() + " " +
                      e.extra["relationship_role"].get<std::string>() + " " + e.target + " " +
                      e.extra["confidence_tier"].get<std::string>());
    EXPECT_EQ(e.extra["source_language"], "cpp");
    EXPECT_EQ(e.extra["target_language"], "unknown");
    EXPECT_EQ(e.extra["evidence_kind"], "syntax");
  }
  std::vector<std::string> want = {
      "io.cpp::f fopen opens_file data.txt HIGH",
      "io.cpp::f fopen opens_file <dynamic:fopen@io.cpp:3> LOW",
      "io.cpp::f system invokes_binary <dynamic:system@io.cpp:4> LOW",
      "io.cpp::f std::system invokes_binary ls HIGH",
      // An empty literal names nothing: dynamic.
      "io.cpp::f open opens_file <dynamic:open@io.cpp:6> LOW",
      // A prefixed literal keeps its prefix and quotes.
      "io.cpp::f dlopen loads_shared_library L\"lib.so\" HIGH",
      // A comment before the literal ends the search for it.
      "io.cpp::f execv invokes_binary <dynamic:execv@io.cpp:8> LOW",
      "io.cpp fopen opens_file global.cfg HIGH",
  };
  EXPECT_EQ(bridges, want);
  // The CALLS edge of a call comes right before its bridge.
  ASSERT_GE(r.edges.size(), 3u);
  // Edge 0 is the file's CONTAINS of f, so the first call is at 1 and its bridge at 2.
  EXPECT_EQ(r.edges[1].kind, EdgeKind::Calls);
  EXPECT_EQ(r.edges[1].target, "fopen");
  EXPECT_EQ(r.edges[2].kind, EdgeKind::CrossArtifact);
}

// Gives each test an empty temporary directory to fill with touch. Headers need only exist, as the
// parsed source is passed in as text.
class CIncludes : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place and creates the directory, so it needs a writable
    // buffer and not a literal.
    std::string pattern = (fs::temp_directory_path() / "hv_cfamily_XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root_); }
  void touch(const std::string& rel) {
    // The stream below would not create missing directories.
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "\n";
  }
  // Returns just the import lines for a source parsed under this path. With nullopt as root,
  // includes stay as written.
  std::vector<std::string> imports(const std::string& path, const std::string& src,
                                   std::optional<std::string> root) {
    return lines_starting(parse_lines(path, src, root), "IMPORTS_FROM");
  }
  fs::path root_;
};

TEST_F(CIncludes, ResolvedNextToTheFileInIncludeOrAbove) {
  // The last include is empty and gives no edge, so four lines yield three.
  const std::string src = "#include \"util.h\"\n#include <stdio.h>\n#include <pkg/api.h>\n#include <>\n";
  touch("include/pkg/api.h");
  EXPECT_EQ(imports("src/a.c", src, root_.string()),
            (std::vector<std::string>{"IMPORTS_FROM src/a.c -> util.h", "IMPORTS_FROM src/a.c -> stdio.h",
                                      "IMPORTS_FROM src/a.c -> include/pkg/api.h"}));
  // The order of these steps matters: each touch adds a better match than the one before. With no
  // util.h the name stays bare, then include/util.h is found, and at last src/util.h, next to the
  // file, wins over it.
  touch("include/util.h");
  EXPECT_EQ(imports("src/a.c", src, root_.string())[0], "IMPORTS_FROM src/a.c -> include/util.h");
  touch("src/util.h");
  EXPECT_EQ(imports("src/a.c", src, root_.string())[0], "IMPORTS_FROM src/a.c -> src/util.h");
  // An include inside a function body is no import.
  EXPECT_EQ(imports("src/a.c", "void f(void) {\n#include \"util.h\"\n}\n", root_.string()),
            std::vector<std::string>{});
}

TEST_F(CIncludes, NeverOutsideTheRootNorTheWorkingDirectory) {
  // The repository is a directory below root_, so that secret.h really exists one level above the
  // repository's root.
  touch("repo/src/a.c");
  touch("secret.h");
  const std::string repo = (root_ / "repo").string();
  // From repo/src the path leads to the existing secret.h, so only the bound at the root keeps it
  // unresolved, not a missing file.
  EXPECT_EQ(imports("src/a.c", "#include \"../../secret.h\"\n", repo),
            std::vector<std::string>{"IMPORTS_FROM src/a.c -> ../../secret.h"});
  // An absolute file path walks up past the root: what lies above stays
  // unresolved.
  const std::string abs = repo + "/src/a.c";
  EXPECT_EQ(imports(abs, "#include \"secret.h\"\n", repo),
            std::vector<std::string>{"IMPORTS_FROM " + abs + " -> secret.h"});
  // A header that is a link out of the root is not taken.
  fs::create_symlink(root_ / "secret.h", root_ / "repo/src/lnk.h");
  EXPECT_EQ(imports("src/a.c", "#include \"lnk.h\"\n", repo),
            std::vector<std::string>{"IMPORTS_FROM src/a.c -> lnk.h"});
  // The counterpart to the cases above: a header inside the root is taken, and for a file named by
  // its absolute path the target is absolute too.
  touch("repo/src/util.h");
  EXPECT_EQ(imports(abs, "#include \"util.h\"\n", repo),
            std::vector<std::string>{"IMPORTS_FROM " + abs + " -> " + repo + "/src/util.h"});
  // Without a root nothing is looked up, wherever the process runs.
  fs::path cwd = fs::current_path();
  // From here src/util.h could be found by a relative path, so the bare name shows that no lookup
  // was made. The old directory is restored before the check and before TearDown removes this one.
  fs::current_path(root_ / "repo");
  auto no_root = imports("src/a.c", "#include \"util.h\"\n", std::nullopt);
  fs::current_path(cwd);
  EXPECT_EQ(no_root, std::vector<std::string>{"IMPORTS_FROM src/a.c -> util.h"});
}

TEST(CFamily, DeepNestingReturnsAResult) {
  // Two shapes of depth: 100000 parentheses around one call, and 100000 calls each made on the
  // result of the one before.
  std::string nested = "int f(void) { return " + std::string(100000, '(') + "g()" + std::string(100000, ')') + "; }\n";
  std::string chain = "int f(void) { return x";
  for (int i = 0; i < 100000; ++i) chain += ".g()";
  chain += "; }\n";
  // Pointers, so that the long strings are not copied into the list.
  for (const std::string* src : {&nested, &chain}) {
    for (const char* path : {"deep.c", "deep.cpp", "deep.m"}) {
      auto lines = parse_lines(path, *src);
      // Fatal, because front() on an empty vector is undefined.
      ASSERT_FALSE(lines.empty()) << path;
      EXPECT_EQ(lines.front(), "Function f 1-1 {}") << path;
    }
  }
  // A long call chain yields one edge per call.
  EXPECT_EQ(lines_starting(parse_lines("deep.c", chain), "CALLS").size(), 100000u);
}

}  // namespace
}  // namespace holvek::parser
