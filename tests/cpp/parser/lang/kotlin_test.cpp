// The Kotlin walker on compact fixtures.
#include "parser/lang/kotlin.h"
#include "parser/lang/kotlin_headers.h"

#include <gtest/gtest.h>

#include "parser/tree_util.h"
#include "parser/extra_text.h"

extern "C" const TSLanguage* tree_sitter_kotlin(void);

namespace holvek::parser {
namespace {

ParseResult walk(std::string_view source) {
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), tree_sitter_kotlin());
  TreePtr tree = parse_kotlin_source(parser.get(), source);
  ParseResult r;
  walk_kotlin_node(ts_tree_root_node(tree.get()), source, make_shared_path("A.kt"), r.nodes, r.edges);
  return r;
}

std::vector<std::string> walk_lines(std::string_view source) {
  ParseResult r = walk(source);
  std::vector<std::string> out;
  for (const auto& n : r.nodes)
    out.push_back(std::string(node_kind_name(n.kind)) + " " + n.name + (n.parent_name ? " in " + *n.parent_name : "") +
                  " " + extra_text(n.extra));
  for (const auto& e : r.edges) {
    std::string line = std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target;
    if (e.kind == EdgeKind::CrossArtifact) line += " " + e.extra["confidence_tier"].get<std::string>();
    out.push_back(line);
  }
  return out;
}

TEST(KotlinWalker, ClassesSupertypesAndFunctions) {
  auto lines = walk_lines(
      "import a.b.*\n"
      "data class Point(val x: Int)\n"
      "@Serializable data class Tagged(val x: Int)\n"
      "class Outer : Base<Foo>(), com.acme.Iface {\n"
      "  class Inner { fun run() {} }\n"
      "}\n"
      "fun main() { helper() }\n");
  std::vector<std::string> want = {
      R"(Class Point {"container_role":"data_container","field_types":{"x":"Int"},"type_role":"record","value_semantics":true})",
      R"(Class Tagged {"field_types":{"x":"Int"},"type_role":"class"})",
      R"(Class Outer {"type_role":"class"})",
      R"(Class Inner in Outer {"type_role":"class"})",
      R"(Function run in Inner {"arities":"0","parameter_names":""})",
      R"(Function main {"arities":"0","parameter_names":""})",
      "IMPORTS_FROM A.kt -> a.b",
      "CONTAINS A.kt -> A.kt::Point",
      "CONTAINS A.kt -> A.kt::Tagged",
      "CONTAINS A.kt -> A.kt::Outer",
      "INHERITS A.kt::Outer -> Base",
      "INHERITS A.kt::Outer -> Iface",
      "CONTAINS A.kt -> A.kt::Outer.Inner",
      "CONTAINS A.kt::Inner -> A.kt::Inner.run",
      "CONTAINS A.kt -> A.kt::main",
      "CALLS A.kt::main -> helper",
  };
  EXPECT_EQ(lines, want);
}

TEST(KotlinWalker, CallsAndBridges) {
  auto lines = walk_lines(
      "class L { fun load(cmd: String) {\n"
      "  System.loadLibrary(\"native\")\n"
      "  Runtime.getRuntime().exec(cmd)\n"
      "  File(p).readText()\n"
      "  Files.readString(\"$dir/x\")\n"
      "  make(y)()\n"
      "} }\n");
  std::vector<std::string> calls(lines.begin() + 4, lines.end());
  std::vector<std::string> want = {
      "CALLS A.kt::L.load -> loadLibrary",
      "CROSS_ARTIFACT A.kt::L.load -> native HIGH",
      "CALLS A.kt::L.load -> exec",
      "CROSS_ARTIFACT A.kt::L.load -> <dynamic:Runtime.getRuntime().exec@A.kt:3> LOW",
      "CALLS A.kt::L.load -> getRuntime",
      "CALLS A.kt::L.load -> readText",
      "CALLS A.kt::L.load -> File",
      "CALLS A.kt::L.load -> readString",
      "CROSS_ARTIFACT A.kt::L.load -> <dynamic:Files.readString@A.kt:5> LOW",
      // A call of a call: the last name of the callee, its arguments
      // included.
      "CALLS A.kt::L.load -> y",
      "CALLS A.kt::L.load -> make",
  };
  EXPECT_EQ(calls, want);
}

TEST(KotlinWalker, CallChainsNameTheirLastIdentifier) {
  // Each call of f()()() calls f; a name in a later call's arguments is
  // the last name of the calls around it.
  auto lines = walk_lines("val x = f()()()\nval y = g()(h)()\n");
  std::vector<std::string> want = {"CALLS A.kt -> f", "CALLS A.kt -> f", "CALLS A.kt -> f",
                                   "CALLS A.kt -> h", "CALLS A.kt -> g", "CALLS A.kt -> g"};
  EXPECT_EQ(lines, want);
}

// Each CALLS edge with the receiver and number of arguments it records.
std::vector<std::string> receivers(std::string_view source) {
  ParseResult r = walk(source);
  std::vector<std::string> out;
  for (const auto& e : r.edges) {
    if (e.kind != EdgeKind::Calls) continue;
    std::string line = e.target;
    if (e.extra.contains("receiver"))
      line += " on " + e.extra["receiver"].get<std::string>() + " /" + e.extra["arguments"].dump();
    out.push_back(line);
  }
  return out;
}

TEST(KotlinWalker, ReceiversFollowDeclaredTypesAndScopes) {
  auto lines = receivers(
      "class A(val f: Foo) {\n"
      "  val g = Bar().also { it.x() }\n"
      "  fun <T> run(p: Foo?, t: T, vararg xs: Int) {\n"
      "    val made = make()\n"
      "    made!!.go(1) { }\n"
      "    made()\n"
      "    p?.copy().go(*xs)\n"
      "    t.go()\n"
      "    f.go()\n"
      "    if (true) { val p = 1\n p.go() }\n"
      "    p.go()\n"
      "    list.map { p -> p.go(); go() }\n"
      "    with(list) { go(); Util.go() }\n"
      "    val q = (p as Bar).go()\n"
      "    val r = (q as T).go()\n"
      "    for (x in 1..9) x.go()\n"
      "  }\n"
      "}\n");
  std::vector<std::string> want = {
      // A property's initializer has the file as caller: a plain name
      // names the class, and so does another receiver (also's `it` is
      // the value it is called on).
      "also on in:A|Bar() /1", "Bar on in:A /0", "x on in:A|Bar() /0",
      "make on implicit /0",
      // The trailing lambda is an argument of the call before it, one call.
      "go on implicit|make() /2",
      // A local's value invoked: no function.
      "made",
      "go on type:Foo|copy() /-1",
      "copy on type:Foo /0",
      // A type parameter names no class.
      "go",
      "go on name:f /0",
      // A local hides the parameter to the end of its block: a literal's
      // class there.
      "go on type:kotlin.Int /0",
      "go on type:Foo /0",
      // A lambda's parameter hides the parameter: an element of the value
      // map is called on; map's lambda has no receiver, but a call without
      // receiver in another lambda may reach the lambda's, before what it
      // reaches outside it: with's, the value it is called with.
      "map on name:list /1", "go on name:list|[map] /0", "go on implicit /0", "with on implicit /2",
      "go on scoped:0//0/name:list /0", "go on class:Util /0",
      "go on type:Bar /0", "go",
      // A for loop's variable: an element of a range of two literals.
      "go on type:kotlin.ranges.IntRange|[iterator] /0",
  };
  EXPECT_EQ(lines, want);
}

// Overloads' parameter classes line up with their arities; a call in a
// lambda whose source is known keeps the types its arguments show, none
// where one is named. A top-level-only library name called on a value
// gives its lambda a source.
TEST(KotlinWalker, ParameterAndArgumentTypes) {
  ParseResult r = walk(
      "class W {\n"
      "  fun emit(s: String) {}\n"
      "  fun emit(n: Int, w: W?, f: () -> Unit) {}\n"
      "  fun <T> put(x: T, y: Map<String, T>) {}\n"
      "  fun none(f: () -> Unit) {}\n"
      "}\n"
      "fun build(b: W.() -> Unit) {}\n"
      "fun use(x: Flow) {\n"
      "  build { emit(this); emit(\"x\", 1, 'c'); emit(s = \"n\"); emit(make()); emit(null) }\n"
      "  emit(this)\n"
      "  x.check { emit(2L) }\n"
      "}\n");
  std::vector<std::string> functions;
  for (const auto& n : r.nodes)
    if (n.kind == NodeKind::Function) functions.push_back(n.name + " " + n.extra.value("parameter_types", "-"));
  // The node kept of the overloads (the last) holds all their types.
  // A nullable parameter's class ends with "?"; a function type's is kotlin.Function.
  std::vector<std::string> want_functions = {"emit String",   "emit String;Int,W?,kotlin.Function",
                                             "put ,Map<>",    "none kotlin.Function",
                                             "build kotlin.Function", "use Flow"};
  EXPECT_EQ(functions, want_functions);
  std::vector<std::string> calls;
  for (const auto& e : r.edges)
    if (e.kind == EdgeKind::Calls && e.target.ends_with("emit"))
      calls.push_back(e.extra.value("receiver", "-") + " " + e.extra.value("argument_types", "-"));
  std::vector<std::string> want_calls = {
      "scoped:0/build/1/implicit this",   "scoped:0/build/1/implicit kotlin.String,kotlin.Int,kotlin.Char",
      "scoped:0/build/1/implicit -",      "scoped:0/build/1/implicit -",
      "scoped:0/build/1/implicit null",   "implicit this",
      "scoped:0/check/1/type:Flow kotlin.Long",
  };
  EXPECT_EQ(calls, want_calls);
}

// In an extension function, the lambdas apply, run, with or a function
// gives a receiver name the extended class after their level, and so do
// the lambdas nested in them (a plain one keeps its source); elsewhere
// they do not.
TEST(KotlinWalker, LambdasInAnExtensionNameTheExtendedClass) {
  ParseResult r = walk(
      "class Plain {\n"
      "  fun emit(s: String) {}\n"
      "  fun block(b: Plain.() -> Unit) {}\n"
      "}\n"
      "fun List<Spec>.a(p: Plain, xs: List<Int>) {\n"
      "  with(p) { emit(\"a\"); xs.forEach { emit(\"b\") }; block { emit(\"c\") } }\n"
      "  p.run { emit(\"d\") }\n"
      "  p.block { emit(\"e\") }\n"
      "}\n"
      "fun b(p: Plain) = with(p) { emit(\"f\") }\n");
  std::vector<std::string> calls;
  for (const auto& e : r.edges)
    if (e.kind == EdgeKind::Calls && e.target.ends_with("emit")) calls.push_back(e.extra.value("receiver", "-"));
  std::vector<std::string> want = {
      "scoped:0@List//0/type:Plain", "scoped:0@List//0/type:Plain",
      "scoped:1@List/block/1/scoped:0@List//0/type:Plain", "scoped:0@List//0/type:Plain",
      "scoped:0@List/block/1/type:Plain", "scoped:0//0/type:Plain",
  };
  EXPECT_EQ(calls, want);
}

TEST(KotlinWalker, CallStepsShowTheirArgumentsClasses) {
  // A value's class written as a call shows its arguments' classes (a
  // literal beyond Int's range a Long, a trailing lambda "{}"), and type
  // arguments; overloads of other results keep each one's.
  ParseResult r = walk(
      "fun <T> pick(x: T): Ref<T> = Ref(x)\n"
      "fun pick(x: Int): IntBox = IntBox(x)\n"
      "class A(n: Long) {\n"
      "  val a = pick(0)\n  val b = pick(4294967296)\n  val c = pick<Any>(0x7fffffff)\n"
      "  val e = make()\n  val f = Box.of(n, 0x80000000)\n"
      "}\n"
      "fun g() = pick(true)\n"
      "fun h(x: Long) {\n  val l = pick(x)\n  l.get(1, true)\n  fn(\"s\") { }.get()\n}\n");
  const ParsedNode* kept = nullptr;
  const ParsedNode* cls = nullptr;
  const ParsedNode* g = nullptr;
  for (const auto& n : r.nodes) {
    if (n.name == "pick") kept = &n;
    if (n.name == "A") cls = &n;
    if (n.name == "g") g = &n;
  }
  ASSERT_TRUE(kept && cls && g);
  EXPECT_EQ(kept->extra.value("overload_results", "-"), "Ref<>;IntBox");
  EXPECT_EQ(kept->extra.value("generic_overloads", "-"), "0");
  EXPECT_EQ(cls->extra["field_types"].dump(),
            R"json({"a":"pick(kotlin.Int)","b":"pick(kotlin.Long)","c":"pick<>(kotlin.Int)",)json"
            R"json("e":"make()","f":"Box.of(?,kotlin.Long)"})json");
  EXPECT_EQ(g->return_type.value_or("-"), "pick(kotlin.Boolean)");
  std::vector<std::string> calls;
  for (const auto& e : r.edges)
    if (e.kind == EdgeKind::Calls && e.target.ends_with("get"))
      calls.push_back(e.extra.value("receiver", "-") + " " + e.extra.value("argument_types", "-"));
  EXPECT_EQ(calls, (std::vector<std::string>{"implicit|pick(Long) kotlin.Int,kotlin.Boolean",
                                             "implicit|fn(kotlin.String,{}) -"}));
}

TEST(KotlinWalker, PropertiesAreTheClassBodysOwn) {
  // Locals of an initializer's lambda, an init block or an object
  // expression are none of the class's properties; a companion's are. A
  // property an object expression initializes is of its supertype.
  ParseResult r = walk(
      "class A(val f: Foo, g: Bar) {\n"
      "  val h: Baz? = run { val local = Qux(); local }\n"
      "  val i = make()\n"
      "  init { val j = Quux() }\n"
      "  val k = object : Any() { val l: Foo = Foo() }\n"
      "  companion object { val m = Foo() }\n"
      "}\n");
  EXPECT_EQ(r.nodes.at(0).extra["field_types"].dump(), R"json({"f":"Foo","h":"Baz","i":"make()","k":"Any","m":"Foo()"})json");
}

TEST(KotlinWalker, LocalFunctionsAreMarked) {
  // The store keeps them under the enclosing class or file, but they are
  // no members and no top-level functions.
  ParseResult r = walk(
      "class A {\n"
      "  fun go() {\n    fun helper() {}\n    val r = object : Runnable { override fun run() {} }\n  }\n"
      "  companion object { fun make() {} }\n"
      "}\n"
      "fun top() { fun inner() {} }\n");
  std::vector<std::string> locals;
  for (const auto& n : r.nodes)
    if (n.kind == NodeKind::Function)
      locals.push_back(n.name + (n.extra.contains("local") ? " local" : "") +
                       (n.extra.contains("companion") ? " companion" : ""));
  // A companion's functions are marked so.
  EXPECT_EQ(locals,
            (std::vector<std::string>{"go", "helper local", "run local", "make companion", "top", "inner local"}));
}

TEST(KotlinWalker, ClassHeadersBrokenBeforeTheirConstructor) {
  // Kotlin reads a class header on over line breaks, modifiers, annotations
  // and comments up to its primary constructor: the body is the class's,
  // on the file's lines, with the nodes and edges the header on one line
  // gives.
  auto lines_of = [](std::string_view source) {
    ParseResult r = walk(source);
    std::vector<std::string> out;
    for (const auto& n : r.nodes)
      out.push_back(std::string(node_kind_name(n.kind)) + " " + n.name +
                    (n.parent_name ? " in " + *n.parent_name : "") + " " + std::to_string(n.line_start) + "-" +
                    std::to_string(n.line_end));
    for (const auto& e : r.edges)
      out.push_back(std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target + " " +
                    std::to_string(e.line));
    return out;
  };
  const std::vector<std::string> expected{
      "Class A 1-5",
      "Function m in A 3-3",
      "Function make in A 4-4",
      "Class X 6-12",
      "Function n in X 11-11",
      "CONTAINS A.kt -> A.kt::A 1",
      "CONTAINS A.kt::A -> A.kt::A.m 3",
      "CONTAINS A.kt::A -> A.kt::A.make 4",
      "CALLS A.kt::A.make -> A 4",
      "CONTAINS A.kt -> A.kt::X 6",
      "INHERITS A.kt::X -> Base 6",
      "CONTAINS A.kt::X -> A.kt::X.n 11",
      "CALLS A.kt::X.n -> make 11",
  };
  EXPECT_EQ(lines_of("class A\n"
                     "private constructor(val x: Int) {\n"
                     "  fun m() = 1\n"
                     "  companion object { fun make(): A = A(1) }\n"
                     "}\n"
                     "class X<T>\n"
                     "  @Inject /* a\n  comment */\n"
                     "  @field:Named(\"(\") internal\n"
                     "  constructor(val t: T) : Base() {\n"
                     "  fun n() = make()\n"
                     "}\n"),
            expected);
  // CRLF line ends count as one line break each.
  EXPECT_EQ(lines_of("class A\r\n"
                     "private constructor(val x: Int) {\r\n"
                     "  fun m() = 1\r\n"
                     "  companion object { fun make(): A = A(1) }\r\n"
                     "}\r\n"
                     "class X<T>\r\n"
                     "  @Inject /* a\r\n  comment */\r\n"
                     "  @field:Named(\"(\") internal\r\n"
                     "  constructor(val t: T) : Base() {\r\n"
                     "  fun n() = make()\r\n"
                     "}\r\n"),
            expected);
  // A line comment would swallow the constructor joined to its line: the
  // header is left as the grammar reads it.
  std::vector<std::string> commented = lines_of("class B // note\nprivate constructor() {\n  fun m() = 1\n}\n");
  EXPECT_EQ(commented.front(), "Class B 1-1");
  // Type constraints on a later line than the name, the constructor or the
  // supertypes belong to the header too; a call of a function named where
  // after a class is a call.
  EXPECT_EQ(lines_of("class W<T>\nwhere T : A {\n  fun m() = 1\n}\n"
                     "class V<T>(val t: T) : Base()\n  where T : A,\n        T : B {\n  fun n() = m()\n}\n"
                     "class Y\nwhere(1)\n"),
            (std::vector<std::string>{
                "Class W 1-4",
                "Function m in W 3-3",
                "Class V 5-9",
                "Function n in V 8-8",
                "Class Y 10-10",
                "CONTAINS A.kt -> A.kt::W 1",
                "CONTAINS A.kt::W -> A.kt::W.m 3",
                "CONTAINS A.kt -> A.kt::V 5",
                "INHERITS A.kt::V -> Base 5",
                "CONTAINS A.kt::V -> A.kt::V.n 8",
                "CALLS A.kt::V.n -> m 8",
                "CONTAINS A.kt -> A.kt::Y 10",
                "CALLS A.kt -> where 11",
            }));
}

TEST(KotlinWalker, ClassBodyAfterADelegate) {
  // The grammar reads `I by d {` as a call of d with a lambda: the lambda
  // is the class body, its functions and properties the class's members,
  // and d is called nowhere.
  auto lines = walk_lines("class C(val d: D) : I by d {\n  val p: D = d\n  fun n() { m() }\n}\n");
  std::vector<std::string> want = {
      R"(Class C {"field_types":{"d":"D","p":"D"},"type_role":"class"})",
      R"(Function n in C {"arities":"0","parameter_names":""})",
      "CONTAINS A.kt -> A.kt::C",
      "INHERITS A.kt::C -> I",
      "CONTAINS A.kt::C -> A.kt::C.n",
      "CALLS A.kt::C.n -> m",
  };
  EXPECT_EQ(lines, want);
}

TEST(KotlinWalker, FunctionalInterfacesAreInterfaces) {
  // The grammar knows no `fun interface`: read as an interface, its
  // function is its member, on the file's lines.
  ParseResult r = walk(
      "package a\n\n"
      "public fun interface Maker<T> {\n  fun make(): T\n}\n"
      "class B {\n  internal fun  interface L { fun on(x: Int) }\n  fun m() = \"fun interface\"\n}\n");
  std::vector<std::string> out;
  for (const auto& n : r.nodes)
    if (n.kind != NodeKind::File)
      out.push_back(n.name + (n.parent_name ? " in " + *n.parent_name : "") + " " + std::to_string(n.line_start));
  EXPECT_EQ(out, (std::vector<std::string>{"Maker 3", "make in Maker 4", "B 6", "L in B 7", "on in L 7", "m in B 8"}));
}

TEST(KotlinWalker, AnnotatedTopLevelDeclarationsKeepTheirMembers) {
  // The grammar may read annotations on their own lines before a
  // top-level declaration as an annotated expression of its words (the
  // class then lost, its members read as a lambda's statements): each
  // declaration keeps its members, on the file's lines (from its first
  // word past the annotations, which are not read); an annotated
  // expression in a function is left as it is.
  ParseResult r = walk(
      "package a\n\n"
      "@Suppress(\"LeakingThis\")\n@Api\npublic actual open class Node {\n  fun describe(): Int = 1\n}\n\n"
      "private class R(val r: Int)\n\n"
      "@Api\nactual fun top(): Int {\n  @Suppress(\"X\")\n  val y = 1\n  return y\n}\n"
      "@Suppress(\"X\") // why\nfun after() = 2\n");
  std::vector<std::string> out;
  for (const auto& n : r.nodes)
    if (n.kind != NodeKind::File)
      out.push_back(std::string(node_kind_name(n.kind)) + " " + n.name + (n.parent_name ? " in " + *n.parent_name : "") +
                    " " + std::to_string(n.line_start) + "-" + std::to_string(n.line_end));
  EXPECT_EQ(out, (std::vector<std::string>{"Class Node 5-7", "Function describe in Node 6-6", "Class R 9-9",
                                           "Function top 11-16", "Function after 17-18"}));
}

TEST(KotlinWalker, AssignmentsToACallsResultKeepTheMembersAfterThem) {
  // The grammar fails an assignment to a property or element of a call's
  // result in a nested block (an if's, a lambda's) and may end the class
  // there: every member after it stays the class's, on its lines, and the
  // calls on both sides of the assignment are walked.
  ParseResult r = walk(
      "class Table {\n"
      "  fun unlinkNode(node: Node, unlink: Boolean) {\n"
      "    if (unlink) {\n      known(node.prev).next = node.next\n    }\n"
      "    unlinkNode(node, false)\n  }\n"
      "  fun dropKey(node: Node) {\n    node.let {\n      slots(it)[0] += size()\n    }\n    head()!!.prev = null\n  }\n"
      "  fun last() = 1\n}\n"
      "fun top() = 2\n");
  std::vector<std::string> out;
  for (const auto& n : r.nodes)
    if (n.kind != NodeKind::File)
      out.push_back(n.name + (n.parent_name ? " in " + *n.parent_name : "") + " " + std::to_string(n.line_start) + "-" +
                    std::to_string(n.line_end));
  for (const auto& e : r.edges)
    if (e.kind == EdgeKind::Calls) out.push_back(e.source + " -> " + e.target);
  EXPECT_EQ(out, (std::vector<std::string>{"Table 1-15", "unlinkNode in Table 2-7", "dropKey in Table 8-13",
                                           "last in Table 14-14", "top 16-16", "A.kt::Table.unlinkNode -> known",
                                           "A.kt::Table.unlinkNode -> unlinkNode", "A.kt::Table.dropKey -> let",
                                           "A.kt::Table.dropKey -> slots", "A.kt::Table.dropKey -> size",
                                           "A.kt::Table.dropKey -> head"}));
}

// Overloads of one name share the node the store keeps, which holds the
// arities, parameter names and types of all: what the walker records for
// N of them grows with N, not with N times N (4N overloads hold about four
// times what N do, where copies of the joined texts on each would hold 16
// times). The kept node still holds every overload's.
TEST(KotlinWalker, OverloadsOfOneNameRecordLinearly) {
  auto recorded = [](int overloads, std::string* kept) {
    std::string source = "class O {\n";
    for (int i = 0; i < overloads; ++i)
      source += "  fun f(x: Int, p" + std::to_string(i) + ": String = \"\") = x\n";
    source += "}\n";
    ParseResult r = walk(source);
    size_t bytes = 0;
    for (const auto& n : r.nodes) {
      bytes += extra_text(n.extra).size();
      if (n.kind == NodeKind::Function) *kept = extra_text(n.extra);
    }
    return bytes;
  };
  std::string kept;
  const size_t small = recorded(200, &kept);
  const size_t large = recorded(800, &kept);
  EXPECT_LT(large, 5 * small);
  std::string arities;
  std::string names;
  std::string types;
  for (int i = 0; i < 800; ++i) {
    arities += std::string(i ? "," : "") + "1-2";
    names += std::string(i ? ";" : "") + "x,p" + std::to_string(i);
    types += std::string(i ? ";" : "") + "Int,String";
  }
  EXPECT_NE(kept.find("\"arities\":\"" + arities + "\""), std::string::npos);
  EXPECT_NE(kept.find("\"parameter_names\":\"" + names + "\""), std::string::npos);
  EXPECT_NE(kept.find("\"parameter_types\":\"" + types + "\""), std::string::npos);
}

TEST(KotlinWalker, DeepNesting) {
  std::string source = "fun f() = ";
  for (int i = 0; i < 100000; ++i) source += '(';
  source += '1';
  for (int i = 0; i < 100000; ++i) source += ')';
  EXPECT_EQ(walk_lines(source).front(), R"(Function f {"arities":"0","parameter_names":""})");
}

}  // namespace
}  // namespace holvek::parser
