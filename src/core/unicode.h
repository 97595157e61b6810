// unicode.h: Unicode character classes and case mapping, backed by ICU.
//
// Text inside the module is UTF-8. These helpers decode it with
// utf8_next (invalid bytes read as U+FFFD) and answer the questions the
// search, naming and slug code ask: is this White_Space, a letter, a
// digit; what is the full lower-case form of a text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace holvek {

// The Unicode White_Space property (tab, LF, VT, FF, CR, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t cp);
// General category L* (any letter).
bool is_letter(char32_t cp);
// The Alphabetic property (letters, letter numbers and other alphabetic marks).
bool is_alphabetic(char32_t cp);
// General category Nd (decimal digits of any script).
bool is_decimal_digit(char32_t cp);
// General category N* (Nd, Nl, No).
bool is_numeric(char32_t cp);
// Alphabetic or numeric.
bool is_alphanumeric(char32_t cp);
bool is_lowercase(char32_t cp);
bool is_uppercase(char32_t cp);

// The full lower-case mapping of every character (one character may map
// to several, as U+0130 does). With `final_sigma` a capital sigma that
// ends a word becomes U+03C2 (final sigma), elsewhere U+03C3; without it
// every capital sigma becomes U+03C3.
std::string to_lower_full(std::string_view text, bool final_sigma = true);
// The full upper-case mapping of every character.
std::string to_upper_full(std::string_view text);
// Simple one-to-one lower-case mapping of one code point.
char32_t to_lower_simple(char32_t cp);

// `text` without leading and trailing White_Space.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
// The non-empty pieces of `text` between White_Space characters.
std::vector<std::string_view> split_white_space(std::string_view text);

// Number of code points (each invalid byte sequence counts as one).
size_t count_chars(std::string_view text);
// The first `max_chars` code points of `text` (never splits a character).
std::string_view prefix_chars(std::string_view text, size_t max_chars);

}  // namespace holvek
