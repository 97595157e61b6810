// The Java walker on compact fixtures.
#include "parser/lang/java.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "parser/lang/java_types.h"
#include "parser/tree_util.h"
#include "parser/extra_text.h"

// Runs the Java walker directly on a tree-sitter tree, without the dispatcher, and checks the
// nodes and edges it appends. The walk helper parses a source and returns the raw result; lines
// turns that into text for the one test that compares everything, while the others pick out the
// edges or extras they are about. Only the import test touches the disk, because resolving an
// import to a file needs a real root directory.
extern "C" const TSLanguage* tree_sitter_java(void);

namespace holvek::parser {
namespace {

// The walker appends to the result's two vectors, and no node for the file itself is added, so
// nodes[0] is the first declaration. Edges still name the path as their source. The tree has to
// outlive the walk, because tree-sitter nodes point into it.
ParseResult walk(std::string_view source, std::string_view path = "src/App.java",
                 std::optional<std::string> root = std::nullopt) {
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), tree_sitter_java());
  TreePtr tree = parse_source(parser.get(), source);
  ParseResult r;
  JavaWalkContext ctx{source, make_shared_path(path), std::move(root)};
  walk_java_node(ts_tree_root_node(tree.get()), ctx, r.nodes, r.edges);
  return r;
}

// Nodes come before edges, each group in the order the walker produced it. A node prints its extra
// even when empty, as {}, while an edge leaves an empty one out.
std::vector<std::string> lines(const ParseResult& r) {
  std::vector<std::string> out;
  for (const auto& n : r.nodes)
    out.push_back(std::string(node_kind_name(n.kind)) + " " + n.name + (n.parent_name ? " in " + *n.parent_name : "") +
                  " " + extra_text(n.extra));
  for (const auto& e : r.edges)
    out.push_back(std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target + " @" +
                  std::to_string(e.line) + (e.extra.empty() ? "" : " " + extra_text(e.extra)));
  return out;
}

TEST(JavaWalker, TypesMembersAndSuperTypes) {
  auto r = walk(
      "public abstract class Shape implements Drawable, Comparable<Shape> {\n"
      "  Shape(int x) {}\n"
      "  static class Inner extends com.acme.Base {}\n"
      "}\n"
      "interface Repo extends Base {}\n"
      "enum Color { RED }\n"
      "record Point(int x) {}\n");
  // A supertype is recorded in more than one form. Comparable<Shape> keeps its arguments in the
  // target, while declared_type holds Comparable and type_arguments holds Shape. com.acme.Base is
  // the reverse case: the target is the short Base and declared_type keeps the qualified name. An
  // interface's extends gives INHERITS, not IMPLEMENTS.
  std::vector<std::string> want = {
      R"(Class Shape {"is_abstract":true,"type_role":"abstract_class"})",
      "Function Shape in Shape {}",
      "Class Inner in Shape {\"type_role\":\"class\"}",
      R"(Class Repo {"is_abstract":true,"is_contract":true,"type_role":"interface"})",
      R"(Class Color {"container_role":"data_container","field_types":{"RED":"Color"},"type_role":"enum","value_semantics":true})",
      R"(Class Point {"container_role":"data_container","type_role":"record","value_semantics":true})",
      "CONTAINS src/App.java -> src/App.java::Shape @1",
      R"(IMPLEMENTS src/App.java::Shape -> Drawable @1 {"declared_type":"Drawable","relationship_role":"implements","syntax_source":"class_declaration"})",
      R"(IMPLEMENTS src/App.java::Shape -> Comparable<Shape> @1 {"declared_type":"Comparable","relationship_role":"implements","syntax_source":"class_declaration","type_arguments":"Shape"})",
      "CONTAINS src/App.java::Shape -> src/App.java::Shape.Shape @2",
      "CONTAINS src/App.java::Shape -> src/App.java::Shape.Inner @3",
      R"(INHERITS src/App.java::Shape.Inner -> Base @3 {"declared_type":"com.acme.Base","relationship_role":"extends","syntax_source":"class_declaration"})",
      "CONTAINS src/App.java -> src/App.java::Repo @5",
      R"(INHERITS src/App.java::Repo -> Base @5 {"declared_type":"Base","relationship_role":"extends","syntax_source":"interface_declaration"})",
      "CONTAINS src/App.java -> src/App.java::Color @6",
      "CALLS src/App.java -> src/App.java::Color @6",  // RED is made by Color's constructor
      "CONTAINS src/App.java -> src/App.java::Point @7",
  };
  EXPECT_EQ(lines(r), want);
}

TEST(JavaWalker, CallsAndBridges) {
  auto r = walk(
      "class Lib {\n"
      "  void load() {\n"
      "    System.loadLibrary(\"native\");\n"
      "    Files.write(path, bytes);\n"
      "    Files.readString(\"\");\n"
      "    java.nio.file.Files.write(p, b);\n"
      "  }\n"
      "}\n");
  std::vector<std::string> bridges;
  for (const auto& e : r.edges)
    if (e.kind == EdgeKind::CrossArtifact)
      bridges.push_back(e.target + " " + e.extra["confidence_tier"].get<std::string>());
  // Three bridges from four candidate calls: the fully qualified java.nio.file.Files.write is not
  // matched. The variable path gives a placeholder with the call, file and line, at LOW.
  std::vector<std::string> want = {"native HIGH", "<dynamic:Files.write@src/App.java:4> LOW",
                                   "<dynamic:Files.readString@src/App.java:5> LOW"};
  EXPECT_EQ(bridges, want);
  // The bridge comes in addition to the ordinary call edge. Indexes 0 and 1 are the CONTAINS edges
  // of Lib and load, so 2 is the first call, with its bare method name as target.
  EXPECT_EQ(r.edges[2].target, "loadLibrary");
  EXPECT_EQ(r.edges[2].source, "src/App.java::Lib.load");
}

TEST(JavaWalker, ParameterAndArgumentTypes) {
  auto r = walk(
      "class Store<K> {\n"
      "  V get(@Nullable final java.util.Map<K, V> m, int at[]) { return null; }\n"
      "  V get(Object... keys) { return null; }\n"
      "  V get(@Nullable final String key, final @A(x = 1, y = \"a, b\") Store<K> s) { return null; }\n"
      "  void run(String s, K key, byte[][] data, Store<K> self) {\n"
      "    get(-1, 2L, 'c', 1.5f, true, null, \"x\", (short) 3, new Store<>(), new int[2][], s, key, data, self, "
      "s.trim());\n"
      "    get();\n"
      "  }\n"
      "}\n");
  // The lists are on the last overload's node, the one the store keeps.
  std::vector<std::string> parameters;
  for (const auto& n : r.nodes)
    if (n.name == "get")
      parameters.push_back(n.extra.contains(kParameterTypesKey) ? n.extra[kParameterTypesKey].dump() : "-");
  // Annotations and final, in either order, are no part of a type.
  const std::string all = R"(["Map,int[]","Object...","String,Store"])";
  // Each overload has its own node, but only the last one carries the list, with one comma-joined
  // entry per overload in source order. Type arguments and package names are dropped, int at[]
  // counts as int[], and the comma inside the annotation's string must not split a parameter.
  EXPECT_EQ(parameters, (std::vector<std::string>{"-", "-", all}));
  std::vector<std::string> arguments;
  // Calls to the overloaded get keep the bare name as target, which is what this filter relies on.
  for (const auto& e : r.edges)
    if (e.kind == EdgeKind::Calls && e.target == "get")
      arguments.push_back(e.extra.contains(kArgumentTypesKey) ? e.extra[kArgumentTypesKey].get<std::string>() : "-");
  // A type parameter's name stands for its bound, Object.
  EXPECT_EQ(arguments, (std::vector<std::string>{
                           "int,long,char,float,boolean,null,String,short,Store,int[][],String,Object,byte[][],Store,?",
                           "-"}));
}

TEST(JavaWalker, ImportsResolveToFilesUnderTheRoot) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / "holvek_java_import_test";
  // The directory name is fixed, so leftovers of an interrupted run must go first; create_symlink
  // would throw on a link that already exists.
  fs::remove_all(root);
  fs::create_directories(root / "src/main/java/com/acme/util");
  std::ofstream(root / "src/main/java/com/acme/util/Strings.java") << "class Strings {}";
  // A sibling whose path begins with the root's own text, so a containment check by plain string
  // prefix would wrongly accept it.
  fs::path outside = root.string() + "_outside.java";
  std::ofstream(outside) << "class Secret {}";
  fs::create_symlink(outside, root / "src/main/java/com/acme/util/Secret.java");
  auto r = walk(
      "import com.acme.util.Strings;\n"
      "import com.acme.util.Secret;\n"
      "import static com.acme.util.Strings.trim;\n"
      "import java.util.*;\n"
      "import static org.junit.Assert.assertEquals;\n",
      "src/main/java/com/acme/App.java", root.string());
  std::vector<std::string> targets;
  // The source declares no types, so the edges are just the imports, in order. The static import
  // of Strings.trim drops the member and lands on the file of Strings; names with no file under
  // the root keep their written text.
  for (const auto& e : r.edges) targets.push_back(e.target);
  // The link out of the root stays unresolved.
  std::vector<std::string> want = {"src/main/java/com/acme/util/Strings.java", "com.acme.util.Secret",
                                   "src/main/java/com/acme/util/Strings.java", "java.util.*",
                                   "org.junit.Assert.assertEquals"};
  EXPECT_EQ(targets, want);
  fs::remove_all(root);
  // The outside file is not below root, and remove_all deletes the link rather than what it points
  // to, so it needs its own removal.
  fs::remove(outside);
}

// A walk recursing once per parenthesis could exhaust the stack here. The two nodes are class A
// and method f; reaching the check at all is the main point.
TEST(JavaWalker, DeepNesting) {
  std::string source = "class A { int f() { return ";
  for (int i = 0; i < 100000; ++i) source += '(';
  source += '1';
  for (int i = 0; i < 100000; ++i) source += ')';
  source += "; } }";
  auto r = walk(source);
  EXPECT_EQ(r.nodes.size(), 2u);
}

}  // namespace
}  // namespace holvek::parser
