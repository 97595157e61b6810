// text.h: small text tests the extractors share: ASCII case folding,
// Unicode white space, trimming.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace holvek::parser {

// Hash sets and maps keyed by text that can be probed with a string_view.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;


// A-Z to a-z; every other byte unchanged.
char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);

// True when both texts have the same bytes once A-Z are folded to a-z.
bool equal_ignore_ascii_case(std::string_view a, std::string_view b);

// True when `suffix` is no longer than `text` and the last bytes of `text`
// equal it with A-Z folded to a-z; the empty suffix always matches.
bool ends_with_ignore_ascii_case(std::string_view text, std::string_view suffix);
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);
bool contains_ignore_ascii_case(std::string_view text, std::string_view needle);

// The Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// `text` without Unicode white space at both ends (or only at the start or
// the end); invalid UTF-8 is left as it is.
std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_start(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);

// `text` with every Unicode white-space character removed.
std::string remove_unicode_space(std::string_view text);

}  // namespace holvek::parser
