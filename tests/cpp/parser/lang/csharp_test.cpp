// The C# extractor on compact fixtures.
#include "parser/lang/csharp.h"

#include <gtest/gtest.h>

#include "parser/lang/csharp_dereferences.h"
#include "parser/lang/csharp_preprocessor.h"
#include "parser/lang/csharp_types.h"
#include "parser/tree_util.h"
#include "parser/extra_text.h"
#include "parser/lang/java_types.h"

extern "C" const TSLanguage* tree_sitter_c_sharp(void);

namespace holvek::parser {
namespace {

std::vector<std::string> walk_lines(std::string_view source) {
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), tree_sitter_c_sharp());
  TreePtr tree = parse_source(parser.get(), source);
  TSNode root = ts_tree_root_node(tree.get());
  CSharpWalkContext ctx{source, make_shared_path("A.cs"), {}, {}};
  collect_csharp_interfaces(root, source, ctx.interfaces);
  collect_csharp_type_names(root, source, ctx.bindings.known_types);
  ParseResult r;
  walk_csharp_node(root, ctx, r.nodes, r.edges);
  std::vector<std::string> out;
  for (const auto& n : r.nodes)
    out.push_back(std::string(node_kind_name(n.kind)) + " " + n.name + (n.parent_name ? " in " + *n.parent_name : "") +
                  (n.params ? " " + *n.params : "") + (n.return_type ? " : " + *n.return_type : "") + " " +
                  extra_text(n.extra));
  for (const auto& e : r.edges) {
    std::string line = std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target;
    if (e.kind == EdgeKind::CrossArtifact) line += " " + e.extra["confidence_tier"].get<std::string>();
    out.push_back(line);
  }
  return out;
}

TEST(CSharpExtractor, TypesMembersAndUsings) {
  auto lines = walk_lines(
      "using Json = System.Text.Json;\n"
      "global using static System.Math;\n"
      "namespace N {\n"
      "[Serializable, Obsolete(\"x\")] public abstract class Shape : Base, IDisposable, Store {\n"
      "  public int Count { get; }\n"
      "  public T this[int i] => x;\n"
      "  [Xunit.FactAttribute] void Checks() {}\n"
      "  [Facts] void Other() {}\n"
      "  class Inner { void Deep() { string Format() => \"\"; } }\n"
      "}\n"
      "interface Store : IDisposable { void Save(); void Load() {} }\n"
      "record B(int X) : A(X);\n"
      "}\n");
  std::vector<std::string> want = {
      R"(Type Json {"type_role":"alias"})",
      R"(Class Shape {"attributes":["Serializable","Obsolete"],"csharp_type":"N.Shape","field_types":{"Count":"int"},"is_abstract":true,"type_role":"abstract_class"})",
      R"(Function Count in Shape : int {"member_role":"property"})",
      R"(Function this in Shape [int i] : T {"member_role":"indexer"})",
      R"(Test Checks in Shape () : void {"arities":"0","attributes":["Xunit.FactAttribute"],"csharp_private":true})",
      R"(Function Other in Shape () : void {"arities":"0","attributes":["Facts"],"csharp_private":true})",
      R"(Class Inner in Shape {"csharp_outer_line":4,"csharp_type":"Inner","type_role":"class"})",
      R"(Function Deep in Inner () : void {"arities":"0","csharp_private":true})",
      R"(Function Format in Inner () : string {"arities":"0","csharp_private":true,"csharp_result":"string"})",
      R"(Class Store {"csharp_type":"N.Store","is_abstract":true,"is_contract":true,"type_role":"interface"})",
      R"(Function Save in Store () : void {"arities":"0","is_abstract":true})",
      R"(Function Load in Store () : void {"arities":"0"})",
      R"(Class B {"container_role":"data_container","csharp_type":"N.B","type_role":"record","value_semantics":true})",
      "CONTAINS A.cs -> A.cs::Json",
      "IMPORTS_FROM A.cs -> System.Text.Json",
      "IMPORTS_FROM A.cs -> System.Math",
      "CONTAINS A.cs -> A.cs::Shape",
      "INHERITS A.cs::Shape -> Base",
      "IMPLEMENTS A.cs::Shape -> IDisposable",
      "IMPLEMENTS A.cs::Shape -> Store",
      "CONTAINS A.cs::Shape -> A.cs::Shape.Count",
      "CONTAINS A.cs::Shape -> A.cs::Shape.this",
      "CONTAINS A.cs::Shape -> A.cs::Shape.Checks",
      "CONTAINS A.cs::Shape -> A.cs::Shape.Other",
      "CONTAINS A.cs::Shape -> A.cs::Shape.Inner",
      "CONTAINS A.cs::Inner -> A.cs::Inner.Deep",
      "CONTAINS A.cs::Inner -> A.cs::Inner.Format",
      "CONTAINS A.cs -> A.cs::Store",
      "INHERITS A.cs::Store -> IDisposable",
      "CONTAINS A.cs::Store -> A.cs::Store.Save",
      "CONTAINS A.cs::Store -> A.cs::Store.Load",
      "CONTAINS A.cs -> A.cs::B",
      "INHERITS A.cs::B -> A",
  };
  EXPECT_EQ(lines, want);
}

TEST(CSharpExtractor, CallsBindingsAndBridges) {
  auto lines = walk_lines(
      "class Repo { void Save() {} static Repo Create() => null; }\n"
      "class A : Repo {\n"
      "  Repo field = new();\n"
      "  void Run(Repo p) {\n"
      "    var repo = new Repo(); repo.Save(); this.Save(); base.Save(); Repo.Create(); other.Save();\n"
      "    new Repo().Save(); new Ns.Widget(); a?.Run(); p.Save(); field.Save();\n"
      "    File.ReadAllText(\"config.json\"); File.ReadAllText(path); File.Create(@\"x\");\n"
      "    System.IO.File.ReadAllText(\"y\"); System.Diagnostics.Process.Start(\"git\");\n"
      "  }\n"
      "  void Next() { repo.Save(); }\n"
      "}\n");
  std::vector<std::string> calls;
  for (const auto& l : lines)
    if (l.starts_with("CALLS") || l.starts_with("CROSS")) calls.push_back(l);
  std::vector<std::string> want = {
      "CALLS A.cs -> Repo",
      "CALLS A.cs::A.Run -> Repo",
      "CALLS A.cs::A.Run -> Repo::Save",
      "CALLS A.cs::A.Run -> A::Save",
      "CALLS A.cs::A.Run -> Repo::Save",
      "CALLS A.cs::A.Run -> Repo::Create",
      "CALLS A.cs::A.Run -> Save",
      "CALLS A.cs::A.Run -> Repo::Save",
      "CALLS A.cs::A.Run -> Repo",
      "CALLS A.cs::A.Run -> Widget",  // new Ns.Widget(): its last name, the type pass resolves the rest
      "CALLS A.cs::A.Run -> Repo::Save",
      "CALLS A.cs::A.Run -> Repo::Save",
      "CALLS A.cs::A.Run -> ReadAllText",
      "CROSS_ARTIFACT A.cs::A.Run -> config.json HIGH",
      "CALLS A.cs::A.Run -> ReadAllText",
      "CROSS_ARTIFACT A.cs::A.Run -> <dynamic:File.ReadAllText@A.cs:7> LOW",
      "CALLS A.cs::A.Run -> Create",
      "CROSS_ARTIFACT A.cs::A.Run -> <dynamic:File.Create@A.cs:7> LOW",
      "CALLS A.cs::A.Run -> ReadAllText",
      "CALLS A.cs::A.Run -> Start",
      "CROSS_ARTIFACT A.cs::A.Run -> git HIGH",
      "CALLS A.cs::A.Next -> Save",
  };
  EXPECT_EQ(calls, want);
}

std::vector<ParsedEdge> walk_edges(const char* source) {
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), tree_sitter_c_sharp());
  TreePtr tree = parse_source(parser.get(), source);
  TSNode root = ts_tree_root_node(tree.get());
  CSharpWalkContext ctx{source, make_shared_path("A.cs"), {}, {}};
  ParseResult r;
  walk_csharp_node(root, ctx, r.nodes, r.edges);
  return std::move(r.edges);
}

// The arguments' descriptions of a call: "?" for one of another shape or
// passed by reference; none for a delegate a local holds, a call with a
// named argument, or one whose arguments none are described. A literal is
// of its type (not 0, which converts to any enum, nor null); a nullable
// value type keeps its "?", a nullable reference type is its type.
TEST(CSharpExtractor, ArgumentsOfCalls) {
  const char* source =
      "class A {\n"
      "  Opt opt;\n"
      "  void Run(Opt p, int n, int? q, string? s, System.Action act) {\n"
      "    p.Mixed(n, \"s\", new W(), opt.Next, 3, (Rva)n);\n"
      "    p.ByRef(ref n, out var x, p);\n"
      "    p.Named(n, count: 2);\n"
      "    p.Literals(0, null, 7L, 1.5f, 2.0, 3m, 'c', true, 4000000000);\n"
      "    Plain(p, q, s);\n"
      "    this.Own(p);\n"
      "    act(p);\n"
      "  }\n"
      "}\n";
  std::vector<std::string> got;
  for (const auto& e : walk_edges(source))
    if (e.kind == EdgeKind::Calls)
      got.push_back(e.target + " " + (e.extra.contains(kArgumentTypesKey) ? e.extra[kArgumentTypesKey].get<std::string>() : "-"));
  std::vector<std::string> want = {
      "Mixed type:int,type:string,type:W,name:opt|Next,type:int,type:Rva",
      "W -",
      "ByRef ?,?,type:Opt",
      "Named -",
      "Literals ?,?,type:long,type:float,type:double,type:decimal,type:char,type:bool,?",
      "Plain type:Opt,type:int?,type:string",
      "A::Own type:Opt",
      "act -",
  };
  EXPECT_EQ(got, want);
}

// What each call is made on, for the store's type pass: a local hides a
// field or type only in its own block, lambda or member; `var` takes its
// value's description; a type parameter nothing constrains gives object,
// a constrained one and a local of unknown type none; a local delegate
// invoked is bound as a local, and what it gives is a Func's last type
// argument (a lambda's parameter of its name hides it); a lambda's
// parameter given the elements of a sequence is an element of it.
TEST(CSharpExtractor, ReceiversOfCalls) {
  const char* source =
      "namespace N;\n"
      "class A<T, U> where U : Opt {\n"
      "  Opt opt;\n"
      "  void Run(Opt p, T t, U u, Func<int> del, System.Func<string, Opt> make) {\n"
      "    { Other opt = null; opt.In(); }\n"
      "    opt.Out();\n"
      "    items.ForEach(opt => opt.Lambda());\n"
      "    opt.After();\n"
      "    var made = p.Make().Next;\n"
      "    made.Var();\n"
      "    t.Param();\n"
      "    u.Bound();\n"
      "    del();\n"
      "    make(\"a\").Made();\n"
      "    items.ForEach(make => make().Hidden());\n"
      "    Plain().Chain();\n"
      "    foreach (Item item in items) item.Each();\n"
      "    if (p is Sub s) s.Pattern();\n"
      "    Lib.Util.Static(1, 2);\n"
      "    ((Sub)p).Cast();\n"
      "    base.Up();\n"
      "    Plain();\n"
      "  }\n"
      "}\n";
  std::vector<std::string> got;
  for (const auto& e : walk_edges(source)) {
    if (e.kind != EdgeKind::Calls) continue;
    std::string line = e.target + " ";
    if (e.extra.contains(kReceiverKey)) line += e.extra[kReceiverKey].get<std::string>();
    if (e.extra.contains(kCalleeBindingKey)) line += "bound " + e.extra[kCalleeBindingKey].get<std::string>();
    if (e.extra.contains(kArgumentCountKey)) line += " " + std::to_string(e.extra[kArgumentCountKey].get<int>());
    got.push_back(line);
  }
  std::vector<std::string> want = {
      "In type:Other 0",         "Out name:opt 0",          "ForEach name:items 1",
      "Lambda name:items|[] 0",  "After name:opt 0",        "Make type:Opt 0",
      "Var type:Opt|Make()|Next 0", "Param type:object 0",  "Bound  0",
      "del bound local 0",
      "Made type:Opt 0",         "make bound local 1",      "ForEach name:items 1",
      "Hidden  0",               "make bound local 0",      "Chain implicit|Plain() 0",
      "Plain implicit 0",
      "Each type:Item 0",        "Pattern type:Sub 0",      "Static name:Lib|Util 2",
      "Cast type:Sub 0",         "Up super 0",              "Plain implicit 0",
  };
  EXPECT_EQ(got, want);
}

TEST(CSharpExtractor, ExtensionMethodsAndTypeArguments) {
  auto lines = walk_lines(
      "static class Ext {\n"
      "  public static int Twice(this Widget w, int n) => n;\n"
      "  public static T Same<T, U>(this T x) => x;\n"
      "  public static int Both(this Widget w) => 1;\n"
      "  public static int Both(int n) => n;\n"
      "  static void Run(Widget w) { w.Same<int, string>(); Run(w); }\n"
      "}\n");
  std::vector<std::string> want = {
      R"(Class Ext {"csharp_type":"Ext","type_role":"class"})",
      R"(Function Twice in Ext (this Widget w, int n) : int {"arities":"2","csharp_extends":"Widget","csharp_parameter_types":"Widget,int","csharp_result":"int"})",
      // A type parameter's type is not named.
      R"(Function Same in Ext (this T x) : T {"arities":"1","csharp_extends":"","csharp_parameter_types":"?","csharp_type_parameters":"2"})",
      // The overloads' lists on the last, the node the store keeps.
      R"(Function Both in Ext (this Widget w) : int {"arities":"1","csharp_extends":"Widget","csharp_parameter_types":"Widget","csharp_result":"int"})",
      R"(Function Both in Ext (int n) : int {"arities":"1,1","csharp_extends":"?","csharp_parameter_types":"Widget;int","csharp_result":"int"})",
  };
  std::vector<std::string> nodes(lines.begin(), lines.begin() + 5);
  EXPECT_EQ(nodes, want);
}

TEST(CSharpExtractor, OverloadsWriteTheirListsOnce) {
  // n overloads write n arities in all on the kept node, and one on each
  // other: the output grows with n, not n squared.
  constexpr int n = 500;
  std::string source = "class A {\n";
  for (int i = 0; i < n; ++i) source += "  void M(S" + std::to_string(i) + " s) {}\n";
  source += "}\n";
  size_t listed = 0;
  size_t typed = 0;  // parameter type lists, one per overload
  for (const std::string& line : walk_lines(source))
    if (line.starts_with("Function M")) {
      size_t at = line.find("\"arities\":\"");
      ASSERT_NE(at, std::string::npos);
      const size_t end = line.find('"', at + 12);
      listed += std::count(line.begin() + static_cast<std::ptrdiff_t>(at), line.begin() + static_cast<std::ptrdiff_t>(end), '1');
      const std::string key = "\"csharp_parameter_types\":\"";
      size_t types = line.find(key);
      ASSERT_NE(types, std::string::npos);
      types += key.size();
      const size_t types_end = line.find('"', types);
      typed += 1 + std::count(line.begin() + static_cast<std::ptrdiff_t>(types),
                              line.begin() + static_cast<std::ptrdiff_t>(types_end), ';');
    }
  EXPECT_EQ(listed, 2u * n - 1);
  EXPECT_EQ(typed, 2u * n - 1);
}

// The overloads written `override` are marked in the order of the
// parameter lists on the node the store keeps, so a call's overload can be
// told from its base's declaration; a node of no override has no mark.
TEST(CSharpExtractor, OverridesMarkedInTheOrderOfTheLists) {
  const char* source =
      "class B : A {\n"
      "  public override void M(int a) {}\n"
      "  public void M(string s) {}\n"
      "  public sealed override void M() {}\n"
      "  public override string N() { return null; }\n"
      "  public void P(int a) {}\n"
      "}\n";
  std::vector<std::string> got;
  for (const std::string& line : walk_lines(source)) {
    if (!line.starts_with("Function ")) continue;
    const std::string key = "\"csharp_overrides\":\"";
    const size_t at = line.find(key);
    got.push_back(line.substr(9, line.find(' ', 9) - 9) + " " +
                  (at == std::string::npos ? "-" : line.substr(at + key.size(), line.find('"', at + key.size()) - at - key.size())));
  }
  // The first two M are the kept node's others, each with its own mark.
  std::vector<std::string> want = {"M 1", "M -", "M 101", "N 1", "P -"};
  EXPECT_EQ(got, want);
}

TEST(CSharpPreprocessor, FirstBranchOfEachIfKept) {
  const std::string source =
      "a\n#if X\nb\n  #if Y\nc\n  #else\nd\n  #endif\n#elif Z\ne\n#else\nf\n#endif\r\ng\n";
  const ByteSpan error[] = {{9, 10}};  // inside the first branch of the inner #if
  auto out = csharp_first_branches(source, error);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "a\n     \nb\n       \nc\n       \n \n        \n       \n \n     \n \n      \r\ng\n");
  EXPECT_EQ(out->size(), source.size());
  const ByteSpan everywhere[] = {{0, 200}};
  EXPECT_FALSE(csharp_first_branches("class A { string s = \"#if\"; }\n#region R\n#endregion\n", everywhere));
}

TEST(CSharpPreprocessor, GroupsWithoutAnErrorKeepEveryBranch) {
  const std::string source = "a\n#if X\nb\n#else\nc\n#endif\nd e\n#if Y\nf\n#else\ng\n#endif\n";
  // An error on d (between the groups), a missing token at its end: none
  // inside a group, so nothing to configure.
  const ByteSpan outside[] = {{25, 26}, {28, 28}};
  EXPECT_FALSE(csharp_first_branches(source, outside).has_value());
  // An error inside the second group: only that one is configured.
  const ByteSpan second[] = {{25, 26}, {35, 36}};
  auto out = csharp_first_branches(source, second);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "a\n#if X\nb\n#else\nc\n#endif\nd e\n     \nf\n     \n \n      \n");
}

TEST(CSharpPreprocessor, AnErrorInAMemberBesideAnIfConfiguresNothing) {
  const std::string broken = "  int Broken() { int x = 1 +; return x; }\n";
  const std::string group = "#if NET45\n  void OnlyIf() {}\n#else\n  void OnlyElse() {}\n#endif\n";
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), tree_sitter_c_sharp());
  for (const std::string& source : {"class A {\n" + broken + group + "}\n", "class A {\n" + group + broken + "}\n"}) {
    TreePtr tree = parse_source(parser.get(), source);
    const auto errors = csharp_error_spans(ts_tree_root_node(tree.get()));
    ASSERT_FALSE(errors.empty());
    for (const ByteSpan& e : errors) EXPECT_TRUE(source.substr(e.from, e.to - e.from).find('#') == std::string::npos);
    EXPECT_FALSE(csharp_first_branches(source, errors).has_value()) << source;
  }
  // The error inside the group configures it.
  const std::string inside = "class A {\n#if NET45\n" + broken + "#else\n  void OnlyElse() {}\n#endif\n}\n";
  TreePtr tree = parse_source(parser.get(), inside);
  EXPECT_TRUE(csharp_first_branches(inside, csharp_error_spans(ts_tree_root_node(tree.get()))).has_value());
}

TEST(CSharpPreprocessor, ElseBranchOfAGroupWhoseFirstBranchHoldsAnError) {
  // Nested: the outer #else alone is kept, the inner group's lines with
  // the branch around them.
  const std::string nested = "a\n#if X\nb\n  #if Y\nc\n  #else\nd\n  #endif\n#elif Z\ne\n#else\nf\n#endif\r\ng\n";
  const ByteSpan inner[] = {{9, 10}};
  auto out = csharp_else_branches(nested, inner, inner);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "a\n     \n \n       \n \n       \n \n        \n       \n \n     \nf\n      \r\ng\n");
  // Two groups with errors: the one whose first branch still holds one
  // takes its #else, the other keeps its first; none still: nothing.
  const std::string two = "a\n#if X\nb\n#else\nc\n#endif\nd\n#if Y\ne\n#else\nf\n#endif\n";
  const ByteSpan both[] = {{8, 9}, {33, 34}};
  const ByteSpan second[] = {{33, 34}};
  out = csharp_else_branches(two, both, second);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "a\n     \nb\n     \n \n      \nd\n     \n \n     \nf\n      \n");
  const ByteSpan between[] = {{25, 26}};
  EXPECT_FALSE(csharp_else_branches(two, both, between).has_value());
  // A group without #else keeps nothing.
  EXPECT_EQ(csharp_else_branches("#if X\nb\n#endif\n", second, second), std::nullopt);
  const ByteSpan whole[] = {{6, 7}};
  EXPECT_EQ(csharp_else_branches("#if X\nb\n#endif\n", whole, whole), "     \n \n      \n");
  // A member half written under #if beside its finished #else: the first
  // branch still has an error, the #else none.
  const std::string source =
      "class A {\n#if F\n void M0( { int x = ;\n#else\n void M0() { Other0(); }\n#endif\n void Other0() {} }";
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), tree_sitter_c_sharp());
  TreePtr tree = parse_source(parser.get(), source);
  const auto errors = csharp_error_spans(ts_tree_root_node(tree.get()));
  auto first = csharp_first_branches(source, errors);
  ASSERT_TRUE(first.has_value());
  TreePtr again = parse_source(parser.get(), *first);
  const auto still = csharp_error_spans(ts_tree_root_node(again.get()));
  ASSERT_FALSE(still.empty());
  auto other = csharp_else_branches(source, errors, still);
  ASSERT_TRUE(other.has_value());
  TreePtr third = parse_source(parser.get(), *other);
  EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(third.get()))) << *other;
}

TEST(CSharpDereferences, PointerCastsDereferencedReadAsWritten) {
  struct Case {
    std::string statement;
    std::string readable;  // empty: the text is left as it is
  };
  const Case cases[] = {
      {"t = *(uint*)p;", "t = !(uint*)p;"},
      {"*(uint*)p = t;", "!(uint*)p = t;"},
      {"Use(*(int*)p, *(int*)p);", "Use(!(int*)p, !(int*)p);"},
      {"t = a * *(int*)p;", "t = a * !(int*)p;"},
      {"t = **(long**)p;", "t = !!(long**)p;"},
      {"return * ( Lib.Node * ) p;", "return ! ( Lib.Node * ) p;"},
      {"var q = *(int*)p + 1;", "var q = !(int*)p + 1;"},
      {"b = *((int*)p + a);", "b = !((int*)p + a);"},
      {"return (int)*((byte*)p + a);", "return (int)!((byte*)p + a);"},
      // An error without a dereference: a product after a name or a
      // parenthesis stays one, a comment stays one.
      {"t = a *(b) + (a) *(b); /*(c)*/ /** (d) */ int x = 1 +;", ""},
  };
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), tree_sitter_c_sharp());
  const std::string head = "class C { unsafe int M(byte* p, int a, uint t, int b) { ";
  for (const Case& c : cases) {
    const std::string source = head + c.statement + " } }\n";
    TreePtr tree = parse_source(parser.get(), source);
    ASSERT_TRUE(ts_node_has_error(ts_tree_root_node(tree.get()))) << c.statement;
    auto out = csharp_readable_dereferences(csharp_error_spans(ts_tree_root_node(tree.get())), source);
    if (c.readable.empty()) {
      EXPECT_FALSE(out.has_value()) << c.statement;
      continue;
    }
    ASSERT_TRUE(out.has_value()) << c.statement;
    EXPECT_EQ(*out, head + c.readable + " } }\n");
    TreePtr again = parse_source(parser.get(), *out);
    EXPECT_EQ(csharp_error_bytes(csharp_error_spans(ts_tree_root_node(again.get()))), 0u) << *out;
  }
}

TEST(CSharpExtractor, DeepNesting) {
  std::string source = "class A { int F() { return ";
  for (int i = 0; i < 100000; ++i) source += '(';
  source += '1';
  for (int i = 0; i < 100000; ++i) source += ')';
  source += "; } }";
  EXPECT_EQ(walk_lines(source).size(), 4u);
}

}  // namespace
}  // namespace holvek::parser
