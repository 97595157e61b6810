// csharp_preprocessor.h: a C# file's text in one configuration of the
// conditional directives that split what the grammar reads as one
// construct.
//
// The grammar reads both branches of an #if … #else … #endif as code. That
// holds for whole declarations and statements, but a directive inside an
// expression (`() =>\n#if X\n  a ? b :\n#endif\n  c`) or a branch that
// completes a construct the other branch begins leaves the parser with an
// error that can swallow the enclosing type and every member after it.
// The compiler sees one branch of each such #if; so does the configured
// text. An #if the parser read without an error inside it keeps every
// branch, so that a parse error elsewhere in the file costs none of its
// members. Where the first branch itself holds the error (a member left
// half written under #if beside its finished #else), the #else branch is
// the configuration the compiler reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace holvek::parser {

// Bytes [from, to) of the text; a missing token is an empty span.
struct ByteSpan {
  uint32_t from = 0;
  uint32_t to = 0;
};

// The spans of the tree's errors and missing tokens, in text order. Walks
// only the nodes that hold an error; no recursion.
std::vector<ByteSpan> csharp_error_spans(TSNode root);

// The text with the outermost #if groups (#if to its #endif) that touch one
// of `errors` (sorted by `from`) configured: their directive lines
// (#if, #elif, #else, #endif) blanked, and every branch after the first of
// each #if in them too, as if every condition held: spaces for every byte
// but the line ends, so the code kept has its bytes, lines and columns.
// Other groups stay as written. None when no group touches an error.
// Linear in the text and the spans.
std::optional<std::string> csharp_first_branches(std::string_view source, std::span<const ByteSpan> errors);

// The same text where the first branches still hold an error of their own:
// of the groups `errors` touches, those that `still` (the errors of the
// text csharp_first_branches gave, whose bytes are the source's) touches
// keep their #else branch instead, at every depth, as if no condition
// held (a group without #else keeps none); the others keep their first.
// None when `still` touches none of them. Linear in the text and the spans.
std::optional<std::string> csharp_else_branches(std::string_view source, std::span<const ByteSpan> errors,
                                                std::span<const ByteSpan> still);

}  // namespace holvek::parser
