// sanitize_text.h: the filter for names and texts put into JSON results.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace holvek {

// No cap on the number of characters kept.
inline constexpr size_t kSanitizeNoCap = std::numeric_limits<size_t>::max();
// The cap of the query results' texts.
inline constexpr size_t kSanitizeQueryCap = 256;

// `text` without the characters below U+0020 other than tab and line feed,
// keeping at most `max_chars` characters (code points, not bytes). Invalid
// UTF-8 reads as U+FFFD. Never fails.
std::string sanitize_text(std::string_view text, size_t max_chars = kSanitizeNoCap);

}  // namespace holvek
