// shebang.h: the language named by a "#!" first line.
//
// Files without an extension are recognised by the interpreter their first
// line names: repository discovery uses it to admit such files, and the
// language table to decide how they are parsed.
#pragma once

#include <optional>
#include <string_view>

namespace holvek::parser {

// The language name ("bash", "python", "javascript", "ruby", "perl", "lua",
// "r", "php") for the interpreter named on the first line of `head` (the
// first bytes of a file), or nullopt.
std::optional<std::string_view> language_for_shebang(std::string_view head);

}  // namespace holvek::parser
