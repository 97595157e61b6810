// unicode.cpp: character classes and case mapping over ICU.
//
// Case mapping goes through ICU's C functions with the root locale named
// as "" and buffers of our own: no ICU Locale object, no default locale
// and no ICU allocation is involved. ICU sets up its locale objects
// lazily, allocating under its own locks, and under refused memory that
// set-up handed out a null locale (a crash in toLower) or re-entered its
// lock for good; a buffer of ours that cannot grow throws std::bad_alloc,
// which the caller's file or call boundary reports.
#include "core/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <new>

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

// `text` as UTF-16, each invalid byte sequence as U+FFFD.
std::u16string to_utf16(std::string_view text) {
  std::u16string out(text.size(), u'\0');  // never more units than bytes
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::bad_alloc();  // only a text past 2 GiB
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string to_utf8(const std::u16string& text) {
  std::string out(text.size() * 3, '\0');  // at most three bytes per unit
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::bad_alloc();
  out.resize(static_cast<size_t>(length));
  return out;
}

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// `text` mapped in the root locale, into a buffer grown to what the
// mapping asks for.
std::u16string map_case(CaseMapping mapping, const std::u16string& text) {
  std::u16string out(text.size() + text.size() / 2 + 4, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = mapping(out.data(), static_cast<int32_t>(out.size()), text.data(),
                             static_cast<int32_t>(text.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) throw std::bad_alloc();
    out.resize(static_cast<size_t>(length));
    return out;
  }
  throw std::bad_alloc();
}

}  // namespace

std::string to_lower_full(std::string_view text, bool final_sigma) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  if (final_sigma) return to_utf8(map_case(u_strToLower, to_utf16(text)));
  // Each character on its own: no context, so no final-sigma rule.
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = utf8_next(text, pos);
    std::u16string one;
    if (cp <= 0xFFFF) {
      one.push_back(static_cast<char16_t>(cp));
    } else {
      one.push_back(static_cast<char16_t>(U16_LEAD(cp)));
      one.push_back(static_cast<char16_t>(U16_TRAIL(cp)));
    }
    out += to_utf8(map_case(u_strToLower, one));
  }
  return out;
}

std::string to_upper_full(std::string_view text) { return to_utf8(map_case(u_strToUpper, to_utf16(text))); }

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
