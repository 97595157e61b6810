// CJK segmentation: the MeCab analyser, its term rules and the run
// fallback.
#include "core/segmenter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace holvek {

namespace {

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST(Segmenter, CjkRangesAreExactlyTheFour) {
  EXPECT_TRUE(is_cjk_char(0x3040));
  EXPECT_TRUE(is_cjk_char(0x30FF));
  EXPECT_TRUE(is_cjk_char(0x3400));
  EXPECT_TRUE(is_cjk_char(0x9FFF));
  EXPECT_TRUE(is_cjk_char(0xF900));
  EXPECT_TRUE(is_cjk_char(0xAC00));
  EXPECT_TRUE(is_cjk_char(0xD7AF));
  EXPECT_FALSE(is_cjk_char(0x3000));  // ideographic space
  EXPECT_FALSE(is_cjk_char(0xFF21));  // full-width A
  EXPECT_FALSE(is_cjk_char(0x1100));  // Hangul jamo
  EXPECT_TRUE(has_cjk_char("parse東"));
  EXPECT_FALSE(has_cjk_char("Ａｂｃ"));
}

TEST(Segmenter, QueryRunsPairAndDocumentRunsOverlap) {
  struct Case {
    const char* run;
    bool for_query;
    std::vector<std::string> terms;
  } cases[] = {
      {"東京都庁", true, {"東京", "都庁"}},
      {"東京都庁", false, {"東京", "京都", "都庁"}},
      {"東京都", true, {"東京", "都"}},
      {"東京都", false, {"東京", "京都"}},
      {"東京", true, {"東京"}},
      {"東京", false, {"東京"}},
      {"東", false, {"東"}},
  };
  for (const Case& c : cases) {
    std::string run = c.run;
    std::vector<std::string> terms;
    add_query_run(run, RunKind::Cjk, terms, c.for_query);
    EXPECT_EQ(terms, c.terms) << c.run << " " << c.for_query;
    EXPECT_TRUE(run.empty());
  }
  std::string word = "parse_file";
  std::vector<std::string> terms;
  add_query_run(word, RunKind::Word, terms, true);
  EXPECT_EQ(terms, std::vector<std::string>{"parse_file"});
  std::string dropped = "xyz";
  add_query_run(dropped, RunKind::None, terms, true);
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(terms.size(), 1u);
}

TEST(Segmenter, RunTermsSplitWordAndCjkClasses) {
  EXPECT_EQ(run_terms("parse東京都-x_1 é", true), (std::vector<std::string>{"parse", "東京", "都", "x_1"}));
  EXPECT_EQ(run_terms("東京都東京都", false),
            (std::vector<std::string>{"東京", "京都", "都東", "東京", "京都"}));
}

TEST(Segmenter, TermRulesOnGivenTokens) {
  std::vector<MorphToken> tokens = {
      {"東京", "名詞", std::string("東京")},
      {"に", "助詞", std::string("に")},
      {"住ん", "動詞", std::string("住む")},
      {"で", "助詞", std::string("で")},
      {"い", "動詞", std::string("いる")},
      {"ます", "助動詞", std::string("ます")},
      {" ", "記号", std::nullopt},
      {"ア", "名詞", std::nullopt},
      {"foo", "名詞", std::nullopt},
      {"東京", "名詞", std::string("東京")},
  };
  EXPECT_EQ(morph_terms_from_tokens(tokens, false),
            (std::vector<std::string>{"東京", "に", "住ん", "住む", "で", "い", "いる", "ます", "ア", "foo"}));
  // Particles, auxiliaries, generic verbs and single hiragana go; base forms
  // replace surfaces; a katakana single character stays.
  EXPECT_EQ(morph_terms_from_tokens(tokens, true), (std::vector<std::string>{"東京", "住む", "ア", "foo"}));
}

TEST(Segmenter, DictionaryChoiceNeedsAUtf8Dictionary) {
  // The system resource file's folder, when it holds a UTF-8 dictionary.
  std::string chosen = choose_dictionary_dir(std::string("; comment\ndicdir = /var/lib/mecab/dic/ipadic-utf8\n"));
  EXPECT_EQ(chosen, "/var/lib/mecab/dic/ipadic-utf8");
  // An EUC-JP dictionary or a missing folder falls back to ipadic-utf8.
  EXPECT_EQ(choose_dictionary_dir(std::string("dicdir = /var/lib/mecab/dic/ipadic\n")), chosen);
  EXPECT_EQ(choose_dictionary_dir(std::string("dicdir = /nonexistent\n")), chosen);
  EXPECT_EQ(choose_dictionary_dir(std::nullopt), chosen);
}

TEST(Segmenter, AnalyserSegmentsJapaneseWithBaseForms) {
  ASSERT_TRUE(segmenter_available());
  auto tokens = morphological_tokens("東京都に住んでいます");
  ASSERT_TRUE(tokens);
  ASSERT_FALSE(tokens->empty());
  EXPECT_EQ(tokens->front().surface, "東京");
  EXPECT_EQ(tokens->front().pos, "名詞");

  auto doc = morphological_terms("東京都に住んでいます", false);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(contains(*doc, "住ん"));
  EXPECT_TRUE(contains(*doc, "住む"));
  EXPECT_TRUE(contains(*doc, "に"));

  auto query = morphological_terms("東京都に住んでいます", true);
  ASSERT_TRUE(query);
  EXPECT_TRUE(contains(*query, "東京"));
  EXPECT_TRUE(contains(*query, "住む"));
  EXPECT_FALSE(contains(*query, "に"));
  EXPECT_FALSE(contains(*query, "ます"));
  EXPECT_FALSE(contains(*query, "いる"));
}

TEST(Segmenter, UnknownWordsUseTheirSurface) {
  // IPADIC has no entry for "词测": its base form is "*", so the surface is
  // the term.
  auto terms = morphological_terms("中文分词测试", false);
  ASSERT_TRUE(terms);
  EXPECT_TRUE(contains(*terms, "词测"));
  for (const std::string& t : *terms) EXPECT_NE(t, "*");
  // Hangul is unknown to IPADIC and tagged as a symbol: a query keeps
  // nothing of it, so the run fallback takes over.
  auto korean = morphological_terms("한국어검색", true);
  ASSERT_TRUE(korean);
  EXPECT_TRUE(korean->empty());
}

TEST(Segmenter, PunctuationOnlyQueryKeepsNoTerm) {
  auto terms = morphological_terms("。、「」", true);
  ASSERT_TRUE(terms);
  EXPECT_TRUE(terms->empty());
}

}  // namespace holvek
