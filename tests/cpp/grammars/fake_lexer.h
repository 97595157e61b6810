// A stand-in for the runtime's lexer, for driving an external scanner
// directly: it walks a UTF-8 string, records where the token starts (skipped
// characters move the start) and where it ends (the last mark_end, or where
// the scanner stopped).
#pragma once

#include "grammars/tree_sitter/parser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace holvek::test {

struct FakeLexer {
  TSLexer base{};  // first member: the scanner sees a TSLexer*
  std::string input;
  size_t position = 0;
  size_t token_start = 0;
  size_t token_end = SIZE_MAX;  // SIZE_MAX: not marked
  bool consumed_any = false;

  explicit FakeLexer(std::string_view text, size_t start = 0) : input(text), position(start) {
    base.advance = &FakeLexer::advance;
    base.mark_end = &FakeLexer::mark_end;
    base.get_column = &FakeLexer::get_column;
    base.is_at_included_range_start = &FakeLexer::at_range_start;
    base.eof = &FakeLexer::eof;
    base.log = nullptr;
    base.get_byte_offset = &FakeLexer::byte_offset;
    reset(start);
  }

  TSLexer *lexer() { return &base; }

  // Start a new token at `start` (as the runtime does before each scan).
  void reset(size_t start) {
    position = start;
    token_start = start;
    token_end = SIZE_MAX;
    consumed_any = false;
    base.result_symbol = 0;
    base.lookahead = decode(position, nullptr);
  }

  // The token's end after a scan call.
  size_t end() const { return token_end == SIZE_MAX ? position : token_end; }
  std::string token_text() const {
    size_t e = end();
    return e >= token_start ? input.substr(token_start, e - token_start) : std::string();
  }

  int32_t decode(size_t at, size_t *width) const {
    if (at >= input.size()) {
      if (width) *width = 0;
      return 0;
    }
    auto b = static_cast<unsigned char>(input[at]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (at + n > input.size()) n = 1;
    int32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t i = 1; i < n; i++) c = (c << 6) | (static_cast<unsigned char>(input[at + i]) & 0x3F);
    if (width) *width = n;
    return c;
  }

  static FakeLexer *self(TSLexer *l) { return reinterpret_cast<FakeLexer *>(l); }
  static const FakeLexer *self(const TSLexer *l) { return reinterpret_cast<const FakeLexer *>(l); }

  static void advance(TSLexer *l, bool skip) {
    FakeLexer *f = self(l);
    size_t width = 0;
    f->decode(f->position, &width);
    if (width == 0) return;  // at the end of input
    f->position += width;
    if (skip && !f->consumed_any) {
      f->token_start = f->position;
    } else {
      f->consumed_any = true;
    }
    l->lookahead = f->decode(f->position, nullptr);
  }
  static void mark_end(TSLexer *l) { self(l)->token_end = self(l)->position; }
  static uint32_t get_column(TSLexer *) { return 0; }
  static bool at_range_start(const TSLexer *) { return false; }
  static bool eof(const TSLexer *l) { return self(l)->position >= self(l)->input.size(); }
  static uint32_t byte_offset(const TSLexer *l) { return static_cast<uint32_t>(self(l)->position); }
};

}  // namespace holvek::test
