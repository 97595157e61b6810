// parse_file: the languages without an extractor of their own give the
// File node (and their tail) in the exact compact form.
#include "parser/dispatch.h"

#include <gtest/gtest.h>

namespace holvek::parser {
namespace {

// A new ParserCache for each call keeps one expectation from leaning on parsers set up by another.
// The returned text is a pair of arrays, nodes first and edges second, so "[[],[]]" means that
// nothing at all was recorded.
std::string parse_json(std::string_view path, std::string_view source) {
  ParserCache cache;
  return parse_result_to_compact_json(parse_file(cache, std::nullopt, path, source));
}

TEST(ParseFile, FileOnlyCompactForms) {
  EXPECT_EQ(parse_json("pkg/util.go", "package util\n\nfunc A() {}\n"),
            R"([[["File","pkg/util.go","pkg/util.go",1,4,"go",null,null,null,null,false,{"namespaces":["pkg/util"]}],)"
            R"j(["Function","A","pkg/util.go",3,3,"go",null,"()",null,null,false,{}]],)j"
            R"([["CONTAINS","pkg/util.go","pkg/util.go::A","pkg/util.go",3,{}]]])");
  EXPECT_EQ(parse_json("src/main.zig", "const std = @import(\"std\");"),
            R"([[["File","src/main.zig","src/main.zig",1,1,"zig",null,null,null,null,false,{}]],[]])");
  // One line feed gives an end of 2; the lone carriage return at the end adds nothing. The true
  // near the end of the record goes with the tests/ path, where the src/ and pkg/ files above have
  // false.
  EXPECT_EQ(parse_json("tests/Run.ps1", "Write-Host hi\r\nexit\r"),
            R"([[["File","tests/Run.ps1","tests/Run.ps1",1,2,"powershell",null,null,null,null,true,{}]],[]])");
  EXPECT_EQ(parse_json("a\"b\\c.zig", ""),
            R"([[["File","a\"b\\c.zig","a\"b\\c.zig",1,1,"zig",null,null,null,null,false,{}]],[]])");
  // A path with no known language gives not even a File node, whether the source has text or is
  // empty.
  EXPECT_EQ(parse_json("README", "plain text\n"), "[[],[]]");
  EXPECT_EQ(parse_json("x.unknown", ""), "[[],[]]");
}

TEST(ParseFile, LineEndCountsLineFeedsOnly) {
  ParserCache cache;
  // The expected value is one plus the number of line feeds: "a\nb\n" has two, so 3, while
  // "a\rb\r" has none, so 1.
  const std::pair<const char*, int64_t> cases[] = {{"", 1}, {"a\nb", 2}, {"a\nb\n", 3}, {"a\rb\r", 1}};
  for (auto [src, want] : cases) {
    ParseResult r = parse_file(cache, std::nullopt, "x.rb", src);
    // These sources define nothing, so the File node stands alone. The check must stop the test
    // here, because nodes[0] is read next.
    ASSERT_EQ(r.nodes.size(), 1u);
    EXPECT_EQ(r.nodes[0].line_end, want);
  }
}

TEST(ParseFile, NamespaceTailOnDriverLanguages) {
  struct Case {
    const char* path;
    const char* source;
    const char* language;
    JsonValue namespaces;  // null: the File node has none
  };
  // The last case has no package header and so expects a null value. The case before it shows that
  // a package name written with blanks round its dots is joined to "com.example.app".
  const Case cases[] = {
      {"src/App.java", "package com.example.app;\nclass App {}\n", "java", JsonValue({"com.example.app"})},
      {"src/App.kt", "package com.example.app\nclass App\n", "kotlin", JsonValue({"com.example.app"})},
      // White space inside the name is not part of it.
      {"src/App.kt", "package com . example .app\n\nfun f() = g()\n", "kotlin",
       JsonValue({"com.example.app"})},
      {"src/App.kts", "class App\nfun main() {}\n", "kotlin", JsonValue()},
  };
  for (const Case& c : cases) {
    // The trace shows the source, not the path, because two cases share src/App.kt.
    SCOPED_TRACE(c.source);
    ParserCache cache;
    ParseResult r = parse_file(cache, std::nullopt, c.path, c.source);
    ASSERT_FALSE(r.nodes.empty());
    EXPECT_EQ(r.nodes[0].language, c.language);
    // A missing key is turned into a null value before comparing, so one expectation covers both
    // the files with a namespace and the one without. The File node is taken to be the first node.
    EXPECT_EQ(r.nodes[0].extra.contains("namespaces") ? r.nodes[0].extra["namespaces"] : JsonValue(), c.namespaces);
  }
}

// The directives stand outside any definition, one before the namespace and one after it, so the
// file itself has to be their source.
TEST(ParseFile, CSharpDirectivesAnchorToFile) {
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, "docs/api.cs",
                             "// holvek: implements docs/api.md\nnamespace A.B { }\n// holvek: explained-by README\n");
  ASSERT_EQ(r.edges.size(), 2u);
  EXPECT_EQ(r.edges[0].kind, EdgeKind::CrossArtifact);
  EXPECT_EQ(r.edges[0].source, "docs/api.cs");
  EXPECT_EQ(r.edges[0].target, "docs/api.md");
  EXPECT_EQ(r.edges[1].target, "<unresolved:README>");
  EXPECT_EQ(r.edges[1].line, 3);
  EXPECT_EQ(r.nodes[0].extra["namespaces"], JsonValue({"A.B"}));
}

TEST(ParseFile, DeepInputDoesNotCrash) {
  ParserCache cache;
  // The expression nests 100,000 parentheses deep. A walk that called itself once per level could
  // exhaust the call stack, which would end the whole test program rather than fail one check.
  std::string src = "class A { void f() { int x = " + std::string(100000, '(') + "1" + std::string(100000, ')') +
                    "; } }\n";
  ParseResult r = parse_file(cache, std::nullopt, "A.java", src);
  EXPECT_FALSE(r.nodes.empty());
}

}  // namespace
}  // namespace holvek::parser

namespace holvek::parser {
namespace {

// The languages whose extractor is written must reach it (and not a
// placeholder): each yields more than its File node for one definition.
TEST(ParseFile, WrittenExtractorsAreLinked) {
  // Each source is a minimal definition in its language. The File node already counts as one, so
  // an extractor that does nothing would leave the count at exactly 1 and fail the check below.
  const std::pair<const char*, const char*> cases[] = {
      {"src/a.rs", "fn main() {}\n"},
      {"src/A.java", "class A { void f() {} }\n"},
      {"src/a.kt", "fun f() {}\n"},
      {"src/a.scala", "object A { def f(): Int = 1 }\n"},
      {"src/a.py", "def f():\n    pass\n"},
      {"src/A.cs", "class A { void F() {} }\n"},
      {"src/a.go", "package a\nfunc f() {}\n"},
      {"src/a.php", "<?php function f() {}\n"},
      {"src/a.sol", "contract A {}\n"},
      {"src/a.r", "f <- function() 1\n"},
      {"src/a.gd", "func f():\n\tpass\n"},
      {"src/a.c", "void f(void) {}\n"},
      {"src/a.cpp", "void f() {}\n"},
      {"src/a.m", "void f(void) {}\n"},
      {"src/a.swift", "func f() {}\n"},
      {"lib/a.dart", "void f() {}\n"},
      {"bin/run.sh", "f() { :; }\n"},
      {"src/a.lua", "function f() end\n"},
      {"src/a.luau", "local function f() end\n"},
      {"lib/A.pm", "sub f { 1 }\n"},
      {"lib/a.rb", "def f; end\n"},
      {"src/a.jl", "f(x) = x\n"},
      {"lib/a.ex", "defmodule A do\nend\n"},
  };
  for (auto [path, src] : cases) {
    // A cache per language means that each extractor is reached from a cold start.
    ParserCache cache;
    ParseResult r = parse_file(cache, std::nullopt, path, src);
    EXPECT_GT(r.nodes.size(), 1u) << path;
  }
}

}  // namespace
}  // namespace holvek::parser

namespace holvek::parser {
namespace {

TEST(ParseFile, Notebooks) {
  ParserCache cache;
  // The kernel language has a capital letter and the code cell comes second, after a markdown one.
  // The node found must still carry the lower-case "python".
  const char* python_nb =
      R"({"metadata":{"kernelspec":{"language":"Python"}},"cells":[)"
      R"({"cell_type":"markdown","source":"# t"},{"cell_type":"code","source":["def f():\n","    return 1\n"]}]})";
  ParseResult r = parse_file(cache, std::nullopt, "nb/a.ipynb", python_nb);
  ASSERT_GT(r.nodes.size(), 1u);
  EXPECT_EQ(r.nodes[0].kind, NodeKind::File);
  EXPECT_EQ(r.nodes[1].language, "python");

  // A kernel language whose cells are not read still gives a File node under that language, with
  // an end line of 1 and no edges.
  EXPECT_EQ(parse_result_to_compact_json(parse_file(
                cache, std::nullopt, "tests/s.ipynb", R"({"metadata":{"kernelspec":{"language":"scala"}},"cells":[]})")),
            R"([[["File","tests/s.ipynb","tests/s.ipynb",1,1,"scala",null,null,null,null,true,{}]],[]])");
  // With no metadata the language falls back to python. Text that is not JSON, checked last,
  // leaves no File node either.
  ParseResult empty = parse_file(cache, std::nullopt, "e.ipynb", R"({"cells":[]})");
  ASSERT_EQ(empty.nodes.size(), 1u);
  EXPECT_EQ(empty.nodes[0].language, "python");
  EXPECT_EQ(parse_result_to_compact_json(parse_file(cache, std::nullopt, "x.ipynb", "not json")), "[[],[]]");
}

}  // namespace
}  // namespace holvek::parser
