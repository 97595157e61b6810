// Tests of the Python extractor on ordinary modules: the File node,
// definitions and class roles, test rules, binding scopes, edge order and
// deeply nested input.
#include <gtest/gtest.h>

#include "parser/lang/python.h"
#include "python_test_util.h"
#include "thread_news.h"

namespace holvek::parser {
namespace {

using testing::edge_lines;
using testing::find_edge;
using testing::find_node;
using testing::node_lines;
using testing::parse_python;

// Parses short Python modules and checks the nodes and edges the extractor returns, by looking up
// single records or by comparing rendered lines. The node and edge lines keep the order of the
// result, so those comparisons pin order as well as content. A list of edge kinds passed to
// edge_lines narrows the output without regrouping it. The last tests feed very deep or long
// input, where the concern is stack use and the amount of memory allocated, not the exact result.
TEST(PythonExtract, FileNodeAndCompactJson) {
  EXPECT_EQ(parse_result_to_compact_json(parse_python("a.py", "")),
            R"([[["File","a.py","a.py",1,1,"python",null,null,null,null,false,{}]],[]])");
  // The last line is the number of newlines plus one: two newlines end at 3, and a trailing third
  // newline moves the end to 4.
  EXPECT_EQ(parse_python("a.py", "a\nb\nc").nodes[0].line_end, 3);
  EXPECT_EQ(parse_python("a.py", "a\nb\nc\n").nodes[0].line_end, 4);
  EXPECT_TRUE(parse_python("tests/test_a.py", "").nodes[0].is_test);
  EXPECT_FALSE(parse_python("src/a.py", "").nodes[0].is_test);

  // Without a parser only the File node is returned.
  ParseResult bare = extract_python("a.py", "def f():\n    g()\nclass C: pass\n", nullptr, std::nullopt);
  // The source holds a function, a call and a class, so anything extracted without a parser would
  // show up here.
  EXPECT_EQ(bare.nodes.size(), 1u);
  EXPECT_TRUE(bare.edges.empty());
}

TEST(PythonExtract, ClassRolesAndBases) {
  ParseResult r = parse_python("a.py",
                               "class Base: pass\n"
                               "class P(Protocol, Base): pass\n"
                               "class Repo(typing.Protocol): pass\n"
                               "class SqlRepo(Repo): pass\n"
                               "class Other(mod.Repo): pass\n"
                               "class A(abc.ABC, Generic[T]): pass\n"
                               "class M(metaclass=ABCMeta): pass\n"
                               "class TD(TypedDict): pass\n"
                               "class Both(TypedDict, Protocol): pass\n"
                               "@dataclass\n"
                               "class D: pass\n");
  // The two flags say whether the key is present in extra, not what value it holds; a class
  // without the trait lacks the key.
  struct Role {
    const char* name;
    const char* role;
    bool is_abstract;
    bool is_contract;
  };
  // Protocol among the bases wins over the other roles, as Both shows with TypedDict listed first.
  // Roles are not inherited: SqlRepo extends a protocol and stays a plain class. ABC counts as a
  // base but metaclass=ABCMeta does not, so M is a plain class as well.
  for (const Role& want : std::initializer_list<Role>{{"Base", "class", false, false},
                                                      {"P", "protocol", true, true},
                                                      {"Repo", "protocol", true, true},
                                                      {"SqlRepo", "class", false, false},
                                                      {"A", "abstract_class", true, false},
                                                      {"M", "class", false, false},
                                                      {"TD", "typed_dict", false, false},
                                                      {"Both", "protocol", true, true},
                                                      {"D", "class", false, false}}) {
    const ParsedNode* n = find_node(r, want.name);
    ASSERT_NE(n, nullptr) << want.name;
    EXPECT_EQ(n->extra["type_role"], want.role) << want.name;
    EXPECT_EQ(n->extra.contains("is_abstract"), want.is_abstract) << want.name;
    EXPECT_EQ(n->extra.contains("is_contract"), want.is_contract) << want.name;
  }
  EXPECT_EQ(find_node(r, "D")->extra["decorators"], JsonValue::array({"dataclass"}));
  EXPECT_FALSE(find_node(r, "Base")->extra.contains("decorators"));

  // An edge is IMPLEMENTS when the base is a plain name of a protocol class in this module, as in
  // SqlRepo(Repo); the dotted mod.Repo stays INHERITS. Bases keep their written order, Generic[T]
  // is cut to Generic, and M gets no edge because a metaclass keyword is not a base.
  EXPECT_EQ(edge_lines(r, {EdgeKind::Inherits, EdgeKind::Implements}),
            (std::vector<std::string>{
                "INHERITS a.py::P -> Protocol @2",
                "INHERITS a.py::P -> Base @2",
                "INHERITS a.py::Repo -> typing.Protocol @3",
                "IMPLEMENTS a.py::SqlRepo -> Repo @4",
                "INHERITS a.py::Other -> mod.Repo @5",
                "INHERITS a.py::A -> abc.ABC @6",
                "INHERITS a.py::A -> Generic @6",
                "INHERITS a.py::TD -> TypedDict @8",
                "INHERITS a.py::Both -> TypedDict @9",
                "INHERITS a.py::Both -> Protocol @9",
            }));
  const ParsedEdge* impl = find_edge(r, EdgeKind::Implements, "Repo");
  EXPECT_EQ(impl->extra, (JsonValue{{"relationship_role", "implements"}, {"syntax_source", "class_definition"}}));
  EXPECT_EQ(find_edge(r, EdgeKind::Inherits, "Base")->extra["relationship_role"], "extends");
}

TEST(PythonExtract, ProtocolOnlyCountsAtModuleLevel) {
  // A protocol nested in a function is no module-level protocol class.
  ParseResult r = parse_python("a.py",
                               "def f():\n"
                               "    class Inner(Protocol): pass\n"
                               "class Impl(Inner): pass\n");
  // Since Inner does not count as a protocol class here, Impl gets INHERITS rather than
  // IMPLEMENTS. The base name is also left bare instead of becoming a.py::Inner.
  EXPECT_EQ(edge_lines(r, {EdgeKind::Inherits, EdgeKind::Implements}),
            (std::vector<std::string>{"INHERITS a.py::Inner -> Protocol @2", "INHERITS a.py::Impl -> Inner @3"}));
}

TEST(PythonExtract, NestedDefinitionsAndContainment) {
  ParseResult r = parse_python("a.py",
                               "class B:\n"
                               "    class C:\n"
                               "        def m(self):\n"
                               "            helper()\n"
                               "def outer():\n"
                               "    def inner():\n"
                               "        work()\n"
                               "    inner()\n"
                               "type Vec[T] = list[T]\n"
                               "class K:\n"
                               "    type Alias = int\n");
  // The file ends at 12 because its 11 lines all end in a newline. The parent shown is an
  // enclosing class: inner sits in a function and has none, while m names its nearest class, C.
  // Vec loses its type parameter.
  EXPECT_EQ(node_lines(r), (std::vector<std::string>{"File a.py 1-12", "Class B 1-4", "Class C in B 2-4",
                                                     "Function m in C 3-4", "Function outer 5-8",
                                                     "Function inner 6-7", "Type Vec 9-9", "Class K 10-11",
                                                     "Type Alias in K 11-11"}));
  // A method is qualified by its nearest class alone, so m is a.py::C.m although C itself is
  // listed as a.py::B.C. Nested classes, nested functions and type aliases are contained by the
  // file; of these definitions just the method hangs on its class.
  EXPECT_EQ(edge_lines(r), (std::vector<std::string>{
                               "CONTAINS a.py -> a.py::B @1",
                               "CONTAINS a.py -> a.py::B.C @2",
                               "CONTAINS a.py::C -> a.py::C.m @3",
                               "CALLS a.py::C.m -> helper @4",
                               "CONTAINS a.py -> a.py::outer @5",
                               "CONTAINS a.py -> a.py::inner @6",
                               "CALLS a.py::inner -> work @7",
                               "CALLS a.py::outer -> a.py::inner @8",
                               "CONTAINS a.py -> a.py::Vec @9",
                               "CONTAINS a.py -> a.py::K @10",
                               "CONTAINS a.py -> a.py::K.Alias @11",
                           }));
  EXPECT_EQ(find_node(r, "Vec")->extra, (JsonValue{{"type_role", "alias"}}));
}

TEST(PythonExtract, FunctionFields) {
  ParseResult r = parse_python("a.py",
                               "def f(a, b: int = 1) -> Dict[str, int]:\n    pass\n"
                               "async def g(): pass\n"
                               "@pytest.fixture\ndef fixture_x(): pass\n"
                               "@abc.abstractmethod\ndef h(): pass\n"
                               "@app.route('/x', methods=['GET'])\n@other\ndef r(): pass\n");
  const ParsedNode* f = find_node(r, "f");
  // Parameters are kept as source text, with parentheses, annotations and defaults; the return
  // type drops the arrow.
  EXPECT_EQ(f->params, "(a, b: int = 1)");
  EXPECT_EQ(f->return_type, "Dict[str, int]");
  EXPECT_EQ(f->modifiers, std::nullopt);
  EXPECT_EQ(f->extra, JsonValue::object());
  const ParsedNode* g = find_node(r, "g");
  EXPECT_EQ(g->params, "()");
  EXPECT_EQ(g->return_type, std::nullopt);
  // async is not recorded as a modifier.
  EXPECT_EQ(g->modifiers, std::nullopt);
  const ParsedNode* fixture = find_node(r, "fixture_x");
  // A fixture is support code for tests, so its pytest decorator must not turn it into a Test.
  EXPECT_EQ(fixture->kind, NodeKind::Function);
  EXPECT_EQ(fixture->extra, (JsonValue{{"decorators", {"pytest.fixture"}}}));
  EXPECT_EQ(find_node(r, "h")->extra, (JsonValue{{"decorators", {"abc.abstractmethod"}}, {"is_abstract", true}}));
  // Decorators are listed from top to bottom, without their arguments.
  EXPECT_EQ(find_node(r, "r")->extra["decorators"], JsonValue::array({"app.route", "other"}));
}

TEST(PythonExtract, TestRules) {
  const char* source =
      "def test_x(): pass\n"
      "def TestX(): pass\n"
      "def x_test(): pass\n"
      "def x_spec(): pass\n"
      "def test(): pass\n"
      "def it(): pass\n"
      "def tes(): pass\n"
      "@Test\ndef checks(): pass\n"
      "@ org.junit.Test\ndef junit(): pass\n"
      "@pytest.fixture\ndef fixture_x(): pass\n";
  ParseResult plain = parse_python("pkg/a.py", source);
  ParseResult tests = parse_python("tests/a.py", source);
  // These are tests in an ordinary file too: by the prefix test_ or Test, by the suffix _test or
  // _spec, or by a decorator whose last part is Test. The space in "@ org.junit.Test" must not get
  // in the way.
  for (const char* name : {"test_x", "TestX", "x_test", "x_spec", "checks", "junit"}) {
    EXPECT_EQ(find_node(plain, name)->kind, NodeKind::Test) << name;
    EXPECT_TRUE(find_node(plain, name)->is_test) << name;
  }
  for (const char* name : {"test", "it", "tes", "fixture_x"}) {
    EXPECT_EQ(find_node(plain, name)->kind, NodeKind::Function) << name;
    EXPECT_FALSE(find_node(plain, name)->is_test) << name;
  }
  // The bare names test and it are too common to count everywhere; they become tests under a test
  // path. tes stays a function in both files, which guards against loose prefix matching.
  EXPECT_EQ(find_node(tests, "test")->kind, NodeKind::Test);
  EXPECT_EQ(find_node(tests, "it")->kind, NodeKind::Test);
  EXPECT_EQ(find_node(tests, "tes")->kind, NodeKind::Function);

  // The names are given without their extension. A marker counts at the start (test_, Test), at
  // the end (_test, _spec) or between dots (.test., .spec.).
  for (const char* name : {"test_a", "Test", "TestCase", "a_test", "a.test.b", "a.spec.b", "ab_spec"}) {
    EXPECT_TRUE(is_test_file_name(name)) << name;
  }
  // Near misses: test and spec without a separator, a cut-off Tes, and testing, which lacks the
  // underscore after test.
  for (const char* name : {"test", "spec", "Tes", "testing", "check"}) {
    EXPECT_FALSE(is_test_file_name(name)) << name;
  }
}

TEST(PythonExtract, TestedByOnlyInTestFiles) {
  const char* source =
      "def helper(): pass\n"
      "def test_x():\n"
      "    helper()\n"
      "    helper()\n"
      "    missing()\n";
  ParseResult r = parse_python("tests/test_a.py", source);
  // Two calls to helper give two CALLS and two TESTED_BY edges, so repeats are not merged. The
  // TESTED_BY edges follow after the calls, with the ends swapped and the call's line kept. An
  // unresolved callee such as missing is used under its bare name.
  EXPECT_EQ(edge_lines(r, {EdgeKind::Calls, EdgeKind::TestedBy}),
            (std::vector<std::string>{
                "CALLS tests/test_a.py::test_x -> tests/test_a.py::helper @3",
                "CALLS tests/test_a.py::test_x -> tests/test_a.py::helper @4",
                "CALLS tests/test_a.py::test_x -> missing @5",
                "TESTED_BY tests/test_a.py::helper -> tests/test_a.py::test_x @3",
                "TESTED_BY tests/test_a.py::helper -> tests/test_a.py::test_x @4",
                "TESTED_BY missing -> tests/test_a.py::test_x @5",
            }));
  // The same source in an ordinary file still has test_x as a Test by name, but the path decides
  // whether TESTED_BY edges are made.
  EXPECT_TRUE(edge_lines(parse_python("pkg/a.py", source), {EdgeKind::TestedBy}).empty());
}

// Pairs a binding with a use in the same scope, in an inner scope and outside the scope that made
// it: r is bound by the module and used in f, loc is bound in f and used by the module, q is bound
// in inner and used in g. The caller is the innermost function, or the file for module code.
// Constructing Repo() is itself a call and resolves to the class, while make has no definition
// here and stays bare.
TEST(PythonExtract, ReceiverAndVariableBindings) {
  ParseResult r = parse_python("a.py",
                               "class C:\n"
                               "    def run(self):\n"
                               "        self.load()\n"
                               "        self.repo.load()\n"
                               "        cls.make()\n"
                               "def after(self):\n"
                               "    self.load()\n"
                               "class Repo: pass\n"
                               "r = Repo()\n"
                               "r.fetch()\n"
                               "x: Repo = make()\n"
                               "x.fetch()\n"
                               "n: int = 1\n"
                               "n.fetch()\n"
                               "def f():\n"
                               "    r.fetch()\n"
                               "    loc = Repo()\n"
                               "    loc.fetch()\n"
                               "loc.fetch()\n"
                               "def g():\n"
                               "    def inner():\n"
                               "        q = Repo()\n"
                               "    q.fetch()\n");
  // Every class here lacks the member called: a call through a binding
  // (self, cls, r = Repo(), x: Repo) is handed on as a member call of the
  // name, as an unbound receiver's is; a class holding the member is
  // reached through the binding (PythonCallForms in the Python tests).
  EXPECT_EQ(edge_lines(r, {EdgeKind::Calls}), (std::vector<std::string>{
                                                  "CALLS a.py::C.run -> load @3",
                                                  "CALLS a.py::C.run -> load @4",
                                                  "CALLS a.py::C.run -> make @5",
                                                  "CALLS a.py::after -> load @7",
                                                  "CALLS a.py -> a.py::Repo @9",
                                                  "CALLS a.py -> fetch @10",
                                                  "CALLS a.py -> make @11",
                                                  "CALLS a.py -> fetch @12",
                                                  "CALLS a.py -> fetch @14",
                                                  "CALLS a.py::f -> fetch @16",
                                                  "CALLS a.py::f -> a.py::Repo @17",
                                                  "CALLS a.py::f -> fetch @18",
                                                  "CALLS a.py -> fetch @19",
                                                  "CALLS a.py::inner -> a.py::Repo @22",
                                                  "CALLS a.py::g -> fetch @23",
                                              }));
}

TEST(PythonExtract, EdgeOrderAndDecoratorScope) {
  ParseResult r = parse_python("a.py",
                               "class C(Base):\n"
                               "    @app.route(make())\n"
                               "    def m(self):\n"
                               "        outer(inner())\n"
                               "def f():\n"
                               "    @dec()\n"
                               "    def g(): pass\n");
  // A decorator is evaluated outside the function it decorates, so its calls belong to the
  // enclosing scope and come before that function's CONTAINS edge. For m in class C the caller is
  // the file, since a class body is no caller; for g it is f. Nested calls are listed from the
  // outside in: outer before inner, route before make.
  EXPECT_EQ(edge_lines(r), (std::vector<std::string>{
                               "CONTAINS a.py -> a.py::C @1",
                               "INHERITS a.py::C -> Base @1",
                               "CALLS a.py -> route @2",
                               "CALLS a.py -> make @2",
                               "CONTAINS a.py::C -> a.py::C.m @3",
                               "CALLS a.py::C.m -> outer @4",
                               "CALLS a.py::C.m -> inner @4",
                               "CONTAINS a.py -> a.py::f @5",
                               "CALLS a.py::f -> dec @6",
                               "CONTAINS a.py -> a.py::g @7",
                           }));
}

TEST(PythonExtract, CommentDirectiveAnchorsToFunction) {
  ParseResult r = parse_python("a.py",
                               "import os\n"
                               "# holvek: explained-by docs/design.md\n"
                               "def f():\n"
                               "    pass\n");
  const ParsedEdge* e = find_edge(r, EdgeKind::CrossArtifact, "docs/design.md");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->source, "a.py::f");
  EXPECT_EQ(e->line, 2);
  EXPECT_EQ(e->extra["evidence_kind"], "comment_directive");
  EXPECT_EQ(e->extra["source_language"], "python");
}

// The unclosed parameter list of f breaks the first definition. Nothing is claimed about f or g;
// the test asks that the walk goes on and still finds class C and the call in its method.
TEST(PythonExtract, SyntaxErrorsAreWalked) {
  ParseResult r = parse_python("a.py", "def f(:\n    g()\nclass C:\n    def m(self): h()\n");
  EXPECT_NE(find_node(r, "C"), nullptr);
  EXPECT_NE(find_edge(r, EdgeKind::Calls, "h"), nullptr);
}

TEST(PythonExtract, DeeplyNestedInputDoesNotExhaustTheStack) {
  const size_t depth = 100000;
  std::string source = "x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n";
  // Buries a name in 10000 lists; the reference to handler must be found at the bottom and
  // resolved, although handler is defined two lines further down.
  source += "y = " + std::string(depth / 10, '[') + "handler" + std::string(depth / 10, ']') + "\n";
  // Builds a.b(c)(c)... with 10000 calls. Here the depth lies in the callee, as each call wraps
  // the one before it, so it strains a different path than the brackets do.
  source += "z = a" + std::string(".b") + [&] {
    std::string chain;
    for (size_t i = 0; i < depth / 10; ++i) chain += "(c)";
    return chain;
  }() + "\n";
  source += "def handler(): pass\n";
  ParseResult r = parse_python("deep.py", source);
  EXPECT_EQ(r.nodes.front().kind, NodeKind::File);
  EXPECT_NE(find_node(r, "handler"), nullptr);
  EXPECT_NE(find_edge(r, EdgeKind::References, "deep.py::handler"), nullptr);
}

TEST(PythonExtract, OneLongChainCostsLinearWork) {
  // `return x.f().f()...`: each link's receiver is the chain before it. What
  // the walk asks of it must not grow with the chain at every link: the
  // bytes it allocates grow four times with four times the links, not
  // sixteen times (the callee's text read at every link did).
  auto walked = [](size_t links) {
    std::string source = "def run(x):\n    return x";
    for (size_t i = 0; i < links; ++i) source += ".f()";
    source += "\n";
    // Taken after the source is built, so that the growth of the input string is not counted.
    const size_t before = holvek::testing::thread_new_bytes();
    ParseResult r = parse_python("chain.py", source);
    size_t calls = 0;
    // Adds one for each matching edge. The total must equal the number of links, or a walk that
    // stops early would pass as cheap.
    for (const ParsedEdge& e : r.edges) calls += e.kind == EdgeKind::Calls && e.target == "f";
    EXPECT_EQ(calls, links);
    return holvek::testing::thread_new_bytes() - before;
  };
  const size_t n = 2000;
  const size_t once = walked(n);
  const size_t four = walked(4 * n);
  // Linear work gives a ratio near 4 and quadratic work one near 16; a limit of 6 leaves room for
  // uneven container growth while still catching the quadratic case. Counting bytes instead of
  // time keeps the result independent of machine load.
  EXPECT_LT(four, 6 * once) << once << " bytes for " << n << " links, " << four << " for " << 4 * n;
}

}  // namespace
}  // namespace holvek::parser
