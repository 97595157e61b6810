// csharp_dereferences.h: a C# text with the dereferences of parenthesized
// operands the grammar cannot read (`*(uint*)p`, `*((byte*)p + n)`,
// `(sbyte)*(p + n)`) written so that it can.
//
// The grammar reads a `*` before a parenthesis holding a cast or an
// operation as an error (`t = *(uint*)p;`, `*(int*)p = v;`), and its
// recovery can swallow the statement's member, the type around it or the
// namespace the type is declared in, so that an unsafe struct loses its
// namespace or a whole class its members. The same `*` written `!` reads
// as a prefix operator on the parenthesis: the statement, its member and
// every declaration around it read as written. The walker describes no
// prefix operator's operand, so the one written in its place changes no
// call it records.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parser/lang/csharp_preprocessor.h"

namespace holvek::parser {

// The text with each `*` before a `(` inside one of the errors (the
// tree's csharp_error_spans) that
// stands where an operand starts (after an operator, an opening bracket,
// a separator, a keyword an expression follows or a cast to a predefined
// type, `(sbyte)`) written `!`, bytes, lines and columns kept. A run
// `**(T**)p` is written `!!`; the `*` of `a * *(T*)p` after an operand
// stays a product, and one that opens a comment stays. None when the
// errors hold no such `*`. Linear in the text and the errors.
std::optional<std::string> csharp_readable_dereferences(std::span<const ByteSpan> errors, std::string_view text);

// The bytes the errors cover, summed.
size_t csharp_error_bytes(std::span<const ByteSpan> errors);

}  // namespace holvek::parser
