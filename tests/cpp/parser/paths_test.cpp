// Lexical path normalisation and relative-path resolution.
#include "parser/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace holvek::parser {
namespace {

TEST(NormalizePath, Table) {
  // A ".." cancels the part before it. In "a/../../b" the first removes "a" and the second has
  // nothing left to remove, so it stays and gives "../b". An absolute path cannot climb above "/",
  // so there the extra ".." is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"a/./b/../c", "a/c"}, {"a/../b", "b"},       {"/a//b/", "/a/b"}, {"/a/./b", "/a/b"},
      {"/", "/"},            {"", ""},              {".", ""},          {"a/..", ""},
      {"../x", "../x"},      {"../../b", "../../b"}, {"a/../../b", "../b"}, {"..", ".."},
      {"/..", "/"},          {"/a/../..", "/"},     {"/../x", "/x"},    {"./a", "a"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(normalize_path(in), want) << in;
}

TEST(ParentDirectory, Table) {
  EXPECT_EQ(parent_directory("src/a/b.c"), "src/a");
  // An empty string is a real answer, the directory a bare name lies in; the empty path and "/"
  // give no value at all.
  EXPECT_EQ(parent_directory("b.c"), "");
  EXPECT_EQ(parent_directory("/a.c"), "/");
  EXPECT_EQ(parent_directory("src//a.c"), "src");
  // The trailing slash is ignored, so "a" is the last part and is what gets removed.
  EXPECT_EQ(parent_directory("src/a/"), "src");
  EXPECT_FALSE(parent_directory(""));
  EXPECT_FALSE(parent_directory("/"));
}

// Builds a real tree on disk, because resolution depends on which files exist.
class ResolveRelative : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("hv_paths_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run of the same name may have left, so that stale files cannot
    // satisfy a lookup.
    std::filesystem::remove_all(root_);
    for (const char* f : {"src/a/x.h", "src/include/y.h", "top.h", "inc/z.h"}) touch(f);
    std::filesystem::create_directories(root_ / "src/a/dir.h");
    touch("../outside.h");
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    // SetUp puts this file beside the root, not under it, so removing the root leaves it behind.
    std::filesystem::remove(root_.parent_path() / "outside.h");
  }
  void touch(const char* rel) {
    // Normalising first turns "../outside.h" into a plain path next to the root.
    auto p = (root_ / rel).lexically_normal();
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  std::optional<std::string> root() const { return root_.string(); }
  std::filesystem::path root_;
};

TEST_F(ResolveRelative, Cases) {
  EXPECT_EQ(resolve_relative_path("x.h", "src/a/m.c", root(), "", false, false), "src/a/x.h");
  EXPECT_EQ(resolve_relative_path("./x.h", "src/a/m.c", root(), "", false, false), "src/a/x.h");
  EXPECT_FALSE(resolve_relative_path("", "src/a/m.c", root(), "", false, false));
  EXPECT_FALSE(resolve_relative_path("/x.h", "src/a/m.c", root(), "", false, false));
  // A directory is not a file.
  EXPECT_FALSE(resolve_relative_path("dir.h", "src/a/m.c", root(), "", false, false));
  // Without walk_up the file's directory is the only one tried.
  EXPECT_FALSE(resolve_relative_path("top.h", "src/a/m.c", root(), "", false, false));
  EXPECT_EQ(resolve_relative_path("top.h", "src/a/m.c", root(), "", false, true), "top.h");
  // The extra directory is joined to the importer's own: src, then include, then y.h.
  EXPECT_EQ(resolve_relative_path("y.h", "src/m.c", root(), "include", true, false), "src/include/y.h");
  // Neither src/a/inc nor src/inc exists, so the file is found only by climbing to the root.
  EXPECT_EQ(resolve_relative_path("z.h", "src/a/m.c", root(), "inc", true, true), "inc/z.h");
  // A bare file name resolves against the root itself.
  EXPECT_EQ(resolve_relative_path("top.h", "m.c", root(), "", false, false), "top.h");
  // Climbing out of the repository finds nothing, even when the file exists.
  EXPECT_FALSE(resolve_relative_path("../outside.h", "m.c", root(), "", false, false));
  EXPECT_FALSE(resolve_relative_path("../../../outside.h", "src/a/m.c", root(), "", false, false));
  // Climbing is fine while it ends inside the root: two steps up from src/a reach it exactly, a
  // third leaves it.
  EXPECT_EQ(resolve_relative_path("../../top.h", "src/a/m.c", root(), "", false, false), "top.h");
}

}  // namespace
}  // namespace holvek::parser
