// unicode.cpp: character classes and case mapping over ICU.
#include "core/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/utf8.h"

namespace holvek {

bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

bool is_letter(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_L_MASK) != 0; }

bool is_alphabetic(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC); }

bool is_decimal_digit(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER; }

bool is_numeric(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_N_MASK) != 0; }

bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }

bool is_lowercase(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_LOWERCASE); }

bool is_uppercase(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE); }

char32_t to_lower_simple(char32_t cp) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))); }

namespace {

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

icu::UnicodeString to_icu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string from_icu(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string to_lower_full(std::string_view text, bool final_sigma) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  if (final_sigma) {
    icu::UnicodeString u = to_icu(text);
    u.toLower(icu::Locale::getRoot());
    return from_icu(u);
  }
  // Each character on its own: no context, so no final-sigma rule.
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = utf8_next(text, pos);
    icu::UnicodeString one(static_cast<UChar32>(cp));
    one.toLower(icu::Locale::getRoot());
    out += from_icu(one);
  }
  return out;
}

std::string to_upper_full(std::string_view text) {
  icu::UnicodeString u = to_icu(text);
  u.toUpper(icu::Locale::getRoot());
  return from_icu(u);
}

std::string_view trim_white_space_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    if (!is_white_space(utf8_next(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) {
  // An ASCII byte is a character of its own, never part of a longer
  // sequence (valid or not): trailing ASCII is settled from the end, and
  // most texts end there.
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80) {
    if (!is_white_space(static_cast<unsigned char>(text.back()))) return text;
    text.remove_suffix(1);
  }
  // Else walk forward, remembering where the last non-space character ended.
  size_t end = 0, pos = 0;
  while (pos < text.size()) {
    char32_t cp = utf8_next(text, pos);
    if (!is_white_space(cp)) end = pos;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0, start = 0;
  bool in_piece = false;
  while (pos < text.size()) {
    size_t here = pos;
    char32_t cp = utf8_next(text, pos);
    if (is_white_space(cp)) {
      if (in_piece) out.push_back(text.substr(start, here - start));
      in_piece = false;
    } else if (!in_piece) {
      in_piece = true;
      start = here;
    }
  }
  if (in_piece) out.push_back(text.substr(start));
  return out;
}

size_t count_chars(std::string_view text) {
  size_t n = 0, pos = 0;
  while (pos < text.size()) {
    utf8_next(text, pos);
    ++n;
  }
  return n;
}

std::string_view prefix_chars(std::string_view text, size_t max_chars) {
  size_t pos = 0, n = 0;
  // ASCII characters are one byte each: counted without decoding.
  while (pos < text.size() && n < max_chars && static_cast<unsigned char>(text[pos]) < 0x80) {
    ++pos;
    ++n;
  }
  while (pos < text.size() && n < max_chars) {
    utf8_next(text, pos);
    ++n;
  }
  return text.substr(0, pos);
}

}  // namespace holvek
