// unicode_space.cpp: trimming and splitting at Unicode white space.
#include "core/unicode_space.h"

#include "core/utf8.h"

namespace holvek {

// Finds the edges of words by decoding UTF-8 one character at a time and testing each against a
// fixed set of white space. Trimming and splitting return views into the caller's text, which must
// outlive them. Invalid bytes decode to U+FFFD, which is not white space, so they stay in the
// result.
bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f ||
         cp == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  // A start equal to the text's size means no other character than white space was seen yet. For "
  // a b " start becomes 1 and end 4, which gives "a b".
  size_t start = text.size(), end = 0, pos = 0;
  while (pos < text.size()) {
    size_t at = pos;
    if (!is_unicode_space(utf8_next(text, pos))) {
      if (start == text.size()) start = at;
      end = pos;
    }
  }
  if (start == text.size()) return text.substr(0, 0);
  return text.substr(start, end - start);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0, word_start = std::string_view::npos;
  while (pos < text.size()) {
    size_t at = pos;
    if (is_unicode_space(utf8_next(text, pos))) {
      if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace holvek
