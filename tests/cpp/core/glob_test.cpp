// Glob dialect of the ignore patterns: stars cross "/", "**" spans whole
// components, classes, braces, escapes; malformed globs drop out quietly;
// a list too long for one compiled set still applies every glob.
#include "core/glob.h"

#include <gtest/gtest.h>

namespace holvek {

struct GlobCase {
  const char* glob;
  const char* path;
  bool match;
};

TEST(Glob, MatchesWholePathsInTheDialect) {
  const GlobCase cases[] = {
      {"*.py", "a.py", true},
      {"*.py", "src/deep/a.py", true},  // "*" crosses "/"
      {"*.py", "a.pyc", false},
      {"*.min.js", "static/js/app.min.js", true},
      {"a?c", "a/c", true},  // "?" crosses "/" too
      {"a?c", "ac", false},
      {"node_modules/**", "node_modules/x/y.js", true},
      {"node_modules/**", "node_modules", false},
      {"node_modules/**", "web/node_modules/x.js", false},
      {"**/test_*.py", "test_a.py", true},
      {"**/test_*.py", "a/b/test_a.py", true},
      {"a/**/z.py", "a/z.py", true},
      {"a/**/z.py", "a/b/c/z.py", true},
      {"a/**/z.py", "ab/z.py", false},
      {"**", "anything/at/all", true},
      {"[abc].py", "b.py", true},
      {"[abc].py", "d.py", false},
      {"[!abc].py", "d.py", true},
      {"[^abc].py", "a.py", false},
      {"[a-c]x", "bx", true},
      {"[]]x", "]x", true},
      {"[a-]x", "-x", true},
      {"*.{js,ts}", "src/a.ts", true},
      {"*.{js,ts}", "src/a.py", false},
      {"{a,b{c,d}}.py", "bd.py", true},
      {"\\*.py", "*.py", true},
      {"\\*.py", "a.py", false},
      {"a,b", "a,b", true},
      {"!keep.py", "keep.py", false},
      {"!keep.py", "!keep.py", true},
      {"dir/", "dir/a.py", false},
      {"(x)+.py", "(x)+.py", true},  // regex syntax is literal in a glob
      {"(x)+.py", "xx.py", false},
      {"Foo.py", "foo.py", false},   // case-sensitive
      {"caf\xc3\xa9?", "caf\xc3\xa9\xc3\xa9", true},  // "?" is one character, not one byte
  };
  for (const GlobCase& c : cases) {
    GlobSet set({c.glob});
    EXPECT_EQ(set.is_match(c.path), c.match) << c.glob << " vs " << c.path;
  }
}

TEST(Glob, MalformedGlobsAreSkippedAndTheRestStillCount) {
  for (const char* bad : {"[abc", "{a,b", "a}", "trailing\\", "[z-a]"}) {
    EXPECT_FALSE(glob_to_regex(bad).has_value()) << bad;
  }
  GlobSet set({"[abc", "*.py", "{x"});
  EXPECT_FALSE(set.empty());
  EXPECT_TRUE(set.is_match("a.py"));
  EXPECT_EQ(set.matches("a.py"), std::vector<int>({1}));
  EXPECT_TRUE(GlobSet({"[oops"}).empty());
  EXPECT_FALSE(GlobSet({}).is_match(""));
}

TEST(Glob, MatchesReportsEveryMatchingGlobAscending) {
  GlobSet set({"*.py", "src/**", "nothing", "src/*.py", "**"});
  EXPECT_EQ(set.matches("src/a.py"), std::vector<int>({0, 1, 3, 4}));
  EXPECT_EQ(set.matches("b.txt"), std::vector<int>({4}));
}

TEST(Glob, ALongListStillAppliesEveryGlob) {
  // Stars in every glob make one set for the whole list far too large to
  // compile: the list is matched in smaller sets instead.
  std::vector<std::string> globs;
  for (int i = 0; i < 30000; ++i) globs.push_back("*a*c*b*x*q" + std::to_string(i));
  globs.push_back("*.min.js");
  GlobSet set(globs);
  EXPECT_TRUE(set.uncompiled().empty());
  const std::string long_path = "static/" + std::string(200, 'd') + "/app.min.js";
  EXPECT_TRUE(set.is_match(long_path));
  EXPECT_EQ(set.matches(long_path), std::vector<int>({30000}));
  EXPECT_EQ(set.matches("a/c/b/x/q29999"), std::vector<int>({29999}));
  EXPECT_EQ(set.matches("acbxq7.min.js"), std::vector<int>({30000}));
  EXPECT_FALSE(set.is_match("q7acbx"));
}

TEST(Glob, GlobsThatCannotBeCompiledAreListedAndTheRestApply) {
  const std::string too_large(200000, '?');
  GlobSet set({"*.py", too_large, "[oops", "*.min.js", too_large});
  EXPECT_EQ(set.uncompiled(), std::vector<int>({1, 4}));  // "[oops" is malformed, not listed
  EXPECT_EQ(set.matches("a.py"), std::vector<int>({0}));
  EXPECT_EQ(set.matches("x/app.min.js"), std::vector<int>({3}));
  EXPECT_FALSE(set.is_match("a"));
}

TEST(Glob, GlobsOverTheLengthCapAreRefusedUncompiled) {
  // "?" stands for one character: the glob at the cap matches paths of its length.
  const std::string at_cap = "src/" + std::string(GlobSet::kMaxGlobBytes - 4, '?');
  const std::string over = at_cap + "x";
  GlobSet set({over, at_cap, "*.py", over + "[oops"});
  EXPECT_EQ(set.uncompiled(), std::vector<int>({0, 3}));  // a malformed one too: its length is what counts
  EXPECT_EQ(set.matches("src/" + std::string(GlobSet::kMaxGlobBytes - 4, 'a')), std::vector<int>({1}));
  EXPECT_EQ(set.matches("src/" + std::string(GlobSet::kMaxGlobBytes - 4, 'a') + "x"), std::vector<int>());
  EXPECT_EQ(set.matches("a.py"), std::vector<int>({2}));
}

}  // namespace holvek
