// The containment check of repository-relative paths: "..", folders and
// files linked outside or inside, paths that do not exist, and the root
// given as the working directory; the listing form of a handed path.
#include "parser/repo_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "parser/temp_tree.h"

namespace holvek::parser {

namespace fs = std::filesystem;
using testing::TempTree;

TEST(RepoPaths, ContainmentThroughDotsAndLinks) {
  TempTree d;
  d.file("repo/a.py");
  d.file("repo/sub/b.py");
  d.file("outside/secret.py");
  const std::string dir = d.root();
  const std::string root = dir + "/repo";
  fs::create_directory_symlink(dir + "/outside", root + "/out");
  fs::create_directory_symlink(root + "/sub", root + "/alias");
  fs::create_symlink(dir + "/outside/secret.py", root + "/secret.py");
  fs::create_symlink(root + "/a.py", root + "/sub/a_link.py");
  fs::create_symlink(dir + "/nowhere.py", root + "/dangling.py");
  struct Case {
    std::string path;
    bool folder_inside;
    bool contains;
  };
  const Case cases[] = {
      {"a.py", true, true},
      {"sub/b.py", true, true},
      {"sub/../a.py", true, true},
      {"alias/b.py", true, true},          // a link to a folder inside
      {"sub/a_link.py", true, true},       // a link to a file inside
      {"missing/x.py", true, true},        // nothing there to read
      {"dangling.py", true, true},         // idem
      {"../outside/secret.py", false, false},
      {"sub/../../outside/secret.py", false, false},
      {"out/secret.py", false, false},     // a folder replaced by a link outside
      {"secret.py", true, false},          // a file linked outside
      {"..", true, false},
      {".", true, true},
      {"sub/..", true, true},
      {dir + "/outside/secret.py", false, false},
      {root + "/a.py", true, true},
      {"/x.py", false, false},
  };
  RepoContainment containment(root);
  for (int round = 0; round < 2; ++round) {  // the second from the memo
    for (const Case& c : cases) {
      EXPECT_EQ(containment.folder_inside(c.path), c.folder_inside) << c.path;
      EXPECT_EQ(containment.contains(c.path), c.contains) << c.path;
    }
  }
  // A root that does not exist holds no absolute path.
  RepoContainment missing(dir + "/none");
  EXPECT_FALSE(missing.contains(root + "/a.py"));
  EXPECT_TRUE(missing.contains("a.py"));
}

TEST(RepoPaths, EmptyRootIsTheWorkingDirectory) {
  TempTree d;
  d.file("repo/sub/b.py");
  d.file("outside.py");
  const std::string dir = d.root();
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir((dir + "/repo").c_str()), 0);
  RepoContainment containment("");
  bool sub = containment.contains("sub/b.py");
  bool up = containment.contains("../outside.py");
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_TRUE(sub);
  EXPECT_FALSE(up);
}

TEST(RepoPaths, ListingForm) {
  struct Case {
    std::string path, form;
    bool parent;
  };
  const Case cases[] = {
      {"a.py", "a.py", false},
      {"./a.py", "a.py", false},
      {"pkg//b.py", "pkg/b.py", false},
      {"pkg/./b.py/", "pkg/b.py", false},
      {"/r/./a.py", "/r/a.py", false},
      {"..a/b..py", "..a/b..py", false},       // names that begin or end with dots
      {"pkg/../a.py", "pkg/../a.py", true},    // left as given, for the caller to refuse
      {"../a.py", "../a.py", true},
      {"pkg/b.py/..", "pkg/b.py/..", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_parent_component(c.path), c.parent) << c.path;
    EXPECT_EQ(listing_form(c.path), c.form) << c.path;
  }
}

}  // namespace holvek::parser
