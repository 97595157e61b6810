// Character classes, full lower-case mapping and White_Space handling.
#include "core/unicode.h"

#include <gtest/gtest.h>

namespace holvek {

TEST(Unicode, LowerCaseFullMappingAndFinalSigma) {
  struct Case {
    const char* in;
    bool final_sigma;
    const char* out;
  } cases[] = {
      {"ParseFile", true, "parsefile"},
      {"ΟΔΟΣ", true, "οδος"},            // capital sigma ending the word
      {"ΟΔΟΣ ΟΔΟΣ", true, "οδος οδος"},
      {"ΟΔΟΣ", false, "οδοσ"},
      {"Σ", true, "σ"},                  // alone: not a final sigma
      {"İ", true, "i̇"},                  // one character, two code points
      {"ÄÖÜ Straße", true, "äöü straße"},
      {"東京", true, "東京"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower_full(c.in, c.final_sigma), c.out) << c.in;
}

TEST(Unicode, WhiteSpaceTrimAndSplit) {
  EXPECT_EQ(trim_white_space("\u3000 a b\u00a0\t"), "a b");
  EXPECT_EQ(trim_white_space("\u200b"), "\u200b");  // zero-width space is not White_Space
  // Trailing blanks after text that ends in ASCII, in a wider character or
  // in an invalid sequence (which keeps the blank byte that stopped it).
  struct EndCase {
    std::string_view in, out;
  };
  const EndCase ends[] = {
      {"a b \t\n", "a b"}, {"a\u00e9 \u00a0 ", "a\u00e9"}, {"a\xC3 \t", "a\xC3"}, {"\xE2\x80 ", "\xE2\x80"},
      {" \t", ""},          {"", ""},                       {"x", "x"},
  };
  for (const EndCase& c : ends) EXPECT_EQ(trim_white_space_end(c.in), c.out) << c.in;
  auto pieces = split_white_space(" foo\u2003bar\u0085baz  ");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "foo");
  EXPECT_EQ(pieces[1], "bar");
  EXPECT_EQ(pieces[2], "baz");
  EXPECT_TRUE(split_white_space(" \t\n").empty());
}

TEST(Unicode, CharacterClasses) {
  EXPECT_TRUE(is_letter(U'é'));
  EXPECT_TRUE(is_letter(U'東'));
  EXPECT_FALSE(is_letter(U'1'));
  EXPECT_TRUE(is_decimal_digit(U'٣'));
  EXPECT_TRUE(is_numeric(U'Ⅻ'));
  EXPECT_FALSE(is_decimal_digit(U'Ⅻ'));
  EXPECT_TRUE(is_alphanumeric(U'Ⅻ'));
  EXPECT_FALSE(is_alphanumeric(U'_'));
  EXPECT_TRUE(is_uppercase(U'Σ'));
  EXPECT_TRUE(is_lowercase(U'ς'));
}

TEST(Unicode, CharacterPrefixNeverSplitsACharacter) {
  struct Case {
    std::string_view text;
    size_t max_chars;
    std::string_view prefix;
  } cases[] = {
      {"aé東b", 3, "aé東"},
      {"ab", 10, "ab"},
      {"abc", 0, ""},
      {"abcd", 2, "ab"},             // stops inside a run of ASCII
      {"abé", 2, "ab"},              // the run ends at the limit
      {"abéc", 3, "abé"},            // a run, then a character of two bytes
      {"a\xFF\xFE" "b", 3, "a\xFF\xFE"},  // an invalid byte counts as one character
      {"ab\xE6\x9D", 3, "ab\xE6\x9D"},  // a cut-off sequence counts as one
  };
  for (const Case& c : cases) EXPECT_EQ(prefix_chars(c.text, c.max_chars), c.prefix) << c.text << " " << c.max_chars;
  EXPECT_EQ(count_chars("aé東b"), 4u);
}

}  // namespace holvek
