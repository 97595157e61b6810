// Syntax-tree helpers: node text, child and descendant finders, walks over
// very deep trees, namespaces and type bindings.
#include "parser/tree_util.h"

#include <gtest/gtest.h>

#include "core/utf8.h"
#include "parser/grammars.h"
#include "parser/lang/descendant_text.h"
#include "parser/namespaces.h"
#include "parser/type_bindings.h"

namespace holvek::parser {
namespace {

// A TSNode is a view into its tree, and node text is cut out of the source by byte offsets, so the
// tree and the string must outlive the nodes a test takes from them. Keeping them in one value
// ties those lifetimes together.
struct Parsed {
  ParserPtr parser;
  TreePtr tree;
  std::string source;
  TSNode root() const { return ts_tree_root_node(tree.get()); }
};

// The source is moved into the result before parsing, so the tree is built from the same string
// that later goes to node_text. A failed parse leaves the tree null, which has to be caught before
// root() is called on it.
Parsed parse(ParserPtr parser, std::string source) {
  Parsed p{std::move(parser), nullptr, std::move(source)};
  p.tree = parse_source(p.parser.get(), p.source);
  return p;
}

TEST(TreeUtil, NodeTextReplacesInvalidUtf8) {
  // Neither \xff nor \xfe can occur in valid UTF-8, so each becomes its own U+FFFD (EF BF BD): two
  // bad bytes turn into six, while the quotes and newline around them stay as they were.
  auto p = parse(new_python_parser(), "x = '\xff\xfe'\n");
  ASSERT_TRUE(p.tree);
  std::string text = node_text(p.root(), p.source);
  EXPECT_EQ(text, "x = '\xEF\xBF\xBD\xEF\xBF\xBD'\n");
}

TEST(TreeUtil, ChildAndDescendantFinders) {
  auto p = parse(new_python_parser(), "obj.attr.name(1)\n");
  ASSERT_TRUE(p.tree);
  TSNode stmt = *first_named_child(p.root());
  auto call = find_descendant_of_kind(p.root(), "call");
  ASSERT_TRUE(call);
  // The text nests two attribute nodes, obj.attr inside obj.attr.name. A pre-order search meets
  // the outer one first, so the whole dotted path comes back.
  EXPECT_EQ(find_descendant_text_of_kind(p.root(), p.source, "attribute"), "obj.attr.name");
  EXPECT_TRUE(find_child_of_kind(*call, "argument_list"));
  EXPECT_FALSE(find_child_of_kind(*call, "nothing"));
  // A kind that matches no child is passed over, so listing it first does not hide the one that
  // does match.
  EXPECT_EQ(kind_of(*find_child_of_kinds(*call, "nothing", "argument_list")), "argument_list");
  EXPECT_EQ(child_text_of_kinds(*call, p.source, "attribute"), "obj.attr.name");
  // The argument list comes later in the call but holds just the integer 1, so the last identifier
  // is still the called name.
  EXPECT_EQ(last_identifier_text(*call, p.source), "name");
  // The node itself is never tested.
  EXPECT_FALSE(find_descendant_of_kind(*find_child_of_kind(*call, "argument_list"), "argument_list"));
  EXPECT_EQ(kind_of(stmt), "expression_statement");
}

TEST(TreeUtil, CalleeFinders) {
  auto p = parse(new_lua_parser(), "f(1)\n");
  ASSERT_TRUE(p.tree);
  auto call = find_descendant_of_kind(p.root(), "function_call");
  ASSERT_TRUE(call);
  EXPECT_EQ(node_text(*call_callee_node(*call), p.source), "f");
  // Kotlin calls go through a separate finder, which must return the callee without its argument
  // part.
  auto k = parse(new_kotlin_parser(), "fun m() { g(1) }\n");
  auto kcall = find_descendant_of_kind(k.root(), "call_expression");
  ASSERT_TRUE(kcall);
  EXPECT_EQ(node_text(*call_suffix_callee_node(*kcall), k.source), "g");
}

TEST(TreeUtil, LastIdentifierPrefersLaterSubtree) {
  auto p = parse(new_rust_parser(), "fn f() { a.b; }\n");
  auto field = find_descendant_of_kind(p.root(), "field_expression");
  ASSERT_TRUE(field);
  // The expression holds a and then b. The later one wins, which for a member access is the member
  // rather than the object.
  EXPECT_EQ(last_identifier_text(*field, p.source), "b");
}

TEST(TreeUtil, DeepNestingWalksWithoutRecursion) {
  // One stack frame per level would be likely to exhaust the stack at this depth, so the finders
  // and walk_tree have to keep their own position in the tree.
  const int depth = 100000;
  std::string src = "x = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n";
  auto p = parse(new_python_parser(), src);
  ASSERT_TRUE(p.tree);
  EXPECT_TRUE(find_descendant_of_kind(p.root(), "integer"));
  // A kind that is absent cannot end the search early, so this covers the whole descent and the
  // way back up.
  EXPECT_FALSE(find_descendant_of_kind(p.root(), "nothing_here"));
  // The sole identifier stands at the very start, so the search for the last one has to get past
  // the nested parentheses and still find it.
  EXPECT_EQ(last_identifier_text(p.root(), p.source), "x");
  size_t entered = 0, left = 0;
  // The comma expression counts the node and then yields true, which tells the walk to go on into
  // its children.
  walk_tree(p.root(), [&](TSNode) { return ++entered, true; }, [&](TSNode) { ++left; });
  EXPECT_EQ(entered, left);
  // Each pair of parentheses gives at least one node, so more than depth nodes prove that the walk
  // reached the bottom. Equal counts alone would also hold for a walk that stopped at the root.
  EXPECT_GT(entered, static_cast<size_t>(depth));
}

TEST(TreeUtil, WalkTreeVisitsWhatAPlainCursorWalkVisits) {
  // Wide bodies of hidden repeats, fields, and nesting past the levels
  // whose siblings the walk counts.
  struct Case {
    ParserPtr (*make)();
    std::string source;
  } cases[] = {
      {new_python_parser, "x = " + std::string(80, '(') + "1" + std::string(80, ')') + "\nif a:\n  b(c, d)\n"},
      {new_rust_parser, "fn f() { a.b().c(x); let (p, q) = (1, 2); }\nstruct S { a: u8, b: u8 }\n"},
      {new_terraform_parser, "locals {\n  a = [" + std::string(70, '[') + "var.x" + std::string(70, ']') +
                                 "]\n  b = \"${c.d}\"\n}\nresource \"t\" \"n\" {\n  x { y = 1 }\n}\n"},
  };
  for (Case& c : cases) {
    auto p = parse(c.make(), c.source);
    ASSERT_TRUE(p.tree);
    // walk_descendants starts below the node it is given, while walk_tree reports that node too,
    // so the root is put in by hand to make the lists comparable.
    std::vector<const void*> plain{p.root().id};
    walk_descendants(p.root(), [&](TSNode n) {
      plain.push_back(n.id);
      return Visit::Descend;
    });
    std::vector<const void*> entered;
    size_t left = 0;
    walk_tree(p.root(), [&](TSNode n) { return entered.push_back(n.id), true; }, [&](TSNode) { ++left; });
    // Comparing lists of node ids checks the order as well as the set: a skipped, repeated or
    // misplaced node makes them differ.
    EXPECT_EQ(entered, plain) << c.source;
    EXPECT_EQ(left, entered.size()) << c.source;
  }
}

// The pre-order answers of a plain walk, to compare the faster searches
// with on every node of a tree.
std::optional<TSNode> plain_first(TSNode node, std::initializer_list<std::string_view> kinds) {
  std::optional<TSNode> found;
  walk_descendants(node, [&](TSNode n) {
    if (is_one_of(n, kinds)) found = n;
    // Stopping at the first hit keeps it from being overwritten by a later match. The starting
    // node is not a candidate, since the walk begins below it.
    return found ? Visit::Stop : Visit::Descend;
  });
  return found;
}

std::optional<TSNode> plain_last(TSNode node, std::initializer_list<std::string_view> kinds) {
  std::optional<TSNode> found;
  walk_descendants(node, [&](TSNode n) {
    // Each match replaces the one before and the walk never stops, so what remains is the last
    // match in pre-order: for a.b, first a and then b.
    if (is_one_of(n, kinds)) found = n;
    return Visit::Descend;
  });
  return found;
}

bool same(const std::optional<TSNode>& a, const std::optional<TSNode>& b) {
  // Two empty answers count as equal. The presence check comes first, so by the time ts_node_eq
  // reads the values, either both exist or the test on a has already ended the expression.
  return a.has_value() == b.has_value() && (!a || ts_node_eq(*a, *b));
}

TEST(TreeUtil, ChainSearchesAgreeWithAPlainWalkOnEveryNode) {
  // Chains, a receiver that is no name, and nodes without any name below.
  const std::vector<std::string> sources = {
      "fn f() { a.b().c(x).d; (1).e().f(g.h); k()(m)(); }\n",
      "fn f() { \"s\".len(); v[0].w(); }\n",
      "struct S; fn g(t: T) -> U { let (p, q) = (1, 2); }\n",
  };
  for (const std::string& src : sources) {
    auto p = parse(new_rust_parser(), src);
    ASSERT_TRUE(p.tree);
    // The array behind a named initializer_list lives as long as the variable. Declared ahead of
    // the memos, it outlasts them even if they keep no copy of the strings.
    const std::initializer_list<std::string_view> kinds = {"identifier", "field_identifier"};
    // Searched outermost first, as the walkers do, and then once more so
    // that every answer also comes from the memo.
    FirstDescendantMemo memo(kinds);
    LastDescendantMemo last_memo(kinds);
    for (int pass = 0; pass < 2; ++pass) {
      walk_tree(p.root(), [&](TSNode n) {
        EXPECT_TRUE(same(memo.find(n), plain_first(n, kinds))) << src << " at " << kind_of(n);
        EXPECT_TRUE(same(last_memo.find(n), plain_last(n, kinds))) << src << " at " << kind_of(n);
        // The search without a memo is held to the same reference, so all three answers must agree
        // at every node.
        EXPECT_TRUE(same(last_descendant_of_kinds(n, kinds), plain_last(n, kinds))) << src << " at " << kind_of(n);
        return true;
      }, [](TSNode) {});
    }
  }
}

TEST(TreeUtil, SourceNamesAreBoundedAtACharacterBoundary) {
  EXPECT_EQ(bound_source_name("short"), "short");
  // Exactly 512 bytes is still within the bound; the cut starts with the byte after that.
  EXPECT_EQ(bound_source_name(std::string(512, 'x')), std::string(512, 'x'));
  EXPECT_EQ(bound_source_name(std::string(600, 'x')), std::string(512, 'x'));
  // A two-byte character across the bound is dropped whole.
  std::string text = std::string(511, 'x') + "\xC3\xA9" + "tail";
  // The two bytes of the accented letter are the 512th and 513th. Cutting at 512 would keep half a
  // character, so the result ends at 511.
  EXPECT_EQ(bound_source_name(text), std::string(511, 'x'));
  // The bounded reader decodes only a prefix and gives the same text.
  std::string invalid = std::string(300, 'y') + "\xff" + std::string(1000, 'z');
  // The bound applies to the decoded text, where the bad byte has grown to three: 300 y, 3 bytes
  // of U+FFFD and 209 z make 512.
  EXPECT_EQ(bounded_text(invalid), bound_source_name(utf8_lossy(invalid)));
  EXPECT_EQ(bounded_text("ab\xff"), "ab\xEF\xBF\xBD");
}

TEST(Namespaces, CollectFromTrees) {
  auto cs = parse(new_csharp_parser(), "namespace Outer { namespace Inner.Deep { class A {} } }\n");
  std::vector<std::string> names;
  collect_namespace_names(cs.root(), cs.source, {"namespace_declaration", "file_scoped_namespace_declaration"}, "name",
                          {}, names);
  // The nested declaration is reported by its own name, without Outer in front, and a dotted name
  // stays in one piece. Outer declarations come first.
  EXPECT_EQ(names, (std::vector<std::string>{"Outer", "Inner.Deep"}));

  auto java = parse(new_java_parser(), "package com.example.app;\nclass A {}\n");
  names.clear();
  // With no field name given, the package name is found by the kind of the child node instead.
  collect_namespace_names(java.root(), java.source, {"package_declaration"}, "", {"scoped_identifier", "identifier"},
                          names);
  EXPECT_EQ(names, (std::vector<std::string>{"com.example.app"}));
}

TEST(Namespaces, SetFileNamespaces) {
  auto path = make_shared_path("a.java");
  std::vector<ParsedNode> nodes = {make_file_node(path, "", "java", false)};
  set_file_namespaces(nodes, {"a.b", " a . b ", "", "c"});
  // Blanks around the dots are removed before duplicates are dropped, so the second entry
  // collapses into the first. The empty one disappears and the order of first appearance is kept.
  EXPECT_EQ(nodes[0].extra["namespaces"], JsonValue({"a.b", "c"}));
  std::vector<ParsedNode> blank = {make_file_node(path, "", "java", false)};
  set_file_namespaces(blank, {" ", ""});
  // When no name is left the key is not written at all, rather than holding an empty list.
  EXPECT_FALSE(blank[0].extra.contains("namespaces"));

  ParsedNode cls;
  cls.kind = NodeKind::Class;
  cls.name = "Mod.A";
  blank.push_back(cls);
  // The file node at index 0 receives the names of the class nodes after it. It has no namespaces
  // yet because the blank names above left none.
  class_names_as_namespaces(blank);
  EXPECT_EQ(blank[0].extra["namespaces"], JsonValue({"Mod.A"}));
}

TEST(TypeBindings, Operations) {
  TypeBindings b;
  EXPECT_FALSE(known_type_of_path(b, "Foo"));
  b.known_types = {"Foo"};
  // Only the part after the last :: is looked up, so Foo::Bar below fails although Foo is known,
  // and a trailing :: leaves an empty part that matches nothing.
  EXPECT_EQ(known_type_of_path(b, "a::b::Foo"), "Foo");
  EXPECT_EQ(known_type_of_path(b, "Foo"), "Foo");
  EXPECT_FALSE(known_type_of_path(b, "Foo::"));
  EXPECT_FALSE(known_type_of_path(b, ""));
  EXPECT_FALSE(known_type_of_path(b, "Foo::Bar"));
  bind_variable_type(b, "x", "Bar");
  // Bar is not among the known types, so a call through x stays unqualified until x is bound to
  // Foo.
  EXPECT_FALSE(qualify_through_bindings(b, "x", "m"));
  bind_variable_type(b, "x", "Foo");
  EXPECT_EQ(qualify_through_bindings(b, "x", "m"), "Foo::m");
  bind_receiver_names(b, "T");
  EXPECT_EQ(qualify_through_bindings(b, "self", "m"), "T::m");
  EXPECT_EQ(qualify_through_bindings(b, "Self", "m"), "T::m");
  bind_receiver_names(b, "");
  // An empty type name leaves the earlier receiver binding in force instead of clearing it.
  EXPECT_EQ(qualify_through_bindings(b, "this", "m"), "T::m");
}

}  // namespace
}  // namespace holvek::parser
