// csharp_preprocessor.h: a C# file's text in one configuration of its
// conditional directives, for a file whose directives split what the
// grammar reads as one construct.
//
// The grammar reads both branches of an #if … #else … #endif as code. That
// holds for whole declarations and statements, but a directive inside an
// expression (`() =>\n#if X\n  a ? b :\n#endif\n  c`) or a branch that
// completes a construct the other branch begins leaves the parser with an
// error that can swallow the enclosing type and every member after it.
// The compiler sees one branch of each; so does the configured text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace holvek::parser {

// The text with each conditional directive line (#if, #elif, #else,
// #endif) blanked, and every branch after the first of each #if too, as
// if every condition held: spaces for every byte but the line ends, so
// the code kept has its bytes, lines and columns. None when the text
// holds no conditional directive. Linear in the text.
std::optional<std::string> csharp_first_branches(std::string_view source);

}  // namespace holvek::parser
