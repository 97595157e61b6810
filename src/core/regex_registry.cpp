// regex_registry.cpp: one-time compilation and the search helpers.
#include "core/regex_registry.h"

#include <array>

namespace holvek {

// Each search helper takes its compiled pattern from SharedRegex::re(), which builds it on first
// use, and gives an empty answer when the pattern failed to compile. The helpers that report
// positions share match_at, which runs RE2 over the whole text from a byte offset and turns the
// pieces it fills into views and offsets. Those views point into the caller's text, so it must
// outlive the matches.
RE2::Options regex_options() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingUTF8);
  o.set_log_errors(false);
  return o;
}

const RE2& SharedRegex::re() const {
  // If the construction throws, the flag stays unset and the next caller tries again.
  std::call_once(once_, [this] { re_ = new RE2(text_, regex_options()); });
  return *re_;
}

namespace {

bool match_at(const RE2& re, std::string_view text, size_t pos, RegexMatch& out,
              RE2::Anchor anchor = RE2::UNANCHORED) {
  const int n = re.NumberOfCapturingGroups() + 1;
  // The groups of most patterns fit on the stack: a match attempt (made
  // once per match and once more at the end) allocates nothing.
  constexpr size_t kOnStack = 16;
  std::array<re2::StringPiece, kOnStack> small;
  std::vector<re2::StringPiece> large;
  re2::StringPiece* sub = small.data();
  if (static_cast<size_t>(n) > kOnStack) {
    large.resize(static_cast<size_t>(n));
    sub = large.data();
  }
  if (!re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), anchor, sub, n))
    return false;
  out.groups.assign(static_cast<size_t>(n), std::nullopt);
  for (int i = 0; i < n; ++i) {
    // A null pointer marks a group that took no part; a group that matched empty text has a
    // pointer and size 0.
    if (sub[static_cast<size_t>(i)].data() != nullptr)
      out.groups[static_cast<size_t>(i)] = std::string_view(sub[static_cast<size_t>(i)].data(), sub[static_cast<size_t>(i)].size());
  }
  out.start = static_cast<size_t>(sub[0].data() - text.data());
  out.end = out.start + sub[0].size();
  return true;
}

size_t utf8_step(std::string_view text, size_t pos) {
  // Skipping continuation bytes (10xxxxxx) keeps the next search from starting inside a character.
  size_t next = pos + 1;
  while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
  return next;
}

}  // namespace

bool regex_contains(const SharedRegex& re, std::string_view text) {
  const RE2& r = re.re();
  if (!r.ok()) return false;
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), r);
}

std::optional<RegexMatch> regex_search(const SharedRegex& re, std::string_view text) {
  const RE2& r = re.re();
  if (!r.ok()) return std::nullopt;
  RegexMatch m;
  if (!match_at(r, text, 0, m)) return std::nullopt;
  return m;
}

std::optional<RegexMatch> regex_match_at(const SharedRegex& re, std::string_view text, size_t pos) {
  const RE2& r = re.re();
  // pos may equal the size, where an empty match is still possible.
  if (!r.ok() || pos > text.size()) return std::nullopt;
  RegexMatch m;
  if (!match_at(r, text, pos, m, RE2::ANCHOR_START)) return std::nullopt;
  return m;
}

std::vector<RegexMatch> regex_find_all(const SharedRegex& re, std::string_view text) {
  std::vector<RegexMatch> out;
  const RE2& r = re.re();
  if (!r.ok()) return out;
  size_t pos = 0;
  // The end itself is searched too: `a*` over "ba" gives [0,0), [1,2) and [2,2), then pos becomes
  // 3 and the loop ends.
  while (pos <= text.size()) {
    RegexMatch m;
    if (!match_at(r, text, pos, m)) break;
    if (m.end == m.start) {
      // An empty match: record it and step over one character.
      pos = m.end < text.size() ? utf8_step(text, m.end) : text.size() + 1;
    } else {
      pos = m.end;
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace holvek
