// utf8.cpp: UTF-8 validation and lossy decoding (WHATWG/Unicode "maximal
// subpart" replacement).
#include "core/utf8.h"

#include <cstring>

namespace holvek {

// Decodes, checks, encodes and repairs UTF-8, with one strict decoder behind both the check and
// the repair. The decoder needs pos to be inside the text and always moves it forward by at least
// one byte, so loops over it end. It reports a malformed sequence as U+FFFD, which the check must
// tell apart from a U+FFFD really present in the text.
char32_t utf8_next(std::string_view s, size_t& pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  unsigned char c = p[pos];
  if (c < 0x80) {
    ++pos;
    return c;
  }
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    // After E0 a lower second byte would be an overlong form; after ED a higher one would encode a
    // surrogate, U+D800 to U+DFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    // Likewise F0 excludes overlong forms below U+10000, and F4 excludes values above U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return 0xFFFD;
  }
  size_t i = pos + 1;
  for (int k = 0; k < need; ++k, ++i) {
    if (i >= n) {
      pos = i;
      return 0xFFFD;
    }
    unsigned char b = p[i];
    if (b < lo || b > hi) {
      // The byte that does not fit is not consumed: E2 82 41 yields U+FFFD and then "A".
      pos = i;
      return 0xFFFD;
    }
    // The narrowed range applies to the second byte alone.
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = i;
  return cp;
}

bool utf8_valid(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    // Runs of ASCII, the most of most text, eight bytes at a time.
    while (pos + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + pos, 8);
      if (word & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      ++pos;
      continue;
    }
    size_t start = pos;
    char32_t cp = utf8_next(s, pos);
    // Length alone would not do, since a truncated F0 90 80 also consumes three bytes, so the
    // bytes themselves are compared.
    if (cp == 0xFFFD && !(pos - start == 3 && s.compare(start, 3, "\xEF\xBF\xBD") == 0)) return false;
  }
  return true;
}

void utf8_append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // For example, U+20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_lossy(std::string_view s) {
  if (utf8_valid(s)) return std::string(s);
  std::string out;
  // The output can outgrow this, as a single invalid byte becomes three.
  out.reserve(s.size() + 8);
  size_t pos = 0;
  while (pos < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
    utf8_append(out, utf8_next(s, pos));
  }
  return out;
}

}  // namespace holvek
