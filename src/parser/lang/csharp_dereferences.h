// csharp_dereferences.h: a C# text with the dereferences of pointer casts
// the grammar cannot read (`*(uint*)p`) written so that it can.
//
// The grammar reads `*` before a cast as an error (`t = *(uint*)p;`,
// `*(int*)p = v;`), and its recovery can swallow the statement's member,
// the type around it or the namespace the type is declared in, so that an
// unsafe struct loses its namespace or a whole class its members. The
// same `*` written `!` reads as a prefix operator on the cast: the
// statement, its member and every declaration around it read as written.
// The walker describes no prefix operator's operand, so the one written
// in its place changes no call it records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

namespace holvek::parser {

// The text with each `*` that dereferences a pointer cast (`(T*)`, a name
// and stars in parentheses, which no expression is) beginning inside one
// of the tree's errors, and that stands where an operand starts, written
// `!`, bytes, lines and columns kept. A run `**(T**)p` is written `!!`;
// the `*` of `a * *(T*)p` after an operand stays a product. None when the
// errors hold no such `*`. Linear in the text and the tree's errors.
std::optional<std::string> csharp_readable_dereferences(TSNode root, std::string_view text);

// The bytes the tree's errors cover, summed (csharp_error_spans).
size_t csharp_error_bytes(TSNode root);

}  // namespace holvek::parser
