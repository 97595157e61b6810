// csharp_dereferences.cpp: dereferences of parenthesized operands rewritten so that
// the grammar reads them (csharp_dereferences.h).
#include "parser/lang/csharp_dereferences.h"

#include <algorithm>
#include <array>
#include <vector>

#include "parser/lang/csharp_preprocessor.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// Words after which an expression starts.
constexpr std::array<std::string_view, 11> kExpressionKeywords = {
    "return", "throw", "case", "in", "await", "else", "do", "yield", "when", "ref", "out"};

// The types written with a keyword, which a parenthesis around makes a
// cast, never an expression.
constexpr std::array<std::string_view, 17> kPredefinedTypes = {
    "bool", "byte", "sbyte", "char", "decimal", "double", "float", "int", "uint",
    "long", "ulong", "short", "ushort", "object", "string", "nint", "nuint"};

// Whether the `)` at byte `close` ends a cast to a predefined type,
// `(sbyte)`.
bool closes_predefined_cast(std::string_view text, size_t close) {
  size_t i = close;
  while (i > 0 && is_blank(text[i - 1])) --i;
  const size_t end = i;
  while (i > 0 && is_word_byte(static_cast<unsigned char>(text[i - 1]))) --i;
  const std::string_view word = text.substr(i, end - i);
  while (i > 0 && is_blank(text[i - 1])) --i;
  if (i == 0 || text[i - 1] != '(') return false;
  for (std::string_view type : kPredefinedTypes)
    if (word == type) return true;
  return false;
}

// Whether byte `at` stands where an operand starts: after an operator, an
// opening bracket, a separator, a block's end or a keyword that an
// expression follows; not after a name, a literal or a closing bracket,
// where a `*` is a product.
bool starts_operand(std::string_view text, size_t at) {
  size_t i = at;
  while (i > 0 && is_blank(text[i - 1])) --i;
  if (i == 0) return true;
  const unsigned char c = static_cast<unsigned char>(text[i - 1]);
  if (c == ')') return closes_predefined_cast(text, i - 1);
  if (c == ']' || c == '"' || c == '\'') return false;
  if (!is_word_byte(c)) return true;
  size_t begin = i;
  while (begin > 0 && is_word_byte(static_cast<unsigned char>(text[begin - 1]))) --begin;
  const std::string_view word = text.substr(begin, i - begin);
  for (std::string_view keyword : kExpressionKeywords)
    if (word == keyword) return true;
  return false;
}

// Writes `!` for the stars before the parenthesis at byte `open` that
// dereference what it holds: every star after another, and the first of
// the run unless an operand stands before it. A run that a `/` opens is a
// comment's.
void rewrite_stars_before(std::string& out, std::string_view text, size_t open) {
  std::vector<size_t> run;
  size_t i = open;
  for (;;) {
    while (i > 0 && is_blank(text[i - 1])) --i;
    if (i == 0 || text[i - 1] != '*') break;
    run.push_back(--i);
    if (i > 0 && text[i - 1] == '/') return;
  }
  if (run.empty()) return;
  if (!starts_operand(text, run.back())) run.pop_back();
  for (size_t star : run) out[star] = '!';
}

}  // namespace

std::optional<std::string> csharp_readable_dereferences(std::span<const ByteSpan> errors, std::string_view text) {
  std::optional<std::string> out;
  for (const ByteSpan& span : errors) {
    const size_t end = std::min<size_t>(span.to, text.size());
    for (size_t at = span.from; at < end; ++at) {
      if (text[at] != '(') continue;
      if (!out) out.emplace(text);
      rewrite_stars_before(*out, text, at);
    }
  }
  if (out && *out == text) return std::nullopt;
  return out;
}

size_t csharp_error_bytes(std::span<const ByteSpan> errors) {
  size_t total = 0;
  for (const ByteSpan& span : errors) total += span.to - span.from;
  return total;
}

}  // namespace holvek::parser
