// Test detection, call-target resolution and TESTED_BY edges.
#include "parser/tests_and_calls.h"

#include <gtest/gtest.h>

#include "parser/call_form.h"
#include "parser/grammars.h"
#include "parser/extra_text.h"

namespace holvek::parser {
namespace {

// Checks the steps that link tests to the code they call. Paths, names and attributes decide what
// counts as a test; resolve_call_targets then rewrites call targets to qualified names of
// definitions in the same file; derive_tested_by appends reversed edges for calls made by tests.
// The resolver takes the whole edge list and hands it back in the same order, which lets the
// tables compare results by index.
TEST(IsTestPath, Table) {
  // A folder must match as a whole component and have something after it: test/a passes, but
  // mytest/x.rs, src/tests and a lone test do not. Case is ignored, as src/Test/x.go shows. The
  // _test and .spec endings count for the .py rows but not for the .go and .ts ones.
  const std::pair<const char*, bool> cases[] = {
      {"tests/unit/a.rs", true}, {"src/Test/x.go", true},  {"TEST_utils.c", true}, {"docs/API.TEST.MD", true},
      {"a/b_test.py", true},     {"x.spec.py", true},      {"test/a", true},       {"mytest/x.rs", false},
      {"src/tests", false},      {"a_test.go", false},     {"x.spec.ts", false},   {"", false},
      {"test", false},
  };
  for (auto [path, want] : cases) EXPECT_EQ(is_test_path(path), want) << path;
}

TEST(IsTestFunction, NamePathAndAttributes) {
  auto parser = new_rust_parser();
  ASSERT_TRUE(parser);
  // The four functions differ in what stands before them: an attribute, an attribute cut off by a
  // comment, two attributes in a row, and nothing.
  const std::string src =
      "#[test]\nfn plain() {}\n"
      "#[test]\n// note\nfn hidden() {}\n"
      "#[cfg(feature = \"x\")]\n#[tokio::test]\nfn two() {}\n"
      "fn other() {}\n";
  TreePtr tree = parse_source(parser.get(), src);
  ASSERT_TRUE(tree);
  // These nodes point into the tree, so the tree must stay alive while they are used.
  std::vector<TSNode> fns;
  for_each_child(ts_tree_root_node(tree.get()), [&](TSNode n) {
    if (is_kind(n, "function_item")) fns.push_back(n);
    return true;
  });
  ASSERT_EQ(fns.size(), 4u);
  EXPECT_TRUE(is_test_function("plain", "src/a.rs", fns[0], src));
  // The comment between the attribute and the function breaks the link, so this one is not a test.
  EXPECT_FALSE(is_test_function("hidden", "src/a.rs", fns[1], src));
  EXPECT_TRUE(is_test_function("two", "src/a.rs", fns[2], src));
  EXPECT_FALSE(is_test_function("other", "src/a.rs", fns[3], src));
  // The node has no attribute, so the name alone decides here: Testing passes and tes does not.
  EXPECT_TRUE(is_test_function("Testing", "src/a.rs", fns[3], src));
  EXPECT_FALSE(is_test_function("tes", "src/a.rs", fns[3], src));
  // Neither name nor attribute helps here; the tests folder in the path is enough.
  EXPECT_TRUE(is_test_function("other", "pkg/tests/x.rs", fns[3], src));
}

ParsedNode def(NodeKind kind, const char* name, std::optional<std::string> parent, const SharedPath& p) {
  ParsedNode n;
  n.kind = kind;
  n.name = name;
  n.parent_name = std::move(parent);
  n.file_path = p;
  n.line_start = 1;
  n.line_end = 1;
  return n;
}

ParsedEdge edge(EdgeKind kind, std::string source, std::string target, const SharedPath& p) {
  return ParsedEdge{kind, std::move(source), std::move(target), p, 1, JsonValue::object()};
}

TEST(ResolveCallTargets, Table) {
  auto p = make_shared_path("src/a.rs");
  // The name run is defined in A and then in B, and this order matters: A.run is the answer when
  // the caller's class does not settle it.
  std::vector<ParsedNode> nodes = {
      make_file_node(p, "", "rust", false),
      def(NodeKind::Function, "load", std::nullopt, p),
      def(NodeKind::Function, "new", "Foo", p),
      def(NodeKind::Function, "run", "A", p),
      def(NodeKind::Function, "run", "B", p),
      def(NodeKind::Function, "solo", "C", p),
      def(NodeKind::Function, "loose", "", p),
  };
  // Each row holds kind, caller, target and expected target. A call to run from B.start gives
  // B.run, while main has no class and gets A.run. A qualifier is binding: C::run stays as it is,
  // since C defines only solo, even though other classes have a run. Import edges are left alone
  // even when a definition has the same name.
  const std::tuple<EdgeKind, const char*, const char*, const char*> cases[] = {
      {EdgeKind::Calls, "src/a.rs::main", "load", "src/a.rs::load"},
      {EdgeKind::References, "src/a.rs::main", "load", "src/a.rs::load"},
      {EdgeKind::Calls, "src/a.rs::main", "Foo::new", "src/a.rs::Foo.new"},
      {EdgeKind::Calls, "src/a.rs::main", "Bar::new", "Bar::new"},
      {EdgeKind::Calls, "src/a.rs::main", "a::b::c", "a::b::c"},
      {EdgeKind::Calls, "src/a.rs::main", "x.y::new", "x.y::new"},
      {EdgeKind::ImportsFrom, "src/a.rs", "load", "load"},
      {EdgeKind::Calls, "src/a.rs::B.start", "run", "src/a.rs::B.run"},
      {EdgeKind::Calls, "src/a.rs::main", "run", "src/a.rs::A.run"},
      {EdgeKind::Calls, "src/a.rs::main", "src/a.rs::load", "src/a.rs::load"},
      {EdgeKind::Calls, "src/a.rs::main", "src/a.rs::solo", "src/a.rs::C.solo"},
      {EdgeKind::Calls, "src/a.rs::B.x", "src/a.rs::run", "src/a.rs::B.run"},
      {EdgeKind::Calls, "src/a.rs::main", "src/a.rs::x::load", "src/a.rs::x::load"},
      {EdgeKind::Calls, "src/a.rs::main", "self.load", "self.load"},
      {EdgeKind::Calls, "src/a.rs::main", "<unresolved:zz>", "<unresolved:zz>"},
      // An empty parent counts as none: the definition is top-level.
      {EdgeKind::Calls, "src/a.rs::main", "loose", "src/a.rs::loose"},
      // A name many classes define: the caller's own class, else the first.
      {EdgeKind::Calls, "src/a.rs::A.x", "run", "src/a.rs::A.run"},
      {EdgeKind::Calls, "src/a.rs::C", "run", "src/a.rs::A.run"},
      {EdgeKind::Calls, "src/a.rs::B", "src/a.rs::run", "src/a.rs::B.run"},
      {EdgeKind::References, "src/a.rs::main", "B::run", "src/a.rs::B.run"},
      {EdgeKind::Calls, "src/a.rs::main", "C::run", "C::run"},
  };
  std::vector<ParsedEdge> edges;
  for (auto& [k, s, t, want] : cases) edges.push_back(edge(k, s, t, p));
  edges = resolve_call_targets(std::move(edges), nodes, "src/a.rs");
  ASSERT_EQ(edges.size(), std::size(cases));
  for (size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(edges[i].target, std::get<3>(cases[i])) << i;
}

// A callee the walker found bound to a module or a parameter keeps its
// name, whatever the file defines.
TEST(ResolveCallTargets, CalleeBindingKeepsTheName) {
  auto p = make_shared_path("a.py");
  std::vector<ParsedNode> nodes = {make_file_node(p, "", "python", false), def(NodeKind::Function, "exit", "Context", p),
                                   def(NodeKind::Function, "callback", std::nullopt, p)};
  // Each name runs with and without a binding. Unbound, exit resolves to Context.exit through the
  // caller's class and callback to the top-level function; bound, both stay bare.
  const std::pair<const char*, const char*> cases[] = {
      {"exit", "module"}, {"callback", "parameter"}, {"exit", nullptr}, {"callback", nullptr}};
  std::vector<ParsedEdge> edges;
  for (auto [target, binding] : cases) {
    edges.push_back(edge(EdgeKind::Calls, "a.py::Context.exit", target, p));
    // A null binding leaves the key out altogether.
    if (binding) edges.back().extra[kCalleeBindingKey] = binding;
  }
  edges = resolve_call_targets(std::move(edges), nodes, "a.py");
  std::vector<std::string> targets;
  for (const ParsedEdge& e : edges) targets.push_back(e.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"exit", "callback", "a.py::Context.exit", "a.py::callback"}));
}

// The form of a call bounds what the same-file rewrite gives it: a bare
// name only a top-level definition, a member call on an unknown receiver
// nothing, super() and Base::m a member of the bases (never the caller's
// own class), an implicit call the caller's class first.
TEST(ResolveCallTargets, FormBoundsTheTarget) {
  auto p = make_shared_path("m.py");
  // The names overlap on purpose: emit is in Base and Leaf, helper is both top-level and in Leaf,
  // and set is in Leaf only, so a wrong choice shows in the target.
  std::vector<ParsedNode> nodes = {
      make_file_node(p, "", "python", false),
      def(NodeKind::Class, "Base", std::nullopt, p),
      def(NodeKind::Function, "emit", "Base", p),
      def(NodeKind::Function, "close", "Base", p),
      def(NodeKind::Class, "Mid", std::nullopt, p),
      def(NodeKind::Class, "Leaf", std::nullopt, p),
      def(NodeKind::Function, "emit", "Leaf", p),
      def(NodeKind::Function, "set", "Leaf", p),
      def(NodeKind::Class, "Ext", std::nullopt, p),
      def(NodeKind::Function, "helper", std::nullopt, p),
      def(NodeKind::Function, "helper", "Leaf", p),
  };
  // The chain is Leaf, Mid, Base. The nodes carry no bases, so the resolver can learn them only
  // from these edges. Ext inherits from a name that this file does not define.
  std::vector<ParsedEdge> edges = {
      edge(EdgeKind::Inherits, "m.py::Mid", "Base", p),
      edge(EdgeKind::Inherits, "m.py::Leaf", "Mid", p),
      edge(EdgeKind::Inherits, "m.py::Ext", "other.Thing", p),
  };
  // For super() in Leaf.emit the search skips Leaf's own emit, finds none in Mid and ends at
  // Base.emit. From Base.emit there is no base to search, so the name stays bare. Ext::save is not
  // found in Ext and its base is outside the file, so it shrinks to save and is marked Member.
  // Other is no class of this file, so Other::nothing keeps its qualifier.
  const std::tuple<const char*, const char*, CallForm, const char*, CallForm> cases[] = {
      // caller, target, form -> target, form after
      {"m.py::Leaf.emit", "set", CallForm::Bare, "set", CallForm::Bare},
      {"m.py::Leaf.emit", "helper", CallForm::Bare, "m.py::helper", CallForm::Bare},
      {"m.py::Leaf.emit", "helper", CallForm::Implicit, "m.py::Leaf.helper", CallForm::Implicit},
      {"m.py::go", "helper", CallForm::Implicit, "m.py::helper", CallForm::Implicit},
      {"m.py::Leaf.emit", "emit", CallForm::Member, "emit", CallForm::Member},
      {"m.py::Leaf.emit", "set", CallForm::BuiltinMember, "set", CallForm::BuiltinMember},
      {"m.py::Leaf.emit", "emit", CallForm::Super, "m.py::Base.emit", CallForm::Super},
      {"m.py::Base.emit", "emit", CallForm::Super, "emit", CallForm::Super},
      {"m.py::Leaf.emit", "Base::emit", CallForm::Unmarked, "m.py::Base.emit", CallForm::Unmarked},
      // Through the file's bases; a class of the file that lacks the member
      // hands it to the name pass as a member call.
      {"m.py::Leaf.emit", "Leaf::close", CallForm::Unmarked, "m.py::Base.close", CallForm::Unmarked},
      {"m.py::Leaf.emit", "Mid::nothing", CallForm::Unmarked, "nothing", CallForm::Member},
      {"m.py::Leaf.emit", "Other::nothing", CallForm::Unmarked, "Other::nothing", CallForm::Unmarked},
      {"m.py::Ext.run", "Ext::save", CallForm::Unmarked, "save", CallForm::Member},
      // builtin_member on Type::member: dropped once known, kept for the guess.
      {"m.py::Leaf.emit", "Base::close", CallForm::BuiltinMember, "m.py::Base.close", CallForm::Unmarked},
      {"m.py::Ext.run", "Ext::get", CallForm::BuiltinMember, "get", CallForm::BuiltinMember},
      // Without a form, as before: the caller's class member.
      {"m.py::Leaf.emit", "set", CallForm::Unmarked, "m.py::Leaf.set", CallForm::Unmarked},
  };
  for (auto& [source, target, form, want, want_form] : cases) {
    edges.push_back(edge(EdgeKind::Calls, source, target, p));
    set_call_form(edges.back(), form);
  }
  edges = resolve_call_targets(std::move(edges), nodes, "m.py");
  ASSERT_EQ(edges.size(), std::size(cases) + 3);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The three inheritance edges come first, so case i is found at index i + 3.
    EXPECT_EQ(edges[i + 3].target, std::get<3>(cases[i])) << i;
    EXPECT_EQ(call_form_of(edges[i + 3]), std::get<4>(cases[i])) << i;
  }
}

TEST(DeriveTestedBy, CallsFromTestsOnly) {
  auto p = make_shared_path("t/x.py");
  std::vector<ParsedNode> nodes = {make_file_node(p, "", "python", false)};
  std::vector<ParsedEdge> edges = {edge(EdgeKind::Calls, "t/x.py::test_a", "t/x.py::f", p)};
  derive_tested_by(nodes, edges);
  EXPECT_EQ(edges.size(), 1u);  // no test nodes

  ParsedNode t = def(NodeKind::Test, "test_a", std::nullopt, p);
  t.is_test = true;
  nodes.push_back(t);
  // Repeats the call already in the list, to show that each call gets its own derived edge.
  edges.push_back(edge(EdgeKind::Calls, "t/x.py::test_a", "t/x.py::f", p));
  edges.push_back(edge(EdgeKind::Calls, "t/x.py::test_a", "<unresolved:g>", p));
  // This edge and the next must add nothing: one is a reference and not a call, the other comes
  // from a caller that is not a test node.
  edges.push_back(edge(EdgeKind::References, "t/x.py::test_a", "t/x.py::f", p));
  edges.push_back(edge(EdgeKind::Calls, "t/x.py::helper", "t/x.py::f", p));
  derive_tested_by(nodes, edges);
  // Five edges went in and three calls come from test_a, which makes 8. The derived ones are
  // appended at 5 to 7 in the order of their calls.
  ASSERT_EQ(edges.size(), 8u);
  EXPECT_EQ(edges[5].kind, EdgeKind::TestedBy);
  // The direction is turned round: the called function is the source and the test is the target.
  EXPECT_EQ(edges[5].source, "t/x.py::f");
  EXPECT_EQ(edges[5].target, "t/x.py::test_a");
  EXPECT_EQ(edges[6].source, "t/x.py::f");  // duplicates are kept
  EXPECT_EQ(edges[7].source, "<unresolved:g>");
  EXPECT_EQ(extra_text(edges[7].extra), "{}");
}

}  // namespace
}  // namespace holvek::parser
