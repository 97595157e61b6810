// utf8.h: UTF-8 validation and lossy decoding.
//
// Text from files and from the database may hold invalid UTF-8; before it
// reaches JSON or Python it is decoded with every invalid sequence replaced
// by U+FFFD, the way CPython's "replace" error handler does it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace holvek {

bool utf8_valid(std::string_view text);

// `text` with each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// Decodes one code point at `pos`, advancing it; invalid input yields
// U+FFFD and advances by the length of the maximal invalid subsequence.
char32_t utf8_next(std::string_view text, size_t& pos);

// Appends `cp` encoded as UTF-8.
void utf8_append(std::string& out, char32_t cp);

}  // namespace holvek
