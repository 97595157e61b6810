// Same-file, Elixir and Dart target rewrites.
#include "parser/call_rewrites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace holvek::parser {
namespace {

// Builds small node and edge lists by hand, passes them to the rewrite functions and compares each
// edge's target afterwards. The rewrites change the edges in place, so an input edge and its
// assertion share an index. The Dart cases depend on files on disk: their fixture writes a
// temporary tree and gives its root to the resolver, while the paths in the edges stay relative to
// that root.
ParsedNode fn(const char* name, std::optional<std::string> parent, const SharedPath& p,
              NodeKind kind = NodeKind::Function) {
  ParsedNode n;
  n.kind = kind;
  n.name = name;
  n.parent_name = std::move(parent);
  n.file_path = p;
  return n;
}

ParsedEdge call(const char* source, const char* target, const SharedPath& p, EdgeKind kind = EdgeKind::Calls) {
  return ParsedEdge{kind, source, target, p, 1, JsonValue::object()};
}

// The target names the definition as its node is named, parent included.
TEST(SameFileCalls, FirstDefinitionWins) {
  // Both A and B define total; A is listed first, so the bare name becomes lib/x.pl::A.total.
  auto p = make_shared_path("lib/x.pl");
  std::vector<ParsedNode> nodes = {fn("total", "A", p), fn("total", "B", p), fn("t_x", std::nullopt, p, NodeKind::Test),
                                   fn("K", std::nullopt, p, NodeKind::Class)};
  // Four of these must keep their text: A::total is already qualified, K is a class, the
  // References edge is not a call, and other has no definition among the nodes.
  std::vector<ParsedEdge> edges = {call("s", "total", p), call("s", "A::total", p), call("s", "t_x", p),
                                   call("s", "K", p), call("s", "total", p, EdgeKind::References),
                                   call("s", "other", p)};
  resolve_same_file_calls(nodes, edges, "lib/x.pl");
  EXPECT_EQ(edges[0].target, "lib/x.pl::A.total");
  EXPECT_EQ(edges[1].target, "A::total");
  EXPECT_EQ(edges[2].target, "lib/x.pl::t_x");
  EXPECT_EQ(edges[3].target, "K");
  EXPECT_EQ(edges[4].target, "total");
  EXPECT_EQ(edges[5].target, "other");

  std::vector<ParsedEdge> untouched = {call("s", "total", p)};
  resolve_same_file_calls({}, untouched, "lib/x.pl");
  EXPECT_EQ(untouched[0].target, "total");
}

TEST(SameFileCalls, JuliaAlsoQualifiesClassesAndReferences) {
  auto p = make_shared_path("m.jl");
  std::vector<ParsedNode> nodes = {fn("M", std::nullopt, p, NodeKind::Class), fn("f", "M", p)};
  // A class target and a References edge, both left alone by the general rewrite above, are
  // qualified here. ImportsFrom stays bare even though f is defined, and Base has no node to
  // match.
  std::vector<ParsedEdge> edges = {call("s", "M", p), call("s", "f", p, EdgeKind::References),
                                   call("s", "f", p, EdgeKind::ImportsFrom), call("s", "Base", p)};
  resolve_julia_same_file_targets(nodes, edges, "m.jl");
  EXPECT_EQ(edges[0].target, "m.jl::M");
  EXPECT_EQ(edges[1].target, "m.jl::M.f");
  EXPECT_EQ(edges[2].target, "f");
  EXPECT_EQ(edges[3].target, "Base");
}

TEST(ElixirCalls, Table) {
  const std::string f = "lib/m.ex";
  auto p = make_shared_path(f);
  std::vector<ParsedNode> nodes = {fn("total", "A", p), fn("total", "B", p), fn("run", "B", p),
                                   fn("total", "My.C", p)};
  // Each row holds source, target and expected target. A bare name is looked up in the source's
  // own module first, so B.run reaches B.total although A.total is listed earlier; for My.C.run
  // the module is everything before the last dot. A source without a module falls back to the
  // first definition. Enum.map matches no node and is cut to map.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"lib/m.ex::B.run", "total", "lib/m.ex::B.total"},
      {"lib/m.ex::My.C.run", "total", "lib/m.ex::My.C.total"},
      {"lib/m.ex", "total", "lib/m.ex::A.total"},
      {"lib/m.ex::main", "total", "lib/m.ex::A.total"},
      {"lib/m.ex", "A.total", "lib/m.ex::A.total"},
      {"lib/m.ex", "Enum.map", "map"},
      {"lib/m.ex", "X::total", "X::total"},
      {"lib/m.ex", "unknown", "unknown"},
  };
  std::vector<ParsedEdge> edges;
  for (auto& [s, t, want] : cases) edges.push_back(call(s, t, p));
  resolve_elixir_calls(nodes, edges, f);
  for (size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(edges[i].target, std::get<2>(cases[i])) << i;
}

class DartImports : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("hv_dart_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The folder name depends only on the test name, so files left by an interrupted run would be
    // seen again unless removed first.
    std::filesystem::remove_all(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::string& rel, const std::string& text) {
    auto p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // Returns the edge's target after the rewrite, which is the input text itself when nothing was
  // resolved.
  std::string resolve(const std::string& file, const std::string& target) {
    auto p = make_shared_path(file);
    std::vector<ParsedEdge> edges = {call(file.c_str(), target.c_str(), p, EdgeKind::ImportsFrom)};
    resolve_dart_imports(edges, file, root_.string());
    return edges[0].target;
  }
  std::filesystem::path root_;
};

TEST_F(DartImports, PackageAndRelative) {
  // The first name line decides: package:app resolves although a later line says other.
  write("app/pubspec.yaml", "description: x\nname: app\nname: other\n");
  write("app/lib/src/a.dart", "");
  write("app/lib/util.dart", "");
  EXPECT_EQ(resolve("app/lib/main.dart", "package:app/src/a.dart"), "app/lib/src/a.dart");
  // A package path is rewritten only if the file exists under the package's lib folder; otherwise
  // the import keeps its text.
  EXPECT_EQ(resolve("app/lib/main.dart", "package:app/src/missing.dart"), "package:app/src/missing.dart");
  EXPECT_EQ(resolve("app/lib/main.dart", "package:other/x.dart"), "package:other/x.dart");
  EXPECT_EQ(resolve("app/lib/main.dart", "package:app"), "package:app");
  EXPECT_EQ(resolve("app/lib/main.dart", "dart:async"), "dart:async");
  // A plain name is looked up beside the importing file, here in app/lib.
  EXPECT_EQ(resolve("app/lib/main.dart", "util.dart"), "app/lib/util.dart");
  EXPECT_EQ(resolve("app/lib/main.dart", "nope.dart"), "nope.dart");
}

TEST_F(DartImports, RootPubspecAndQuotedName) {
  // Neither the quotes nor the carriage return may end up in the package name. With the pubspec at
  // the root, the result starts at lib with no folder before it.
  write("pubspec.yaml", "name: \"app\"\r\n");
  write("lib/src/a.dart", "");
  EXPECT_EQ(resolve("lib/main.dart", "package:app/src/a.dart"), "lib/src/a.dart");
}

}  // namespace
}  // namespace holvek::parser
