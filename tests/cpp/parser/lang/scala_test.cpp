// The Scala walker on compact fixtures.
#include "parser/lang/scala.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "parser/tree_util.h"
#include "parser/extra_text.h"

// Runs the Scala walker over small sources and compares the nodes and edges it records with tables
// of text lines. walk_lines parses a source, lets walk_scala_node append to a ParseResult, and
// renders the nodes first and the edges after them in recorded order, so the tables check order as
// well as content. Import splitting is tested on plain strings, and the nesting test runs
// walk_lines on a thread with a small stack.
extern "C" const TSLanguage* tree_sitter_scala(void);

namespace holvek::parser {
namespace {

// The walker is called on the root directly and not through parse_file, so the lines hold only
// what it records itself: no File node heads them.
std::vector<std::string> walk_lines(std::string_view source) {
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), tree_sitter_scala());
  TreePtr tree = parse_source(parser.get(), source);
  ParseResult r;
  walk_scala_node(ts_tree_root_node(tree.get()), source, make_shared_path("A.scala"), r.nodes, r.edges);
  std::vector<std::string> out;
  for (const auto& n : r.nodes)
    out.push_back(std::string(node_kind_name(n.kind)) + " " + n.name + (n.parent_name ? " in " + *n.parent_name : "") +
                  (n.params ? " " + *n.params : "") + " " + extra_text(n.extra));
  for (const auto& e : r.edges) {
    std::string line = std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target;
    // The tier tells a bridge to a known artifact (HIGH) from one whose target is computed at run
    // time (LOW); it is read for bridges alone.
    if (e.kind == EdgeKind::CrossArtifact) line += " " + e.extra["confidence_tier"].get<std::string>();
    out.push_back(line);
  }
  return out;
}

TEST(ScalaWalker, TypesImportsAndSupertypes) {
  auto lines = walk_lines(
      "import a.b.{C, D => E, _}\n"
      "import a.b._\n"
      "case class Point(x: Int)\n"
      "trait Store\n"
      "object Main { class Repo(db: Db) extends Base[Int](db) with Logging { def run(a: Int)(b: Int) = 1 } }\n");
  // An underscore inside braces stays a.b._, while a bare a.b._ becomes a.b.*. Repo is contained
  // as Main.Repo, but its method is named by its direct parent only, Repo.run. Base loses its type
  // and constructor arguments, and run keeps just its first parameter list.
  std::vector<std::string> want = {
      R"(Class Point {"container_role":"data_container","type_role":"record","value_semantics":true})",
      R"(Class Store {"is_abstract":true,"is_contract":true,"type_role":"trait"})",
      R"(Class Main {"type_role":"class"})",
      R"(Class Repo in Main {"type_role":"class"})",
      R"(Function run in Repo (a: Int) {})",
      "IMPORTS_FROM A.scala -> a.b.C",
      "IMPORTS_FROM A.scala -> a.b.D => E",
      "IMPORTS_FROM A.scala -> a.b._",
      "IMPORTS_FROM A.scala -> a.b.*",
      "CONTAINS A.scala -> A.scala::Point",
      "CONTAINS A.scala -> A.scala::Store",
      "CONTAINS A.scala -> A.scala::Main",
      "CONTAINS A.scala -> A.scala::Main.Repo",
      "INHERITS A.scala::Main.Repo -> Base",
      "IMPLEMENTS A.scala::Main.Repo -> Logging",
      "CONTAINS A.scala::Repo -> A.scala::Repo.run",
  };
  EXPECT_EQ(lines, want);
}

TEST(ScalaWalker, ImportTargets) {
  // Empty braces import nothing, a comma list without braces stays one target, and braces in the
  // wrong order count as plain text.
  EXPECT_EQ(scala_import_targets("import a.{}"), std::vector<std::string>{});
  EXPECT_EQ(scala_import_targets("import a.B, c.D"), std::vector<std::string>{"a.B, c.D"});
  EXPECT_EQ(scala_import_targets("import a.}x{"), std::vector<std::string>{"a.}x{"});
}

TEST(ScalaWalker, CallsAndBridges) {
  auto lines = walk_lines(
      "object M { def go(cmd: String) = {\n"
      "  scala.io.Source.fromFile(\"data.csv\")\n"
      "  scala.sys.process.Process(cmd)\n"
      "  Source.fromFile(\"x\")\n"
      "  new pkg.Repo()\n"
      "  convert[Int](x)\n"
      "  Files.readString(s\"$dir/x\")\n"
      "} }\n");
  // The first four lines are the nodes M and go and their two CONTAINS edges, so the calls start
  // at index 4.
  std::vector<std::string> calls(lines.begin() + 4, lines.end());
  std::vector<std::string> want = {
      "CALLS A.scala::M.go -> fromFile",
      "CROSS_ARTIFACT A.scala::M.go -> data.csv HIGH",
      "CALLS A.scala::M.go -> Process",
      "CROSS_ARTIFACT A.scala::M.go -> <dynamic:scala.sys.process.Process@A.scala:3> LOW",
      "CALLS A.scala::M.go -> fromFile",
      "CALLS A.scala::M.go -> Repo",
      "CALLS A.scala::M.go -> convert",
      "CALLS A.scala::M.go -> readString",
      "CROSS_ARTIFACT A.scala::M.go -> <dynamic:Files.readString@A.scala:7> LOW",
  };
  EXPECT_EQ(calls, want);
}

// Runs `fn` on a thread whose stack is only 256 KiB: a walker that
// recursed once per nesting level would overflow it on the input below.
template <class F>
void run_on_small_stack(F fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes;
  // the callable travels through the void pointer instead.
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<F*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
  // The thread uses fn through its address, so the join must come before this function returns and
  // fn goes out of scope.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(ScalaWalker, DeepNesting) {
  // The grammar's parse time grows with the square of the nesting depth,
  // so the depth stays modest and the stack small instead: 20,000 levels
  // of parentheses on a 256 KiB stack.
  std::string source = "object A { def f = ";
  for (int i = 0; i < 20000; ++i) source += '(';
  source += '1';
  for (int i = 0; i < 20000; ++i) source += ')';
  source += " }";
  // Starting at 0 makes the final check fail if the thread never ran.
  size_t lines = 0;
  run_on_small_stack([&] { lines = walk_lines(source).size(); });
  // Two nodes, A and f, and their two CONTAINS edges; the parentheses and the number add nothing.
  EXPECT_EQ(lines, 4u);
}

}  // namespace
}  // namespace holvek::parser
