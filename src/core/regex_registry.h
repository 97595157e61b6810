// regex_registry.h: process-wide regular expressions, each compiled once on
// first use and shared read-only by every thread afterwards.
//
// Patterns run on RE2 (linear time, no backtracking blow-up). RE2's \w, \s,
// \d and \b are ASCII; pattern texts that need Unicode classes spell them
// with \p{...} (see kUnicodeWord and kUnicodeSpace below). RE2 takes the
// leftmost match and prefers alternatives in the order written, as a
// backtracking engine would. RE2 never logs: errors are kept in the object.
//
//   constinit SharedRegex kFoo{"(?i)foo(\\d+)"};
//   if (auto m = regex_search(kFoo, text)) { ... (*m)[1] ... }
#pragma once

#include <re2/re2.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace holvek {

// Unicode versions of \w and \s for use inside a character class.
#define HV_RE_WORD "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}"
#define HV_RE_SPACE "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"

class SharedRegex {
 public:
  explicit constexpr SharedRegex(const char* text) : text_(text) {}
  SharedRegex(const SharedRegex&) = delete;
  SharedRegex& operator=(const SharedRegex&) = delete;

  // The compiled pattern (compiled by the first caller; concurrent first
  // callers wait). Check ok() before use; a pattern that failed to compile
  // keeps failing the same way.
  const RE2& re() const;
  bool ok() const { return re().ok(); }
  std::string_view text() const { return text_; }

 private:
  const char* text_;
  mutable std::once_flag once_;
  // Never freed: the pattern lives as long as the process.
  mutable const RE2* re_ = nullptr;
};

// One match: groups[0] is the whole match, groups[i] group i (absent when
// the group took no part).
struct RegexMatch {
  std::vector<std::optional<std::string_view>> groups;
  size_t start = 0;  // byte offset of the match in the searched text
  size_t end = 0;

  std::optional<std::string_view> operator[](size_t i) const {
    return i < groups.size() ? groups[i] : std::nullopt;
  }
};

// Compiles `text` with the module's options (UTF-8, no logging).
RE2::Options regex_options();

// True when the pattern matches somewhere in `text`.
bool regex_contains(const SharedRegex& re, std::string_view text);
// The first (leftmost) match, or none (also when the pattern is broken).
std::optional<RegexMatch> regex_search(const SharedRegex& re, std::string_view text);
// The match that begins at byte `pos` of `text`, or none. The text before
// pos is context: \b at pos looks at the character before it.
std::optional<RegexMatch> regex_match_at(const SharedRegex& re, std::string_view text, size_t pos);
// All non-overlapping matches, left to right. An empty match advances by
// one character.
std::vector<RegexMatch> regex_find_all(const SharedRegex& re, std::string_view text);

}  // namespace holvek
