// The JavaScript, TypeScript and TSX extractor on compact fixtures: the
// walk's nodes and edges, test blocks, bindings, references and bridges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/extractors.h"
#include "parser/grammars.h"
#include "parser/lang/javascript/js.h"
#include "parser/tree_util.h"
#include "sample_file.h"
#include "parser/extra_text.h"

namespace holvek::parser {
namespace {

// Parses the source with the parser chosen by language and runs the extractor on it. Any language
// other than "javascript" or "tsx" gets the TypeScript parser, though the string itself is passed
// on unchanged. No root is given, so import targets are expected as they are written in the
// source.
ParseResult extract(std::string_view source, std::string_view path = "src/a.ts",
                    std::string_view language = "typescript") {
  ParserPtr parser = language == "javascript" ? new_javascript_parser()
                     : language == "tsx"      ? new_tsx_parser()
                                              : new_typescript_parser();
  // The caches are new for each call, so nothing resolved for one fixture can leak into the next.
  JsResolutionCaches caches;
  return extract_js_like(path, source, language, parser.get(), std::nullopt, caches);
}

// Renders a node as kind, name, optional parent, line range and whichever optional parts are set.
// An absent part leaves no trace in the text, so a wanted line such as "Function run in Shape 3-3
// params=()" also asserts that there is no return type and no extra data.
std::string node_line(const ParsedNode& n) {
  std::string out = std::string(node_kind_name(n.kind)) + " " + n.name;
  if (n.parent_name) out += " in " + *n.parent_name;
  out += " " + std::to_string(n.line_start) + "-" + std::to_string(n.line_end);
  if (n.params) out += " params=" + *n.params;
  if (n.return_type) out += " ret=" + *n.return_type;
  if (!n.extra.empty()) out += " " + extra_text(n.extra);
  return out;
}

// Renders an edge as kind, source, target and line, for example "CALLS src/a.ts -> save @13",
// followed by its extra data if there is any.
std::string edge_line(const ParsedEdge& e) {
  std::string out = std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target + " @" +
                    std::to_string(e.line);
  // A cross-artifact edge prints without its extra data, so a test that cares about those fields
  // has to read them from the edge itself, as RuntimeBridges does.
  if (!e.extra.empty() && e.kind != EdgeKind::CrossArtifact) out += " " + extra_text(e.extra);
  return out;
}

// Nodes after the File node, then edges, one line each.
std::vector<std::string> lines(const ParseResult& r, bool with_edges = true) {
  std::vector<std::string> out;
  // Index 0 is the File node, which FileNodeAndLineCount checks on its own. Starting at 1 also
  // keeps an empty node list harmless.
  for (size_t i = 1; i < r.nodes.size(); ++i) out.push_back(node_line(r.nodes[i]));
  if (with_edges)
    for (const auto& e : r.edges) out.push_back(edge_line(e));
  return out;
}

// Keeps the order in which the extractor emitted the edges, so comparing the result with a wanted
// vector checks the sequence as well as the content.
std::vector<std::string> edges_of(const ParseResult& r, EdgeKind kind) {
  std::vector<std::string> out;
  for (const auto& e : r.edges)
    if (e.kind == kind) out.push_back(edge_line(e));
  return out;
}

TEST(JsExtractor, FileNodeAndLineCount) {
  auto empty = extract("");
  ASSERT_EQ(empty.nodes.size(), 1u);
  EXPECT_EQ(empty.nodes[0].kind, NodeKind::File);
  EXPECT_EQ(empty.nodes[0].line_end, 1);
  EXPECT_EQ(empty.nodes[0].language, "typescript");
  EXPECT_TRUE(empty.edges.empty());
  EXPECT_EQ(extract("let a = 1;\nlet b = 2;").nodes[0].line_end, 2);
  // The source is empty here, so the test flag can only come from the path.
  EXPECT_TRUE(extract("", "src/a.spec.ts").nodes[0].is_test);

  JsResolutionCaches caches;
  // With a null parser the function in the source is not extracted: the result is the File node
  // alone rather than a failure.
  auto no_parser = extract_js_like("a.js", "function f() {}", "javascript", nullptr, std::nullopt, caches);
  EXPECT_EQ(no_parser.nodes.size(), 1u);
}

TEST(JsExtractor, ClassesTypesAndHeritage) {
  // Comparable<Shape> is a generic type and gets no IMPLEMENTS edge, while the plain name Drawable
  // does. The interface's own extends clause yields no INHERITS edge either.
  auto r = extract(
      "class Shape extends Base implements Drawable, Comparable<Shape> {\n"
      "  area(): number { return 0; }\n"
      "  run() { class Local extends Inner {} }\n"
      "}\n"
      "interface Repo extends Store { find(id: string): Item; }\n"
      "enum Color { Red }\n"
      "type Id = string;\n"
      "abstract class Job { abstract run(): void; start() {} }\n");
  // Interfaces, enums and type aliases all come out as Class nodes, and type_role is what tells
  // them apart. A return type keeps its leading colon, as in "ret=: number", because it is the
  // annotation's text. A class's heritage edges follow directly after its own CONTAINS edge and
  // before those of its members.
  std::vector<std::string> want = {
      R"(Class Shape 1-4 {"type_role":"class"})",
      "Function area in Shape 2-2 params=() ret=: number",
      "Function run in Shape 3-3 params=()",
      R"(Class Local in Shape 3-3 {"type_role":"class"})",
      R"(Class Repo 5-5 {"is_abstract":true,"is_contract":true,"type_role":"interface"})",
      R"(Function find in Repo 5-5 params=(id: string) ret=: Item {"is_abstract":true})",
      R"(Class Color 6-6 {"type_role":"enum"})",
      R"(Class Id 7-7 {"type_role":"type_alias"})",
      R"(Class Job 8-8 {"is_abstract":true,"type_role":"class"})",
      R"(Function run in Job 8-8 params=() ret=: void {"is_abstract":true})",
      "Function start in Job 8-8 params=()",
      "CONTAINS src/a.ts -> src/a.ts::Shape @1",
      R"(INHERITS src/a.ts::Shape -> Base @1 {"relationship_role":"extends","syntax_source":"class_declaration"})",
      R"(IMPLEMENTS src/a.ts::Shape -> Drawable @1 {"relationship_role":"implements","syntax_source":"class_declaration"})",
      "CONTAINS src/a.ts::Shape -> src/a.ts::Shape.area @2",
      "CONTAINS src/a.ts::Shape -> src/a.ts::Shape.run @3",
      // A class declared in a method: contained by the file, named under
      // the class, with its own heritage only.
      "CONTAINS src/a.ts -> src/a.ts::Shape.Local @3",
      R"(INHERITS src/a.ts::Shape.Local -> Inner @3 {"relationship_role":"extends","syntax_source":"class_declaration"})",
      "CONTAINS src/a.ts -> src/a.ts::Repo @5",
      "CONTAINS src/a.ts::Repo -> src/a.ts::Repo.find @5",
      "CONTAINS src/a.ts -> src/a.ts::Color @6",
      "CONTAINS src/a.ts -> src/a.ts::Id @7",
      "CONTAINS src/a.ts -> src/a.ts::Job @8",
      "CONTAINS src/a.ts::Job -> src/a.ts::Job.run @8",
      "CONTAINS src/a.ts::Job -> src/a.ts::Job.start @8",
  };
  EXPECT_EQ(lines(r), want);
}

// Checks which classes are marked as data containers. Each source declares one class, and only the
// presence of the container_role key is compared.
TEST(JsExtractor, DataContainers) {
  struct Case {
    const char* source;
    bool container;
  };
  // The cases come in contrasting pairs. The DTO suffix is case-sensitive and outweighs a method.
  // Without it a class needs fields and no functions: an empty class fails, and so does one whose
  // only field holds an object with a method. A decorator on a member is enough even beside a
  // method, but one on the class itself is not.
  const Case cases[] = {
      {"class UserDTO { run() {} }", true},
      {"class Userdto { run() {} }", false},
      {"class Point { x = 1; y = 2; }", true},
      {"class Point { x = 1; norm() { return 1; } }", false},
      {"class Empty {}", false},
      {"class Shape { handlers = { click() {} }; }", false},
      {"class Row { @Table() name: string; go() {} }", true},
      {"@Entity() export class Account { go() {} }", false},
  };
  for (const Case& c : cases) {
    auto r = extract(c.source);
    // Stops the test before nodes[1], the class after the File node, is read from a list that may
    // be too short.
    ASSERT_GE(r.nodes.size(), 2u) << c.source;
    EXPECT_EQ(r.nodes[1].extra.contains("container_role"), c.container) << c.source;
  }
}

TEST(JsExtractor, FunctionsVariablesAndFields) {
  // Some declarations are here to show what gives no node: the number a, the destructuring pattern
  // { x } although a function is assigned to it, the computed method and the private one. The
  // fixture has an export, and its calls to undefined names are wanted as callee_binding "local";
  // fixtures without import or export want call_form "bare" for such calls.
  auto r = extract(
      "export function load(a: number, b?: string): void { helper(); }\n"
      "const a = 1, f = () => g(), h = async function (x) { return x; };\n"
      "class Job {\n"
      "  get size() { return 0; }\n"
      "  static async make() {}\n"
      "  [computed]() { inside(); }\n"
      "  #secret() {}\n"
      "  onClick = (e: Event): boolean => this.save(e);\n"
      "}\n"
      "items.map(item => render(item));\n"
      "const { x } = () => 1;\n"
      "function* gen() { yield 1; }\n");
  // The module neither defines nor imports helper, g, inside or render:
  // their calls are marked as bound outside the repository's functions.
  std::vector<std::string> want = {
      "Function load 1-1 params=(a: number, b?: string) ret=: void",
      "Function f 2-2 params=()",
      "Function h 2-2 params=(x)",
      "Class Job 3-9 {\"type_role\":\"class\"}",
      "Function size in Job 4-4 params=()",
      "Function make in Job 5-5 params=()",
      "Function onClick in Job 8-8 params=(e: Event) ret=: boolean",
      "Function gen 12-12 params=()",
      "CONTAINS src/a.ts -> src/a.ts::load @1",
      "CALLS src/a.ts::load -> helper @1 {\"callee_binding\":\"local\"}",
      "CONTAINS src/a.ts -> src/a.ts::f @2",
      "CALLS src/a.ts::f -> g @2 {\"callee_binding\":\"local\"}",
      "CONTAINS src/a.ts -> src/a.ts::h @2",
      "CONTAINS src/a.ts -> src/a.ts::Job @3",
      "CONTAINS src/a.ts::Job -> src/a.ts::Job.size @4",
      "CONTAINS src/a.ts::Job -> src/a.ts::Job.make @5",
      // Computed and private names have no name: their calls stay with
      // the enclosing source.
      "CALLS src/a.ts -> inside @6 {\"callee_binding\":\"local\"}",
      "CONTAINS src/a.ts::Job -> src/a.ts::Job.onClick @8",
      "CALLS src/a.ts::Job.onClick -> save @8 {\"call_form\":\"member\"}",
      // An anonymous callback is no node; its calls keep the file source.
      "CALLS src/a.ts -> map @10 {\"call_form\":\"builtin_member\"}",
      "CALLS src/a.ts -> render @10 {\"callee_binding\":\"local\"}",
      "CONTAINS src/a.ts -> src/a.ts::gen @12",
  };
  // The whole list is compared, so a surplus node or edge fails the test just as a missing one
  // does.
  EXPECT_EQ(lines(r), want);
}

// A function written where its plain name would be a class's own member or
// a top-level function, met before that definition, is named under the
// variable that holds it: the names held by right are known before the
// walk reaches them.
TEST(JsExtractor, NamesHeldByRightAreNotTakenEarlier) {
  auto r = extract(
      "export class A {\n"
      "  run() {\n"
      "    const o = { stop() { return 1; } };\n"
      "    return o.stop();\n"
      "  }\n"
      "  stop() { return 2; }\n"
      "}\n"
      "export function top() {\n"
      "  const o = { top() { return 1; } };\n"
      "  return o.top();\n"
      "}\n");
  std::vector<std::string> want = {
      "CONTAINS src/a.ts -> src/a.ts::A @1",
      "CONTAINS src/a.ts::A -> src/a.ts::A.run @2",
      "CONTAINS src/a.ts::A.run -> src/a.ts::A.run.o.stop @3",
      "CONTAINS src/a.ts::A -> src/a.ts::A.stop @6",
      "CONTAINS src/a.ts -> src/a.ts::top @8",
      "CONTAINS src/a.ts::top -> src/a.ts::top.o.top @9",
  };
  // Only the containment edges matter here, since their targets show the full qualified name each
  // function received.
  EXPECT_EQ(edges_of(r, EdgeKind::Contains), want);
}

TEST(JsExtractor, JavaScriptFieldDefinitionIsNoFieldFunction) {
  // The same kind of arrow function in a TypeScript class field becomes a Function node, as
  // onClick does in FunctionsVariablesAndFields. In JavaScript it does not, so the call to run has
  // the file as its source.
  auto r = extract("class A {\n  handler = (x) => run(x);\n}\n", "a.js", "javascript");
  std::vector<std::string> want = {
      // Its field still counts for the data-container shape.
      R"(Class A 1-3 {"container_role":"data_container","type_role":"class","value_semantics":true})",
      "CONTAINS a.js -> a.js::A @1",
      "CALLS a.js -> run @2 {\"call_form\":\"bare\"}",
  };
  EXPECT_EQ(lines(r), want);
}

TEST(JsExtractor, TestBlocks) {
  const char* source =
      "describe('suite', () => {\n"
      "  it('adds', () => { sum(1, 2); });\n"
      "  it(`works ${n} times`, done => { done(); });\n"
      "  test('', () => {});\n"
      "  describe.skip('x', () => {});\n"
      "  test.concurrent.each(rows)('row %s', () => {});\n"
      "  if (pattern.test(text)) schema.describe(x);\n"
      "});\n";
  auto r = extract(source, "src/a.test.ts");
  std::vector<std::string> want = {
      "Test describe:suite@L1 1-8",
      "Test it:adds@L2 2-2",
      "Test it:works @L3 3-3",
      "Test test@L4 4-4",
      "Test describe:x@L5 5-5",
      "Test test@L6 6-6",
      "CONTAINS src/a.test.ts -> src/a.test.ts::describe:suite@L1 @1",
      "CONTAINS src/a.test.ts::describe:suite@L1 -> src/a.test.ts::it:adds@L2 @2",
      "CALLS src/a.test.ts::it:adds@L2 -> sum @2 {\"call_form\":\"bare\"}",
      "CONTAINS src/a.test.ts::describe:suite@L1 -> src/a.test.ts::it:works @L3 @3",
      // done is the callback's parameter: no definition of that name.
      "CALLS src/a.test.ts::it:works @L3 -> done @3 {\"callee_binding\":\"parameter\"}",
      "CONTAINS src/a.test.ts::describe:suite@L1 -> src/a.test.ts::test@L4 @4",
      "CONTAINS src/a.test.ts::describe:suite@L1 -> src/a.test.ts::describe:x@L5 @5",
      "CONTAINS src/a.test.ts::describe:suite@L1 -> src/a.test.ts::test@L6 @6",
      // Members named test or describe on other receivers are calls.
      "CALLS src/a.test.ts::describe:suite@L1 -> test @7 {\"call_form\":\"builtin_member\"}",
      "CALLS src/a.test.ts::describe:suite@L1 -> describe @7 {\"call_form\":\"member\"}",
      "TESTED_BY sum -> src/a.test.ts::it:adds@L2 @2",
      "TESTED_BY done -> src/a.test.ts::it:works @L3 @3",
      "TESTED_BY test -> src/a.test.ts::describe:suite@L1 @7",
      "TESTED_BY describe -> src/a.test.ts::describe:suite@L1 @7",
  };
  EXPECT_EQ(lines(r), want);

  // Outside test files the same calls are plain calls.
  auto plain = extract("describe('suite', () => { it('adds', () => { sum(1, 2); }); });\n");
  // Neither callback gets a node, so all three calls share the file as their source, including
  // sum, which is two callbacks deep.
  std::vector<std::string> calls = {"CALLS src/a.ts -> describe @1 {\"call_form\":\"bare\"}", "CALLS src/a.ts -> it @1 {\"call_form\":\"bare\"}",
                                    "CALLS src/a.ts -> sum @1 {\"call_form\":\"bare\"}"};
  EXPECT_EQ(lines(plain), calls);
}

// A member chain that starts with it, test or describe is a test block
// whose base word is the chain's last test word; its modifiers keep
// working, and other members (step, configure) stay calls.
TEST(JsExtractor, MemberChainTestBlocks) {
  // The last test word decides: describe.it is an it block, and test.describe.serial is a describe
  // block. In test.serial no test word follows the first one, so the base stays test. The last
  // line collects chains that must not open a block.
  const char* source =
      "test.describe('Login', () => {\n"
      "  setup();\n"
      "  test('works', () => {});\n"
      "});\n"
      "describe.it('inner', () => {});\n"
      "test.describe.serial('S', () => {});\n"
      "test.describe.parallel.only('P', () => {});\n"
      "test.serial('T', () => {});\n"
      "test.step('x'); test.describe.configure({}); x.describe('y'); regex.test(s);\n";
  auto r = extract(source, "e2e/login.spec.ts");
  std::vector<std::string> want = {
      "Test describe:Login@L1 1-4",
      "Test test:works@L3 3-3",
      "Test it:inner@L5 5-5",
      "Test describe:S@L6 6-6",
      "Test describe:P@L7 7-7",
      "Test test:T@L8 8-8",
      "CONTAINS e2e/login.spec.ts -> e2e/login.spec.ts::describe:Login@L1 @1",
      "CALLS e2e/login.spec.ts::describe:Login@L1 -> setup @2 {\"call_form\":\"bare\"}",
      "CONTAINS e2e/login.spec.ts::describe:Login@L1 -> e2e/login.spec.ts::test:works@L3 @3",
      "CONTAINS e2e/login.spec.ts -> e2e/login.spec.ts::it:inner@L5 @5",
      "CONTAINS e2e/login.spec.ts -> e2e/login.spec.ts::describe:S@L6 @6",
      "CONTAINS e2e/login.spec.ts -> e2e/login.spec.ts::describe:P@L7 @7",
      "CONTAINS e2e/login.spec.ts -> e2e/login.spec.ts::test:T@L8 @8",
      "CALLS e2e/login.spec.ts -> step @9 {\"call_form\":\"member\"}",
      "CALLS e2e/login.spec.ts -> configure @9 {\"call_form\":\"member\"}",
      "CALLS e2e/login.spec.ts -> describe @9 {\"call_form\":\"member\"}",
      "CALLS e2e/login.spec.ts -> test @9 {\"call_form\":\"builtin_member\"}",
      "TESTED_BY setup -> e2e/login.spec.ts::describe:Login@L1 @2",
  };
  EXPECT_EQ(lines(r), want);
}

TEST(JsExtractor, TestNamesAndFiles) {
  struct NameCase {
    const char* name;
    const char* path;
    bool test;
  };
  // The prefixes and suffixes count in any file, and the prefix is loose enough to accept
  // Testimony. The runner words test and describe count only when the path is a test file, hence
  // the two opposite results for "test".
  const NameCase names[] = {
      {"TestSuite", "a.ts", true},   {"Testimony", "a.ts", true},   {"TEST_load", "a.ts", true},
      {"checks_test", "a.ts", true}, {"run_spec", "a.ts", true},    {"Test", "a.ts", true},
      {"test", "a.ts", false},       {"test", "a.test.ts", true},   {"Tes", "a.ts", false},
      {"testing", "a.ts", false},    {"describe", "a.spec.js", true},
  };
  for (const NameCase& c : names) EXPECT_EQ(is_js_test_name(c.name, c.path), c.test) << c.name << " " << c.path;

  struct FileCase {
    const char* path;
    bool test;
  };
  // The suffix is compared without regard to case, but only for some extensions: .test.tsx and
  // .test.mjs do not qualify by name. A tests directory qualifies the file whatever its name, as
  // tests/a.tsx shows.
  const FileCase files[] = {
      {"src/a.SPEC.TS", true},  {"src/a.test.js", true},  {"src/a.test.tsx", false}, {"tests/a.tsx", true},
      {"src/a.test.mjs", false}, {"a.ts", false},          {"src/app.ts", false},
  };
  for (const FileCase& c : files) EXPECT_EQ(is_js_test_file(c.path), c.test) << c.path;

  // A test name outside test files still gives a Test node, but no
  // TESTED_BY edges.
  auto r = extract("function test_login() { login(); }\n");
  EXPECT_EQ(r.nodes[1].kind, NodeKind::Test);
  // The login call comes from a Test node, so it is the path src/a.ts that keeps the edge from
  // being made.
  EXPECT_TRUE(edges_of(r, EdgeKind::TestedBy).empty());
}

TEST(JsExtractor, BindingsScopesAndReferences) {
  // Both classes have a run method, so the method name alone cannot settle a call; the receiver's
  // type must come from new Service() or from the annotation on u. Names used as values give
  // references only when they name a known function: handler does in the assignment, the exported
  // object and the argument list, while LIMIT and x give nothing.
  auto r = extract(
      "class Other { run() {} } class Service { run() {} }\n"
      "function handler() {}\n"
      "const s = new Service();\n"
      "s.run();\n"
      "function inner() { const t = new Service(); t.run(); }\n"
      "t.run();\n"
      "let u: Service = make();\n"
      "u.run();\n"
      "let cb = makeHandler();\n"
      "cb = handler;\n"
      "module.exports = { handler, other: handler, LIMIT };\n"
      "register(handler, LIMIT, x);\n"
      "const self = new Service(); self.run(); this.save();\n");
  std::vector<std::string> want = {
      "CALLS src/a.ts -> src/a.ts::Service.run @4",
      "CALLS src/a.ts::inner -> src/a.ts::Service @5",
      "CALLS src/a.ts::inner -> src/a.ts::Service.run @5",
      // The binding ended with inner's body: t is of unknown type.
      "CALLS src/a.ts -> run @6 {\"call_form\":\"member\"}",
      "CALLS src/a.ts -> make @7 {\"call_form\":\"bare\"}",
      "CALLS src/a.ts -> src/a.ts::Service.run @8",
      "CALLS src/a.ts -> makeHandler @9 {\"call_form\":\"bare\"}",
      "REFERENCES src/a.ts -> src/a.ts::handler @10",
      "REFERENCES src/a.ts -> src/a.ts::handler @11",
      "REFERENCES src/a.ts -> src/a.ts::handler @11",
      "CALLS src/a.ts -> register @12 {\"call_form\":\"bare\"}",
      "REFERENCES src/a.ts -> src/a.ts::handler @12",
      "CALLS src/a.ts -> src/a.ts::Service @13",
      "CALLS src/a.ts -> src/a.ts::Service.run @13",
      "CALLS src/a.ts -> save @13 {\"call_form\":\"member\"}",
  };
  // Calls and references are collected in one list because their order relative to each other is
  // part of what is checked; edges_of would separate them.
  std::vector<std::string> got;
  for (const auto& e : r.edges)
    if (e.kind == EdgeKind::Calls || e.kind == EdgeKind::References) got.push_back(edge_line(e));
  // The first call is the constructor on line 3.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "CALLS src/a.ts -> src/a.ts::Service @3");
  // Removing the constructor call, already checked above, leaves a list that lines up with want.
  got.erase(got.begin());
  EXPECT_EQ(got, want);
}

TEST(JsExtractor, FunctionScopesRestoreOuterBindings) {
  auto r = extract(
      "class A { go() {} } class B { go() {} }\n"
      "const s = new A();\n"
      "function f() { const s = new B(); s.go(); function g() { s.go(); } }\n"
      "s.go();\n"
      "class C { m() { const self = new A(); self.go(); } n() { self.go(); } }\n");
  std::vector<std::string> got;
  // The filter on the target's ending drops the constructor calls to A and B and keeps both
  // resolved targets such as B.go and the bare name go.
  for (const auto& e : r.edges)
    if (e.kind == EdgeKind::Calls && e.target.ends_with("go")) got.push_back(edge_line(e));
  std::vector<std::string> want = {
      "CALLS src/a.ts::f -> src/a.ts::B.go @3",
      "CALLS src/a.ts::g -> src/a.ts::B.go @3",
      "CALLS src/a.ts -> src/a.ts::A.go @4",
      "CALLS src/a.ts::C.m -> src/a.ts::A.go @5",
      // In n, self names the enclosing class again, not m's A; C lacks go,
      // so the call is a member call of the name.
      "CALLS src/a.ts::C.n -> go @5 {\"call_form\":\"member\"}",
  };
  EXPECT_EQ(got, want);
}

TEST(JsExtractor, RuntimeBridges) {
  // The fixture never imports fs or child_process, so the receiver's written name is enough for a
  // bridge. The last line reaches fs through require and gets none, which leaves five bridges for
  // six calls.
  auto r = extract(
      "fs.readFileSync('config.json');\n"
      "fs.readFileSync(path);\n"
      "fs.promises.writeFile(`out/${name}.txt`, data);\n"
      "child_process.exec('');\n"
      "child_process.spawn(`ls`);\n"
      "require('fs').readFileSync('a');\n",
      "src/a.js", "javascript");
  std::vector<std::string> bridges;
  // The role, tier and language are read straight from the extra data, because edge_line leaves
  // them out for this kind.
  for (const auto& e : r.edges)
    if (e.kind == EdgeKind::CrossArtifact)
      bridges.push_back(e.target + " " + e.extra["relationship_role"].get<std::string>() + " " +
                        e.extra["confidence_tier"].get<std::string>() + " " +
                        e.extra["source_language"].get<std::string>());
  // A literal argument becomes the target with tier HIGH, and a template without interpolation
  // counts as literal, so `ls` gives "ls". A variable, an interpolated template or an empty string
  // gives a placeholder with tier LOW. The placeholder carries the callee, path and line, which
  // keeps unknown targets at different places distinct.
  std::vector<std::string> want = {
      "config.json reads_file HIGH javascript",
      "<dynamic:fs.readFileSync@src/a.js:2> reads_file LOW javascript",
      "<dynamic:fs.promises.writeFile@src/a.js:3> writes_file LOW javascript",
      "<dynamic:child_process.exec@src/a.js:4> invokes_binary LOW javascript",
      "ls invokes_binary HIGH javascript",
  };
  EXPECT_EQ(bridges, want);
  // A bridge is added beside the ordinary call edge and does not replace it.
  EXPECT_EQ(edge_line(r.edges[0]), "CALLS src/a.js -> readFileSync @1 {\"call_form\":\"member\"}");
}

TEST(JsExtractor, ImportsAndJsxWithoutResolution) {
  auto r = extract(
      "import { helper as h, other } from './util';\n"
      "import * as UI from './ui';\n"
      "import './side';\n"
      "export { x } from './y';\n"
      "export default 'literal';\n"
      "export function Button() { return <div><Card /><UI.Panel /><h /></div>; }\n"
      "h(); other();\n",
      "src/a.tsx", "tsx");
  // Capitalised JSX tags count as calls from the component, and a dotted tag such as UI.Panel is a
  // member call of its last name. The lowercase tags div and h give no edge, even though h is also
  // an imported name.
  std::vector<std::string> want = {
      "Function Button 6-6 params=()",
      "IMPORTS_FROM src/a.tsx -> ./util @1",
      "IMPORTS_FROM src/a.tsx -> ./ui @2",
      "IMPORTS_FROM src/a.tsx -> ./side @3",
      "IMPORTS_FROM src/a.tsx -> ./y @4",
      "IMPORTS_FROM src/a.tsx -> literal @5",
      "CONTAINS src/a.tsx -> src/a.tsx::Button @6",
      "CALLS src/a.tsx::Button -> Card @6 {\"call_form\":\"bare\"}",
      "CALLS src/a.tsx::Button -> Panel @6 {\"call_form\":\"member\"}",
      // Relative paths are not probed without a root: the aliased import
      // keeps the name it has in its module.
      "CALLS src/a.tsx -> helper @7 {\"call_form\":\"bare\"}",
      "CALLS src/a.tsx -> other @7 {\"call_form\":\"bare\"}",
  };
  EXPECT_EQ(lines(r), want);
}

// Tests js_call_string_argument directly on parsed trees, without running the extractor. One
// parser serves all the cases.
TEST(JsExtractor, SyntaxReaders) {
  ParserPtr parser = new_typescript_parser();
  struct Case {
    const char* source;
    const char* argument;  // "-" for none
    bool interpolated;
  };
  // The reader returns the first literal piece, not the evaluated string. An escape ends that
  // piece, so "a\nb" gives "a", and a string that is only an escape gives its raw two characters.
  // An interpolation before the text is skipped but still sets the flag. An empty string is a
  // present, empty argument, unlike a plain name or a tagged template, which give none.
  const Case cases[] = {
      {"f('plain')", "plain", false},
      {"f(\"a\\nb\")", "a", false},
      {"f('\\n')", "\\n", false},
      {"f(`${x} tail`)", " tail", true},
      {"f(`works ${x}`)", "works ", true},
      {"f('')", "", false},
      {"f(name)", "-", false},
      {"f`tagged`", "-", false},
  };
  for (const Case& c : cases) {
    std::string source = c.source;
    TreePtr tree = parse_source(parser.get(), source);
    // The root is the whole program, so the loop goes down through first named children to the
    // call. This relies on every fixture starting with a call expression.
    TSNode call = ts_tree_root_node(tree.get());
    while (!is_kind(call, "call_expression")) call = ts_node_named_child(call, 0);
    auto arg = js_call_string_argument(call, source);
    if (std::string_view(c.argument) == "-") {
      EXPECT_FALSE(arg) << c.source;
      // There is no value to compare in this case, and reading through the empty optional below
      // would be undefined.
      continue;
    }
    ASSERT_TRUE(arg) << c.source;
    EXPECT_EQ(arg->text, c.argument) << c.source;
    EXPECT_EQ(arg->interpolated, c.interpolated) << c.source;
  }
}

// A realistic TypeScript module: every class, interface, enum, type alias,
// function, method and function-valued variable or field is found, with
// the class it belongs to.
TEST(JsExtractor, RealisticTypeScriptSample) {
  std::string source = sample("event_store.ts");
  // Stops here if the sample came back empty, so the cause is plain instead of showing up as a
  // long list difference.
  ASSERT_FALSE(source.empty());
  auto r = extract(source, "lib/event_store.ts");
  std::vector<std::string> got;
  for (size_t i = 1; i < r.nodes.size(); ++i) {
    const ParsedNode& n = r.nodes[i];
    // Lines and parameters are left out on purpose of this comparison, which is about finding each
    // definition and its owner, for example "Function Ledger.add".
    got.push_back(std::string(node_kind_name(n.kind)) + " " + (n.parent_name ? *n.parent_name + "." : "") + n.name);
  }
  // Repeated names are kept: parse is wanted three times in a row, so the extractor must not merge
  // functions that share a name.
  std::vector<std::string> want = {
      "Class EventId",          "Class Severity",           "Class DomainEvent",      "Function DomainEvent.at",
      "Class Repository",       "Function Repository.find", "Function Repository.save", "Function Sealed",
      "Function Logged",        "Class Aggregate",          "Function Aggregate.apply", "Function Aggregate.record",
      "Function Aggregate.pending", "Function Aggregate.isAggregate", "Class Account", "Function Account.constructor",
      "Function Account.apply", "Function Account.deposit", "Function Account.history", "Function Account.onChange",
      "Function makeEvent",     "Function parse",           "Function parse",         "Function parse",
      "Function newId",         "Function snapshot",        "Class MemoryRepository", "Function MemoryRepository.find",
      "Function MemoryRepository.save", "Function MemoryRepository.persist", "Class EventBus",
      "Function EventBus.publish", "Function total",        "Class Ledger",           "Function Ledger.add",
      "Class AccountState",     "Function backoff",
  };
  EXPECT_EQ(got, want);

  // Only a selection of edges is checked: heritage, imports, bridges and the calls made by
  // Account.deposit. Bridges are reduced to their target.
  std::vector<std::string> some;
  for (const auto& e : r.edges) {
    std::string line = edge_line(e);
    if (line.starts_with("CALLS lib/event_store.ts::Account.deposit") || line.starts_with("IMPLEMENTS") ||
        line.starts_with("INHERITS") || line.starts_with("IMPORTS_FROM") || e.kind == EdgeKind::CrossArtifact)
      some.push_back(e.kind == EdgeKind::CrossArtifact ? "bridge " + e.target : line);
  }
  // The numbers after @ are lines of event_store.ts, so inserting or removing a line in the sample
  // shifts each expectation below that point.
  std::vector<std::string> want_edges = {
      "IMPORTS_FROM lib/event_store.ts -> node:events @4",
      "IMPORTS_FROM lib/event_store.ts -> ./clock @5",
      "IMPORTS_FROM lib/event_store.ts -> node:fs @6",
      R"(INHERITS lib/event_store.ts::Account -> Aggregate @62 {"relationship_role":"extends","syntax_source":"class_declaration"})",
      // record is inherited: the file's own Aggregate.record.
      "CALLS lib/event_store.ts::Account.deposit -> lib/event_store.ts::Aggregate.record @75",
      "CALLS lib/event_store.ts::Account.deposit -> lib/event_store.ts::makeEvent @75",
      // implements Repository<T> names a generic type: no edge.
      "bridge <dynamic:fs.writeFileSync@lib/event_store.ts:124>",
      "INHERITS lib/event_store.ts::EventBus -> EventEmitter @128 {\"relationship_role\":\"extends\",\"syntax_source\":\"class_declaration\"}",
      "IMPORTS_FROM lib/event_store.ts -> ./clock @161",
  };
  EXPECT_EQ(some, want_edges);
}

TEST(JsExtractor, DeepNestingReturns) {
  // A walk that recursed once per bracket could exhaust the stack at 100000 levels. Class A stands
  // after the nested expression, so finding it shows that the walk got past the nesting and went
  // on.
  std::string source = "function f() { return ";
  for (int i = 0; i < 100000; ++i) source += '[';
  for (int i = 0; i < 100000; ++i) source += ']';
  source += "; }\nclass A {}\n";
  auto r = extract(source, "a.js", "javascript");
  ASSERT_EQ(r.nodes.size(), 3u);
  EXPECT_EQ(r.nodes[2].name, "A");

  // A long call chain: only the first call's receiver is a name the walk
  // knows (k, a K), and K lacks a, so that call too is a member call of the
  // name; every other one is the result of a call, of unknown type. Each
  // call looks at its own receiver only.
  std::string chain = "class K { run() {} }\nconst k = new K();\nk";
  for (int i = 0; i < 20000; ++i) chain += ".a()";
  chain += ".run();\nthis.b().run();\n";
  auto chained = extract(chain, "c.ts");
  size_t guessed_a = 0, guessed_run = 0;
  for (const auto& e : chained.edges) {
    std::string line = edge_line(e);
    guessed_a += line == "CALLS c.ts -> a @3 {\"call_form\":\"member\"}";
    guessed_run += line == "CALLS c.ts -> run @3 {\"call_form\":\"member\"}";
  }
  EXPECT_EQ(guessed_a, 20000u);
  EXPECT_EQ(guessed_run, 1u);
  // For this.b().run() the outer call run is emitted before the call in its receiver, which makes
  // b the last edge.
  EXPECT_EQ(edge_line(chained.edges.back()), "CALLS c.ts -> b @4 {\"call_form\":\"member\"}");

  // Classes nested in field initialisers, each with only fields.
  std::string nested;
  // Each round opens a named class and an anonymous one inside it, so the closing loop adds two
  // braces per round. Anonymous classes get no node: 3000 named classes plus the File node make
  // the 3001 wanted below.
  for (int i = 0; i < 3000; ++i) nested += "class C" + std::to_string(i) + " { f = class { x = 1; g = ";
  nested += "1";
  for (int i = 0; i < 3000; ++i) nested += " } }";
  auto classes = extract(nested, "d.ts");
  // The exact count must hold before index 3000 is read. That node and nodes[1] are the last and
  // first named classes, so the container check is tried at both ends of the nesting.
  ASSERT_EQ(classes.nodes.size(), 3001u);
  EXPECT_TRUE(classes.nodes[1].extra.contains("container_role"));
  EXPECT_TRUE(classes.nodes[3000].extra.contains("container_role"));

  std::string calls;
  // Builds 100000 calls nested as arguments, f(f(f(...))). The check below asks only that the walk
  // returns with at least one edge and leaves the number of edges open.
  for (int i = 0; i < 100000; ++i) calls += "f(";
  for (int i = 0; i < 100000; ++i) calls += ")";
  auto deep = extract(calls, "b.js", "javascript");
  EXPECT_GE(deep.edges.size(), 1u);
}

}  // namespace
}  // namespace holvek::parser
