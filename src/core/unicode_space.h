// unicode_space.h: white space by the Unicode White_Space property, for
// trimming and splitting UTF-8 text the way users expect of any script.
#pragma once

#include <string_view>
#include <vector>

namespace holvek {

bool is_unicode_space(char32_t cp);

// `text` without white space at either end.
std::string_view trim_unicode_space(std::string_view text);

// The words of `text` between runs of white space.
std::vector<std::string_view> split_unicode_space(std::string_view text);

}  // namespace holvek
