// The Bash walker through the dispatcher: functions, commands, sourced
// files and their resolution inside the repository.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "script_test_util.h"

namespace holvek::parser {
namespace {

using script_testing::edges_of;
using script_testing::parse_rendered;

// Feeds short shell scripts to the parser and compares the rendered nodes and edges, or the raw
// ones in r.result, with what is expected. Lists are compared in order, so a change in the order
// of the walk fails a test just as a lost edge does. Scripts that source nothing need only their
// text; BashSourceTest also builds a small repository on disk, because a sourced path is resolved
// only when a file is found under the given root. The deep inputs near the end check that output
// stays bounded and that parsing returns.
TEST(BashWalker, FunctionsCommandsAndSameFileCalls) {
  auto r = parse_rendered("deploy.sh",
                          "echo start\n"
                          "deploy() {\n"
                          "  FOO=1 rsync -a src/ dst/ | tee log\n"
                          "  inner() { ls $(pwd); }\n"
                          "}\n"
                          "function test_build { deploy; }\n"
                          "deploy\n"
                          "$CMD ./build.sh\n");
  // The rendered list leaves the File node out; r.result.nodes still has it.
  std::vector<std::string> nodes = {"Function deploy", "Function inner", "Function test_build"};
  EXPECT_EQ(r.nodes, nodes);
  std::vector<std::string> edges = {
      "CALLS deploy.sh -> echo @1",
      "CONTAINS deploy.sh -> deploy.sh::deploy @2",
      "CALLS deploy.sh::deploy -> rsync @3",
      "CALLS deploy.sh::deploy -> tee @3",
      "CONTAINS deploy.sh -> deploy.sh::inner @4",
      "CALLS deploy.sh::inner -> ls @4",
      "CALLS deploy.sh::inner -> pwd @4",
      "CONTAINS deploy.sh -> deploy.sh::test_build @6",
      "CALLS deploy.sh::test_build -> deploy.sh::deploy @6",
      "CALLS deploy.sh -> deploy.sh::deploy @7",
      "CALLS deploy.sh -> $CMD @8",
  };
  EXPECT_EQ(r.edges, edges);
  EXPECT_FALSE(r.result.nodes[0].is_test);
}

TEST(BashWalker, EmptyScriptIsTheFileAlone) {
  auto r = parse_rendered("empty.sh", "");
  EXPECT_TRUE(r.nodes.empty());
  EXPECT_TRUE(r.edges.empty());
  // The last line of an empty file is 1, not 0.
  EXPECT_EQ(r.result.nodes[0].line_end, 1);
}

// Gives each test its own temporary repository with two files to source, and removes it
// afterwards.
class BashSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the directory name, so two tests of this fixture never share a
    // directory in one run.
    root_ = std::filesystem::temp_directory_path() /
            ("holvek_bash_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An ofstream does not create parent directories, so these must exist first.
    std::filesystem::create_directories(root_ / "scripts/lib");
    std::ofstream(root_ / "scripts/lib/common.sh") << "x=1\n";
    std::ofstream(root_ / "env.sh") << "y=1\n";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(BashSourceTest, SourcedFilesResolveInsideTheRoot) {
  const std::string src =
      "source lib/common.sh\n"
      ". ../env.sh\n"
      "source lib/missing.sh\n"
      "source $HOME/x.sh\n"
      "source \"$HOME/x.sh\"\n"
      "source ''\n"
      "source '../../outside.sh'\n"
      "source /etc/profile\n";
  auto with_root = parse_rendered("scripts/run.sh", src, root_.string());
  std::vector<std::string> want = {
      "IMPORTS_FROM scripts/run.sh -> scripts/lib/common.sh @1",
      "IMPORTS_FROM scripts/run.sh -> env.sh @2",
      "IMPORTS_FROM scripts/run.sh -> lib/missing.sh @3",
      "IMPORTS_FROM scripts/run.sh -> $HOME/x.sh @5",
      "IMPORTS_FROM scripts/run.sh -> ../../outside.sh @7",
      "IMPORTS_FROM scripts/run.sh -> /etc/profile @8",
  };
  EXPECT_EQ(with_root.edges, want);

  // Without a root nothing is probed (the working directory is not the
  // repository): every argument stays as written.
  std::filesystem::path cwd = std::filesystem::current_path();
  // From here a relative probe would find the file if the script's directory were tried, so the
  // bare target shows that none was made. The directory belongs to the whole process and is put
  // back before the check.
  std::filesystem::current_path(root_);
  auto without_root = parse_rendered("scripts/run.sh", "source lib/common.sh\n");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(without_root.edges, std::vector<std::string>{"IMPORTS_FROM scripts/run.sh -> lib/common.sh @1"});
}

TEST_F(BashSourceTest, AbsolutePathsUnderTheRootResolveRelativeToIt) {
  const std::string root = root_.string();
  // The last path shares the root only as a text prefix: a directory ending in _other is a
  // sibling, so a plain prefix comparison would wrongly take it as inside.
  const std::string src = "source lib/common.sh\n"
                          "source " + root + "/scripts/lib/common.sh\n"
                          ". " + root + "/scripts/../env.sh\n"
                          "source " + root + "/scripts/lib/missing.sh\n"
                          "source " + root + "_other/env.sh\n";
  const std::vector<std::string> want = {
      "scripts/lib/common.sh", "scripts/lib/common.sh", "env.sh",
      root + "/scripts/lib/missing.sh", root + "_other/env.sh",
  };
  // The script named by its absolute path and by its repository path.
  for (const std::string& script : {root + "/scripts/run.sh", std::string("scripts/run.sh")}) {
    auto r = parse_rendered(script, src, root);
    std::vector<std::string> targets;
    for (const ParsedEdge& e : r.result.edges)
      if (e.kind == EdgeKind::ImportsFrom) targets.push_back(e.target);
    EXPECT_EQ(targets, want) << script;
  }
}

TEST_F(BashSourceTest, SymbolicLinkOutOfTheRootStaysUnresolved) {
  // This file lies beside root_, where TearDown does not reach, so the test removes it itself.
  std::filesystem::path outside = root_.string() + "_outside.sh";
  std::ofstream(outside) << "z=1\n";
  std::filesystem::create_symlink(outside, root_ / "scripts/link.sh");
  auto r = parse_rendered("scripts/run.sh", "source link.sh\n", root_.string());
  // Removed only after the parse: the link must lead to a real file then, or a broken link would
  // give the same result.
  std::filesystem::remove(outside);
  EXPECT_EQ(edges_of(r, EdgeKind::ImportsFrom), std::vector<std::string>{"IMPORTS_FROM scripts/run.sh -> link.sh @1"});
}

TEST(BashWalker, ComputedNamesAreCallees) {
  // A command's name is its callee as written, also when a variable
  // expansion or a command or process substitution computes it; the
  // commands inside a substitution are calls of their own.
  struct Case {
    std::string script;
    std::vector<std::string> targets;
  };
  // In the first case the argument of echo is a substitution whose command is named $($(x)); that
  // name holds $(x), which holds x, so targets run from the outside in. Quotes around a name stay
  // part of it.
  const std::vector<Case> cases = {
      {"echo \"$($($(x)))\"\n", {"echo", "$($(x))", "$(x)", "x"}},
      {"$(which python) run.py\n", {"$(which python)", "which"}},
      {"`which gcc` -c a.c\n", {"`which gcc`", "which"}},
      {"\"$(dirname \"$0\")/build.sh\" all\n", {"\"$(dirname \"$0\")/build.sh\"", "dirname"}},
      {"${CC:-$(command -v gcc)} -c a.c\n", {"${CC:-$(command -v gcc)}", "command"}},
      {"<(ls) x\n", {"<(ls)", "ls"}},
      {"\"$CMD\" -v; ${TOOL:-make} all; ./run.sh\n", {"\"$CMD\"", "${TOOL:-make}", "./run.sh"}},
  };
  for (const Case& c : cases) {
    auto r = parse_rendered("s.sh", c.script);
    std::vector<std::string> targets;
    for (const ParsedEdge& e : r.result.edges)
      if (e.kind == EdgeKind::Calls) targets.push_back(e.target);
    EXPECT_EQ(targets, c.targets) << c.script;
  }
}

TEST(BashWalker, CommandNamesTakenFromNestedTextAreBounded) {
  // Each substitution's command name is the whole text nested in it: a
  // call per level, each cut to the bound, so the output grows with the
  // depth and not with its square.
  auto r = parse_rendered("deep.sh", "echo \"" + script_testing::nested("$(", "x", ")", 600) + "\"\n");
  // One command in each of the 600 levels, and echo.
  ASSERT_EQ(r.result.edges.size(), 601u);
  for (const ParsedEdge& e : r.result.edges) EXPECT_LE(e.target.size(), kMaxSourceNameBytes);
  EXPECT_EQ(r.result.edges[0].target, "echo");
  // The first substitution's command is the remaining 599 levels, 2 * 599 + 1 + 599 = 1798 bytes,
  // cut to 512.
  EXPECT_EQ(r.result.edges[1].target, script_testing::nested("$(", "x", ")", 599).substr(0, 512));
  EXPECT_EQ(r.result.edges[600].target, "x");
}

TEST(BashWalker, DeepNestingReturns) {
  auto r = parse_rendered("deep.sh", script_testing::nested("( ", "echo x", " )", 100000));
  // Only a result is asked for here, not its exact edges.
  EXPECT_FALSE(r.edges.empty());
}

}  // namespace
}  // namespace holvek::parser
