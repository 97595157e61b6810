// text.cpp: ASCII case folding, Unicode white space and trimming.
#include "parser/text.h"

#include "core/utf8.h"

namespace holvek::parser {

// Folds ASCII case byte by byte and decodes UTF-8 only to find white space. The prefix, suffix and
// substring tests cut a slice and compare it through one equality function, so bytes from 0x80 up
// must match exactly. Trimming returns views into the caller's text, which must outlive them,
// while the lowercasing and space-removing functions build new strings.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

namespace {

// Decodes the code point ending at `end` (exclusive); sets `start` to its
// first byte. Returns U+FFFD for bytes that do not end a valid sequence.
char32_t last_code_point(std::string_view text, size_t end, size_t& start) {
  // `end` must be above 0, or this subtraction wraps; trim_unicode_end's loop condition ensures
  // it.
  size_t s = end - 1;
  int back = 0;
  while (s > 0 && back < 3 && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) {
    --s;
    ++back;
  }
  size_t pos = s;
  char32_t cp = utf8_next(text, pos);
  // The forward decode must stop exactly at `end`. For "A" followed by a stray 0x80, the back-up
  // reaches "A", decoding stops at 1 rather than 2, and the stray byte alone is reported as
  // U+FFFD.
  if (pos != end) {
    start = end - 1;
    return 0xFFFD;
  }
  start = s;
  return cp;
}

}  // namespace

bool ends_with_ignore_ascii_case(std::string_view text, std::string_view suffix) {
  return suffix.size() <= text.size() && equal_ignore_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
  return prefix.size() <= text.size() && equal_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool contains_ignore_ascii_case(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  // An empty needle matches at i = 0, even in an empty text.
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (equal_ignore_ascii_case(text.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_unicode_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    char32_t cp = utf8_next(text, next);
    if (!is_unicode_space(cp)) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_unicode_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = end;
    char32_t cp = last_code_point(text, end, start);
    // U+FFFD is not white space, so an invalid byte at the end stops the trimming and stays.
    if (!is_unicode_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_unicode(std::string_view text) { return trim_unicode_end(trim_unicode_start(text)); }

std::string remove_unicode_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t cp = utf8_next(text, pos);
    // Copies the source bytes instead of re-encoding `cp`, so kept characters retain their exact
    // bytes.
    if (!is_unicode_space(cp)) out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace holvek::parser
