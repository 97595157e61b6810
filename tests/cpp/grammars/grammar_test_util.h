// Small pieces the grammar tests share: repeated text, and a copy of a
// language record whose external scanner runs through a test's own scan
// function first.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstring>
#include <string>

// The language record's layout, shared with the runtime (after the API
// header, whose declarations it then leaves alone).
#include "grammars/tree_sitter/parser.h"

namespace holvek::test {

inline std::string repeat(const std::string &text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// `n` copies of `item`, a space between each two.
inline std::string times(const std::string &item, int n) { return item + repeat(" " + item, n - 1); }

using ScanFunction = bool (*)(void *, TSLexer *, const bool *);

// A copy of `original` whose external scanner calls `scan`; the grammar's
// own scan function is stored in `*grammar_scan` for `scan` to call.
inline TSLanguage with_scan(const TSLanguage *original, ScanFunction scan, ScanFunction *grammar_scan) {
  TSLanguage copy{};
  // ABI 14 records end where ABI 15 added the language name.
  size_t size = original->abi_version >= 15 ? sizeof(TSLanguage) : offsetof(TSLanguage, name);
  std::memcpy(&copy, original, size);
  *grammar_scan = copy.external_scanner.scan;
  copy.external_scanner.scan = scan;
  return copy;
}

}  // namespace holvek::test
