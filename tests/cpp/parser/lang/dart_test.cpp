// The Dart walker and its dispatcher tail (imports mapped to files, calls
// resolved against the file's definitions).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "parser/lang/parse_lines.h"

namespace holvek::parser {
namespace {

namespace fs = std::filesystem;

// The expected list holds nodes first, then edges in the order the walk meets them, and it is
// compared whole, so a missing, extra or reordered line fails the test.
TEST(Dart, ClassesMixinsEnumsAndFunctions) {
  auto lines = parse_lines("lib/a.dart",
                           "abstract class Repo extends Base<Item> with Cache implements Store, Closeable {\n"
                           "  Future<void> save(int id) async {\n"
                           "    await load();\n"
                           "    return commit();\n"
                           "  }\n"
                           "  void close();\n"
                           "  int get size => count();\n"
                           "  Repo() { init(); }\n"
                           "}\n"
                           "mixin Cache on Base { void flush() {} }\n"
                           "enum Color with Named { red, green }\n"
                           "class Plain {}\n"
                           "void load() { print('x'); }\n");
  std::vector<std::string> want = {
      R"(Class Repo 1-9 {"is_abstract":true,"type_role":"abstract_class"})",
      "Function save in Repo 2-5 {}",
      "Function close in Repo 6-6 {}",
      R"(Class Cache 10-10 {"type_role":"mixin"})",
      "Function flush in Cache 10-10 {}",
      R"(Class Color 11-11 {"container_role":"data_container","type_role":"enum","value_semantics":true})",
      R"(Class Plain 12-12 {"type_role":"class"})",
      "Function load 13-13 {}",
      "CONTAINS lib/a.dart -> lib/a.dart::Repo",
      // Type arguments are no supertypes.
      "INHERITS lib/a.dart::Repo -> Base",
      "INHERITS lib/a.dart::Repo -> Cache",
      "INHERITS lib/a.dart::Repo -> Store",
      "INHERITS lib/a.dart::Repo -> Closeable",
      "CONTAINS lib/a.dart::Repo -> lib/a.dart::Repo.save",
      "CALLS lib/a.dart::Repo.save -> lib/a.dart::load",
      "CALLS lib/a.dart::Repo.save -> commit",
      "CONTAINS lib/a.dart::Repo -> lib/a.dart::Repo.close",
      // A getter or a constructor is no Function: its calls belong to the
      // file.
      "CALLS lib/a.dart -> count",
      "CALLS lib/a.dart -> init",
      "CONTAINS lib/a.dart -> lib/a.dart::Cache",
      "CONTAINS lib/a.dart::Cache -> lib/a.dart::Cache.flush",
      "CONTAINS lib/a.dart -> lib/a.dart::Color",
      "INHERITS lib/a.dart::Color -> Named",
      "CONTAINS lib/a.dart -> lib/a.dart::Plain",
      "CONTAINS lib/a.dart -> lib/a.dart::load",
      "CALLS lib/a.dart::load -> print",
  };
  EXPECT_EQ(lines, want);
}

// Chained calls are recorded one by one, so x.y().z() gives y and then z. The new and const forms
// and the plain property read items.length add no CALLS edge.
TEST(Dart, PendingCalleePairing) {
  auto calls = lines_starting(parse_lines("c.dart",
                                          "void main() {\n"
                                          "  a.b(c);\n"
                                          "  x.y().z();\n"
                                          "  this.save();\n"
                                          "  a?.b();\n"
                                          "  new Foo();\n"
                                          "  const Bar();\n"
                                          "  items.length;\n"
                                          "}\n"
                                          "var top = compute(1);\n"),
                              "CALLS");
  // compute runs in a top-level initializer, outside main, so the file itself is the caller.
  std::vector<std::string> want = {
      "CALLS c.dart::main -> b",   "CALLS c.dart::main -> y", "CALLS c.dart::main -> z",
      "CALLS c.dart::main -> save", "CALLS c.dart::main -> a", "CALLS c.dart -> compute",
  };
  EXPECT_EQ(calls, want);
}

TEST(Dart, FilesInTestDirectoriesKeepFunctions) {
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, "test/widget_test.dart", "void testTap() { tap(); }\n");
  // ASSERT rather than EXPECT, because reading nodes[1] below needs the second node to exist.
  ASSERT_EQ(r.nodes.size(), 2u);
  EXPECT_TRUE(r.nodes[0].is_test);
  EXPECT_EQ(r.nodes[1].kind, NodeKind::Function);
  // The path under test/ flags the file node only; testTap stays an ordinary Function despite its
  // name, and its call to tap yields no TESTED_BY edge.
  EXPECT_FALSE(r.nodes[1].is_test);
  for (const ParsedEdge& e : r.edges) EXPECT_NE(e.kind, EdgeKind::TestedBy);
}

TEST(Dart, ImportsMapToRepositoryFiles) {
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string and
  // not a literal.
  std::string pattern = (fs::temp_directory_path() / "hv_dart_walk_XXXXXX").string();
  fs::path root = mkdtemp(pattern.data());
  auto touch = [&](const std::string& rel, const std::string& text) {
    // An ofstream does not create directories, so the parents must exist before the file is
    // opened.
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  };
  // The package name is what ties package:app/ to this repository's lib directory:
  // package:app/src/x.dart becomes lib/src/x.dart.
  touch("pubspec.yaml", "name: app\n");
  touch("lib/src/x.dart", "");
  // y.dart itself is never written to disk; its text is passed in, and only its path matters for
  // resolving 'x.dart' next to it.
  auto imports = lines_starting(parse_lines("lib/src/y.dart",
                                            "import 'package:app/src/x.dart';\n"
                                            "import \"dart:async\";\n"
                                            "import 'missing.dart';\n"
                                            "export 'x.dart';\n",
                                            root.string()),
                                "IMPORTS_FROM");
  fs::remove_all(root);
  // An import and an export of the same file give two edges, without merging. A target that maps
  // to no file, such as dart:async or missing.dart, is kept as written.
  std::vector<std::string> want = {
      "IMPORTS_FROM lib/src/y.dart -> lib/src/x.dart",
      "IMPORTS_FROM lib/src/y.dart -> dart:async",
      "IMPORTS_FROM lib/src/y.dart -> missing.dart",
      "IMPORTS_FROM lib/src/y.dart -> lib/src/x.dart",
  };
  EXPECT_EQ(imports, want);
}

// A pubspec.yaml, a package file or a relative import that is a symbolic
// link out of the repository is neither read nor a target; the same files
// written inside resolve.
TEST(Dart, ImportsDoNotFollowLinksOutOfTheRepository) {
  std::string pattern = (fs::temp_directory_path() / "hv_dart_links_XXXXXX").string();
  fs::path base = mkdtemp(pattern.data());
  // repo and outside are siblings under one base, so the link targets lie beyond the root while a
  // single remove_all still clears both.
  fs::path root = base / "repo";
  fs::path outside = base / "outside";
  fs::create_directories(root / "lib/src");
  fs::create_directories(outside);
  std::ofstream(outside / "pubspec.yaml") << "name: app\n";
  std::ofstream(outside / "x.dart") << "";
  const char* source = "import 'package:app/src/x.dart';\nimport 'o.dart';\n";
  // Parses afresh on each call, so the same source can be checked against three different states
  // of the disk.
  auto imports = [&] { return lines_starting(parse_lines("lib/src/y.dart", source, root.string()), "IMPORTS_FROM"); };

  // Here x.dart is a real file and only pubspec.yaml is a link, so the package import can fail
  // only through the pubspec; o.dart covers the relative import.
  fs::create_symlink(outside / "pubspec.yaml", root / "pubspec.yaml");
  std::ofstream(root / "lib/src/x.dart") << "";
  fs::create_symlink(outside / "x.dart", root / "lib/src/o.dart");
  std::vector<std::string> unresolved = {"IMPORTS_FROM lib/src/y.dart -> package:app/src/x.dart",
                                         "IMPORTS_FROM lib/src/y.dart -> o.dart"};
  EXPECT_EQ(imports(), unresolved);

  // A real pubspec.yaml, but the package file is a link out.
  fs::remove(root / "pubspec.yaml");
  // The link had to be removed first: opening it for writing would follow it and change
  // outside/pubspec.yaml instead of creating a file in the repository.
  std::ofstream(root / "pubspec.yaml") << "name: app\n";
  // create_symlink fails if the path already exists, so the regular file goes first.
  fs::remove(root / "lib/src/x.dart");
  fs::create_symlink(outside / "x.dart", root / "lib/src/x.dart");
  EXPECT_EQ(imports(), unresolved);

  // remove deletes the links and not their targets, which leaves both names free for regular
  // files.
  fs::remove(root / "lib/src/x.dart");
  fs::remove(root / "lib/src/o.dart");
  std::ofstream(root / "lib/src/x.dart") << "";
  std::ofstream(root / "lib/src/o.dart") << "";
  // The counterpart of the two cases above: with the same source and names but regular files, both
  // imports resolve, so the links were what kept them unresolved.
  std::vector<std::string> resolved = {"IMPORTS_FROM lib/src/y.dart -> lib/src/x.dart",
                                       "IMPORTS_FROM lib/src/y.dart -> lib/src/o.dart"};
  EXPECT_EQ(imports(), resolved);
  fs::remove_all(base);
}

TEST(Dart, DeepNestingReturnsAResult) {
  // 100000 nested parentheses would exhaust the stack of a walker that used one call frame per
  // level; the test is that parsing returns and still yields f.
  std::string src = "int f() { return " + std::string(100000, '(') + "1" + std::string(100000, ')') + "; }\n";
  auto lines = parse_lines("deep.dart", src);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Function f 1-1 {}");
}

}  // namespace
}  // namespace holvek::parser
