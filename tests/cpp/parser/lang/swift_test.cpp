// The Swift walker and its dispatcher tail.
#include <gtest/gtest.h>

#include "parser/lang/parse_lines.h"

namespace holvek::parser {
namespace {

// Runs Swift sources through the dispatcher and checks the rendered nodes and edges, including the
// steps that follow the walk, such as resolving calls to definitions of the same file. The first
// test compares a whole file; the others look at test methods, at bridges to artifacts opened at
// run time, and at input nested or chained 100,000 deep. lines_starting narrows the rendered lines
// to one kind of edge by their prefix.
TEST(Swift, TypesFunctionsImportsAndCalls) {
  auto lines = parse_lines("App.swift",
                           "import Foundation\n"
                           "#if os(iOS)\n"
                           "import UIKit\n"
                           "#endif\n"
                           "final class Store: Base<Item>, Codable {\n"
                           "  struct Entry { var x: Int }\n"
                           "  func save() { helper(); self.flush(); a.b.c() }\n"
                           "  func flush() {}\n"
                           "  init() { helper() }\n"
                           "}\n"
                           "extension Store: Sendable { func extra() {} }\n"
                           "protocol Loader: AnyObject { func load() }\n"
                           "actor Worker { import Nested }\n"
                           "indirect enum Tree { case leaf }\n"
                           "func helper() {}\n"
                           "let top = helper()\n");
  std::vector<std::string> want = {
      R"(Class Store 5-10 {"swift_kind":"class","type_role":"class"})",
      R"(Class Entry 6-6 {"container_role":"data_container","swift_kind":"struct","type_role":"struct","value_semantics":true})",
      "Function save in Store 7-7 {}",
      "Function flush in Store 8-8 {}",
      R"(Class Store 11-11 {"swift_kind":"extension","type_role":"class"})",
      "Function extra in Store 11-11 {}",
      R"(Class Loader 12-12 {"is_abstract":true,"is_contract":true,"swift_kind":"protocol","type_role":"protocol"})",
      R"(Class Worker 13-13 {"swift_kind":"actor","type_role":"class"})",
      R"(Class Tree 14-14 {"container_role":"data_container","swift_kind":"enum","type_role":"enum","value_semantics":true})",
      "Function helper 15-15 {}",
      "IMPORTS_FROM App.swift -> Foundation",
      "IMPORTS_FROM App.swift -> UIKit",
      "CONTAINS App.swift -> App.swift::Store",
      // Only the first supertype, without its type arguments.
      "INHERITS App.swift::Store -> Base",
      "CONTAINS App.swift -> App.swift::Entry",
      "CONTAINS App.swift::Store -> App.swift::Store.save",
      "CALLS App.swift::Store.save -> App.swift::helper",
      "CALLS App.swift::Store.save -> App.swift::Store.flush",
      "CALLS App.swift::Store.save -> c",
      "CONTAINS App.swift::Store -> App.swift::Store.flush",
      "CALLS App.swift -> App.swift::helper",
      "CONTAINS App.swift -> App.swift::Store",
      "INHERITS App.swift::Store -> Sendable",
      "CONTAINS App.swift::Store -> App.swift::Store.extra",
      "CONTAINS App.swift -> App.swift::Loader",
      "INHERITS App.swift::Loader -> AnyObject",
      "CONTAINS App.swift -> App.swift::Worker",
      "CONTAINS App.swift -> App.swift::Tree",
      "CONTAINS App.swift -> App.swift::helper",
      "CALLS App.swift -> App.swift::helper",
  };
  EXPECT_EQ(lines, want);
}

TEST(Swift, TestMethodsAreTestNodesWithoutTestedBy) {
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, "LoginTests.swift",
                             "class LoginTests: XCTestCase { func testLogin() { login() } }\nfunc login() {}\n");
  // The four nodes are the File, the class, testLogin and login, which puts the test method at
  // index 2.
  ASSERT_EQ(r.nodes.size(), 4u);
  EXPECT_EQ(r.nodes[2].kind, NodeKind::Test);
  EXPECT_TRUE(r.nodes[2].is_test);
  // testLogin calls login, which is defined in the same file, and still no TESTED_BY edge may come
  // out of it.
  for (const ParsedEdge& e : r.edges) EXPECT_NE(e.kind, EdgeKind::TestedBy);
}

TEST(Swift, RuntimeBridges) {
  auto bridges = lines_starting(parse_lines("L.swift",
                                            "func load(path: String) {\n"
                                            "  dlopen(\"libx.so\", RTLD_NOW)\n"
                                            "  dlopen(path, RTLD_NOW)\n"
                                            "  dlopen(\"\\(dir)/libx.so\", RTLD_NOW)\n"
                                            "  dlopen(\"\", 0)\n"
                                            "  let d = Data(contentsOf: url)\n"
                                            "  FileManager.createFile(atPath: \"out.txt\")\n"
                                            "  FileManager.default.createFile(atPath: \"x\")\n"
                                            "  Process.run(\"a\").run(\"b\")\n"
                                            "}\n"),
                                "CROSS_ARTIFACT");
  std::vector<std::string> want = {
      "CROSS_ARTIFACT L.swift::load -> libx.so HIGH",
      "CROSS_ARTIFACT L.swift::load -> <dynamic:dlopen@L.swift:3> LOW",
      // Interpolated and empty literals are computed or name nothing.
      "CROSS_ARTIFACT L.swift::load -> <dynamic:dlopen@L.swift:4> LOW",
      "CROSS_ARTIFACT L.swift::load -> <dynamic:dlopen@L.swift:5> LOW",
      "CROSS_ARTIFACT L.swift::load -> out.txt HIGH",
      // Only the inner call's callee is Process.run; the outer one has
      // three parts.
      "CROSS_ARTIFACT L.swift::load -> a HIGH",
  };
  EXPECT_EQ(bridges, want);
}

TEST(Swift, DeepNestingReturnsAResult) {
  // The two sources nest in different ways: parentheses put each expression inside another, while
  // in a chain such as x.g().g() each call is the callee part of the next, so the tree grows deep
  // on its left side.
  std::string nested = "func f() { let x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + " }\n";
  std::string chain = "func f() { x";
  for (int i = 0; i < 100000; ++i) chain += ".g()";
  chain += " }\n";
  for (const std::string* src : {&nested, &chain}) {
    auto lines = parse_lines("deep.swift", *src);
    // front() needs a non-empty list, so this check comes first and ends the test if it fails.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Function f 1-1 {}");
  }
  // All these edges have the same source and target and still count one by one: repeated calls are
  // not merged.
  EXPECT_EQ(lines_starting(parse_lines("deep.swift", chain), "CALLS").size(), 100000u);
}

}  // namespace
}  // namespace holvek::parser
