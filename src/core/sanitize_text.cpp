// sanitize_text.cpp: control-character filter for JSON result texts.
#include "core/sanitize_text.h"

#include "core/utf8.h"

namespace holvek {

// Decodes the text one code point at a time and re-encodes those it keeps into a new string.
std::string sanitize_text(std::string_view text, size_t max_chars) {
  std::string out;
  out.reserve(text.size());
  size_t kept = 0;
  size_t pos = 0;
  while (pos < text.size() && kept < max_chars) {
    char32_t cp = utf8_next(text, pos);
    if (cp < 0x20 && cp != U'\t' && cp != U'\n') continue;
    utf8_append(out, cp);
    // Dropped characters never count: "a", U+0001, "b" with a cap of 2 gives "ab".
    ++kept;
  }
  return out;
}

}  // namespace holvek
