// The Go walker through the dispatcher: types and their roles, functions
// and methods with receivers, imports, calls, runtime bridges.
#include <gtest/gtest.h>

#include "parsed_lines.h"
#include "parser/lang/go_scopes.h"

namespace holvek::parser {
namespace {

using walker_lines::parsed_edges;
using walker_lines::parsed_lines;

// Feeds small Go sources to the parser and compares the nodes and edges that come back. Most tests
// flatten the result to text through parsed_lines or parsed_edges and compare whole ordered lists,
// so an extra, missing or reordered entry fails as surely as a wrong one. The others call
// parse_file and read the fields directly, or call the type-text functions without parsing
// anything. Line numbers in the expected strings count from the package clause as 1, so adding a
// line to a fixture shifts the numbers after it.
TEST(GoWalker, TypesAndImports) {
  auto lines = parsed_lines("pkg/shapes.go",
                            "package shapes\n"
                            "import (\n"
                            "\t\"fmt\"\n"
                            "\tstr \"strings\"\n"
                            "\t_ `embed`\n"
                            ")\n"
                            "import . \"mod/pkg/util\"\n"
                            "type Point struct{ X, Y int }\n"
                            "type Reader interface{ Read() }\n"
                            "type ID int\n"
                            "type (\n"
                            "\tA struct{}\n"
                            "\tB = A\n"
                            ")\n"
                            "type List[T any] struct{ items []T }\n");
  // What is absent matters too: the blank import at 5 gives no IMPORTS_FROM edge, and the alias B
  // = A at 13 gives neither a Class nor a CONTAINS edge. The renamed import at 4 is recorded by
  // its path, strings, not by str.
  std::vector<std::string> want = {
      R"(Class Point {"container_role":"data_container","type_role":"struct","value_semantics":true} @8-8)",
      R"(Class Reader {"is_abstract":true,"is_contract":true,"type_role":"interface"} @9-9)",
      R"(Class ID {"type_role":"class"} @10-10)",
      R"(Class A {"container_role":"data_container","type_role":"struct","value_semantics":true} @12-12)",
      R"(Class List {"container_role":"data_container","type_role":"struct","value_semantics":true} @15-15)",
      "IMPORTS_FROM pkg/shapes.go -> fmt @3",
      "IMPORTS_FROM pkg/shapes.go -> strings @4",
      "IMPORTS_FROM pkg/shapes.go -> mod/pkg/util @7",
      "CONTAINS pkg/shapes.go -> pkg/shapes.go::Point @8",
      "CONTAINS pkg/shapes.go -> pkg/shapes.go::Reader @9",
      "CONTAINS pkg/shapes.go -> pkg/shapes.go::ID @10",
      "CONTAINS pkg/shapes.go -> pkg/shapes.go::A @12",
      "CONTAINS pkg/shapes.go -> pkg/shapes.go::List @15",
  };
  EXPECT_EQ(lines, want);
}

TEST(GoWalker, FunctionsMethodsAndCallers) {
  // Each odd shape here pins a rule. A call in a package-level initializer has the file as its
  // source, and calls inside the goroutine's function literal belong to Handle. The type declared
  // in Handle's body is still contained by the file. Server is declared nowhere in the source, yet
  // it becomes Handle's container from the receiver alone. List[T] is reduced to List, and a
  // receiver whose type has no name, func(), leaves Odd a plain function of the file.
  auto lines = parsed_lines("srv/server.go",
                            "package srv\n"
                            "var loaded = load()\n"
                            "func load() int { return 1 }\n"
                            "func (s *Server) Handle(w Writer, r *Request) {\n"
                            "\tfmt.Println(\"hi\")\n"
                            "\ts.mu.Lock()\n"
                            "\tgo func() { pkg.New().Run(load()) }()\n"
                            "\ttype local struct{}\n"
                            "}\n"
                            "func (l *List[T]) Len() int { return len(l.items) }\n"
                            "func (f func()) Odd() {}\n");
  // Order is part of the check: nodes come first, then edges as the walk meets them. For
  // pkg.New().Run(load()) the outer call Run is listed first, then New from its operand, then load
  // from its arguments. In go_via, an operand chain that starts at the method's receiver is given
  // by the receiver's type, so s.mu.Lock() yields Server, mu.
  std::vector<std::string> want = {
      "Function load () @3-3",
      "Function Handle in Server (w Writer, r *Request) @4-9",
      R"(Class local {"container_role":"data_container","type_role":"struct","value_semantics":true} @8-8)",
      "Function Len in List () @10-10",
      "Function Odd () @11-11",
      "CALLS srv/server.go -> srv/server.go::load @2 {\"call_form\":\"bare\"}",
      "CONTAINS srv/server.go -> srv/server.go::load @3",
      "CONTAINS srv/server.go::Server -> srv/server.go::Server.Handle @4",
      // Names the file neither binds nor imports, and a field whose type it
      // cannot name: the steps to the receiver are the package pass's.
      R"(CALLS srv/server.go::Server.Handle -> Println @5 {"call_form":"member","go_via":["","fmt"]})",
      R"(CALLS srv/server.go::Server.Handle -> Lock @6 {"call_form":"member","go_via":["Server","mu"]})",
      R"x(CALLS srv/server.go::Server.Handle -> Run @7 {"call_form":"member","go_via":["","pkg","New()"]})x",
      R"(CALLS srv/server.go::Server.Handle -> New @7 {"call_form":"member","go_via":["","pkg"]})",
      "CALLS srv/server.go::Server.Handle -> srv/server.go::load @7 {\"call_form\":\"bare\"}",
      "CONTAINS srv/server.go -> srv/server.go::local @8",
      "CONTAINS srv/server.go::List -> srv/server.go::List.Len @10",
      "CALLS srv/server.go::List.Len -> len @10 {\"call_form\":\"bare\"}",
      "CONTAINS srv/server.go -> srv/server.go::Odd @11",
  };
  EXPECT_EQ(lines, want);
}

TEST(GoWalker, RuntimeBridges) {
  struct Case {
    const char* call;
    const char* want;  // target, role, tier; empty when no bridge
  };
  // A bridge needs both the package operand and the exact function name: x.Command and
  // exec.CommandContext give none. A literal argument becomes the target at HIGH; a variable or a
  // missing argument gives a placeholder built from the call, file and line, at LOW. Literal text
  // is kept as written in the source, so the doubled backslash in the os.Open case stays doubled.
  const Case cases[] = {
      {"exec.Command(\"ls\", \"-l\")", "ls invokes_binary HIGH"},
      {"exec.Command(name)", "<dynamic:exec.Command@m.go:2> invokes_binary LOW"},
      {"exec.Command()", "<dynamic:exec.Command@m.go:2> invokes_binary LOW"},
      {"os.ReadFile(`config.json`)", "config.json reads_file HIGH"},
      {"os.Open(\"a\\\\b.txt\")", "a\\\\b.txt reads_file HIGH"},
      {"os.WriteFile(\"\", data, 0o644)", "<dynamic:os.WriteFile@m.go:2> writes_file LOW"},
      {"plugin.Open(\"p.so\")", "p.so loads_shared_library HIGH"},
      {"x.Command(\"ls\")", ""},
      {"exec.CommandContext(ctx, \"ls\")", ""},
      {"os.Create(\"f\")", ""},
  };
  for (const Case& c : cases) {
    ParserCache cache;
    std::string src = std::string("package m\nfunc run() { ") + c.call + " }\n";
    ParseResult r = parse_file(cache, std::nullopt, "m.go", src);
    std::string got;
    // An ordinary call edge may stand beside the bridge, so other kinds are skipped. With no
    // bridge got stays empty, which is what the last three cases expect; with several, only the
    // last would be compared.
    for (const auto& e : r.edges) {
      if (e.kind != EdgeKind::CrossArtifact) continue;
      EXPECT_EQ(e.source, "m.go::run") << c.call;
      EXPECT_EQ(e.extra["source_language"], JsonValue("go"));
      got = e.target + " " + e.extra["relationship_role"].get<std::string>() + " " +
            e.extra["confidence_tier"].get<std::string>();
    }
    EXPECT_EQ(got, c.want) << c.call;
  }
}

// Neither the _test.go suffix nor the Test prefix of a function sets is_test here, and no TestedBy
// edge comes from TestServe calling serve. The same suffix under a tests/ directory does mark the
// first node.
TEST(GoWalker, TestFilesAndUnparseableInput) {
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, "pkg/server_test.go",
                             "package pkg\nfunc TestServe(t *testing.T) { serve() }\nfunc serve() {}\n");
  // Stops the test on a wrong count, since the next checks index into nodes.
  ASSERT_EQ(r.nodes.size(), 3u);
  EXPECT_FALSE(r.nodes[0].is_test);
  EXPECT_EQ(r.nodes[1].kind, NodeKind::Function);
  EXPECT_FALSE(r.nodes[1].is_test);
  for (const auto& e : r.edges) EXPECT_NE(e.kind, EdgeKind::TestedBy);
  EXPECT_TRUE(parse_file(cache, std::nullopt, "tests/a_test.go", "package a\n").nodes[0].is_test);

  // Input that is not Go still yields a result with its single node and no edges, rather than a
  // failure the caller must handle.
  ParseResult junk = parse_file(cache, std::nullopt, "bad.go", "\x01\x02 }}}{{ ((");
  EXPECT_EQ(junk.nodes.size(), 1u);
  EXPECT_TRUE(junk.edges.empty());
}

// A walk that recursed once per parenthesis could run out of stack at this depth. The call sits at
// the innermost level, so the edge also proves that the walk got all the way down instead of
// giving up early.
TEST(GoWalker, DeepNestingReturnsAResult) {
  const int depth = 100000;
  std::string src = "package p\nfunc f() { x := " + std::string(depth, '(') + "g()" + std::string(depth, ')') +
                    "\n}\n";
  auto edges = parsed_edges("p.go", src, EdgeKind::Calls);
  EXPECT_EQ(edges, (std::vector<std::string>{"CALLS p.go::f -> g @2 {\"call_form\":\"bare\"}"}));
}

// The name each import gives its package, read from the call that uses it:
// a call through a package name is marked as such, with the import's path;
// a selector call on any other name is a member call on a package-level
// value the package's other files may declare, and one on the method's
// receiver its type's method.
TEST(GoWalker, PackageNamesOfImports) {
  struct Case {
    const char* import;
    const char* call;
    const char* path;  // the import path a call through the package keeps; null for none
  };
  // With no alias, the name comes from the last path segment, adjusted: yaml.v3 loses its version
  // suffix, a final v2 segment is passed over for cobra, and go-sqlite3 loses its go- prefix. An
  // alias replaces the derived name, so strings no longer names the package once it is imported as
  // str. Blank and dot imports bind no name to call through.
  const Case cases[] = {
      {"\"fmt\"", "fmt.Println()", "fmt"},
      {"str \"strings\"", "str.Println()", "strings"},
      {"str \"strings\"", "strings.Println()", nullptr},
      {"\"net/url\"", "url.Println()", "net/url"},
      {"\"gopkg.in/yaml.v3\"", "yaml.Println()", "gopkg.in/yaml.v3"},
      {"\"github.com/a/cobra/v2\"", "cobra.Println()", "github.com/a/cobra/v2"},
      {"\"github.com/a/go-sqlite3\"", "sqlite3.Println()", "github.com/a/go-sqlite3"},
      {"_ \"embed\"", "embed.Println()", nullptr},
      {". \"mod/util\"", "util.Println()", nullptr},
  };
  for (const Case& c : cases) {
    const std::string operand = std::string(c.call).substr(0, std::string(c.call).find('.'));
    // The edge expected when the operand names no import: for strings.Println() under the alias
    // str, go_via ends in strings.
    const std::string member = "CALLS g.go::Printer.Println -> Println @4 {\"call_form\":\"member\",\"go_via\":[\"\",\"" +
                               operand + "\"]}";
    SCOPED_TRACE(std::string(c.import) + " " + c.call);
    // The enclosing method is called Println as well, so a walker that matched on the bare name
    // would link the call to Printer.Println itself and fail the comparison.
    std::string source = std::string("package g\nimport ") + c.import +
                         "\ntype Printer struct{}\nfunc (p Printer) Println() { " + c.call + " }\n";
    auto calls = parsed_edges("g.go", source, EdgeKind::Calls);
    ASSERT_EQ(calls.size(), 1u);
    const std::string marked = std::string("CALLS g.go::Printer.Println -> Println @4 {\"callee_binding\":\"module\",") +
                               "\"go_import\":\"" + (c.path ? c.path : "") + "\"}";
    EXPECT_EQ(calls[0], c.path ? marked : member);
  }
  // The one operand that does lead back to the enclosing method: p is the receiver, so the target
  // is the full name in this file. There is no import line, hence 3 instead of 4.
  auto own = parsed_edges("g.go", "package g\ntype Printer struct{}\nfunc (p Printer) Println() { p.Println() }\n",
                          EdgeKind::Calls);
  EXPECT_EQ(own, (std::vector<std::string>{
                     "CALLS g.go::Printer.Println -> g.go::Printer.Println @3 {\"go_receiver\":\"Printer\"}"}));
}

// A declared type's stored text names the type again: its containers, the
// import path (which may hold dots) and the name after the last dot.
TEST(GoWalker, DeclaredTypeTextsRoundTrip) {
  struct Case {
    const char* text;
    int elements;
    const char* package;
    const char* name;
  };
  // Only the last dot separates package from name, since paths hold dots of their own:
  // [][]gopkg.in/yaml.v3.Node gives 2 elements, package gopkg.in/yaml.v3 and name Node.
  const Case cases[] = {
      {"Command", 0, "", "Command"},
      {"[]Command", 1, "", "Command"},
      {"github.com/spf13/pflag.FlagSet", 0, "github.com/spf13/pflag", "FlagSet"},
      {"[][]gopkg.in/yaml.v3.Node", 2, "gopkg.in/yaml.v3", "Node"},
      {"example.com.T", 0, "example.com", "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GoType type = go_type_from_text(c.text);
    EXPECT_EQ(type.elements, c.elements);
    EXPECT_EQ(type.package, c.package);
    EXPECT_EQ(type.name, c.name);
    // Writing the parsed type back must give the same text, so go_type_text and go_type_from_text
    // have to change together.
    EXPECT_EQ(go_type_text(type), c.text);
  }
  // Text with nothing after its last dot gives an empty name, which a caller can test for instead
  // of an error.
  EXPECT_TRUE(go_type_from_text("pkg.").name.empty());
  EXPECT_TRUE(go_type_from_text("").name.empty());
}

}  // namespace
}  // namespace holvek::parser
