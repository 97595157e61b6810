// Shared patterns: every one compiles on RE2, and the Unicode classes and
// group numbering behave as the extractors rely on.
#include "core/regex_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "parser/patterns.h"

namespace holvek {
namespace {

using namespace holvek::parser;

TEST(SharedPatterns, AllCompile) {
  size_t n = 0;
  const SharedRegex* const* all = all_shared_patterns(n);
  EXPECT_EQ(n, 25u);
  for (size_t i = 0; i < n; ++i) EXPECT_TRUE(all[i]->ok()) << all[i]->text() << ": " << all[i]->re().error();
}

TEST(SharedPatterns, ConcurrentFirstUse) {
  constinit static SharedRegex kFresh{"a(b+)"};
  std::vector<std::thread> threads;
  std::atomic<int> hits{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (regex_contains(kFresh, "xabbb")) ++hits;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits, 8);
}

TEST(SharedPatterns, UnicodeClassesAndGroups) {
  // \s covers the no-break space; the target is trimmed lazily.
  auto m = regex_search(DIRECTIVE_PATTERN, "holvek:\xC2\xA0implements  docs/a.md \xC2\xA0");
  ASSERT_TRUE(m);
  EXPECT_EQ(*(*m)[1], "implements");
  EXPECT_EQ(*(*m)[2], "docs/a.md");
  // \w covers non-ASCII letters.
  auto t = regex_search(SQL_TABLE_REFERENCE_PATTERN, "select * from tábla.`x y`");
  ASSERT_TRUE(t);
  EXPECT_EQ(*(*t)[1], "tábla.`x y`");
  auto label = regex_find_all(LABEL_TOKEN_PATTERN, R"(resource "aws_x" 'y' z)");
  ASSERT_EQ(label.size(), 4u);
  EXPECT_EQ(*label[1][1], "aws_x");
  EXPECT_FALSE(label[1][3]);
  EXPECT_EQ(*label[2][2], "y");
  auto art = regex_find_all(ARTIFACT_PATH_PATTERN, "x ${path.module}/lambda/handler.zip and build.sh");
  ASSERT_EQ(art.size(), 2u);
  EXPECT_EQ(*art[0][0], "${path.module}/lambda/handler.zip");
  EXPECT_EQ(*art[1][0], "build.sh");
  auto h = regex_search(HANDLER_ASSIGNMENT_PATTERN, "a = 1\n  handler = \"app.\\\"main\"\n");
  ASSERT_TRUE(h);
  EXPECT_EQ(*(*h)[2], "\"app.\\\"main\"");
  auto refs = regex_find_all(TERRAFORM_REFERENCE_PATTERN, "data.aws_s3.b var.x aws_instance.web");
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(*refs[0][1], "data");
  EXPECT_EQ(*refs[1][4], "var");
  EXPECT_EQ(*refs[2][6], "aws_instance");
}

TEST(SharedPatterns, EmptyMatchesAdvance) {
  constinit static SharedRegex kMaybe{"x*"};
  auto all = regex_find_all(kMaybe, "aé");
  EXPECT_EQ(all.size(), 3u);
}

TEST(SharedPatterns, MatchAtIsAnchoredWithTheTextBeforeAsContext) {
  constinit static SharedRegex kWord{R"re(\bab+)re"};
  std::string_view text = "xab ab abb";
  EXPECT_FALSE(regex_match_at(kWord, text, 1));  // "x" before it: no word boundary
  EXPECT_FALSE(regex_match_at(kWord, text, 3));  // no match begins here, and none is searched for further on
  auto m = regex_match_at(kWord, text, 7);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start, 7u);
  EXPECT_EQ(*(*m)[0], "abb");
  EXPECT_FALSE(regex_match_at(kWord, text, 11));
}

}  // namespace
}  // namespace holvek
