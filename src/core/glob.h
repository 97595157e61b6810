// glob.h: a set of shell-style globs matched against whole path texts.
//
// Each glob is translated into a regular expression and the list is
// compiled into RE2::Sets (one for a list of ordinary length), so a path
// is tested against many globs in a single pass. The dialect:
//   *        any run of characters, "/" included
//   ?        any one character, "/" included
//   **       as a whole path component: any number of components
//            ("**/x", "a/**/x"); "a/**" matches what lies below a, not a
//   [...]    a character class with ranges; "!" or "^" first negates it
//   {a,b}    alternatives (they may nest)
//   \c       the character c, literally
// Matching is case-sensitive and anchored at both ends. A glob that does
// not translate is left out without a word.
//
// Every glob that translates still applies, however long the list: a set
// that does not compile within its memory budget is split in halves until
// its parts do, and a set whose matching automaton runs out of memory on
// a path answers for that path glob by glob. A glob longer than
// kMaxGlobBytes is refused before it is translated, and a glob that cannot
// be compiled even alone with the whole budget is left out; both are
// listed in uncompiled(), for the caller to report.
//
// The library's walks over a pattern give up past a million steps and
// then write a line to standard error for every step further, which the
// module must never do: the length cap, and sets whose patterns together
// stay within kSetRegexBytes, keep every pattern compiled far below that.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/set.h>


namespace holvek {

// The RE2 pattern (without anchors) for one glob, or nullopt when the glob
// is malformed (an unclosed class or brace, a stray "}", a trailing "\").
std::optional<std::string> glob_to_regex(std::string_view glob);

class GlobSet {
 public:
  // The memory RE2 may use for the compiled list, programs and matching
  // automata together (a list longer than one set's worth shares it out).
  static constexpr int64_t kMemoryBudget = int64_t{64} << 20;
  // The longest glob compiled: far longer than any path it could match
  // (4096 bytes at most on Linux), braces and classes included.
  static constexpr size_t kMaxGlobBytes = 16 << 10;
  // The most pattern text one set compiles (a glob's translation takes at
  // most four times its length; the library's walks take about one step
  // per byte of pattern).
  static constexpr size_t kSetRegexBytes = 512 << 10;

  // Compiles `globs`; the ones that fail are skipped.
  explicit GlobSet(const std::vector<std::string>& globs, int64_t memory_budget = kMemoryBudget);
  ~GlobSet();
  GlobSet(GlobSet&&) noexcept;
  GlobSet& operator=(GlobSet&&) noexcept;

  // True when no glob compiled.
  bool empty() const { return parts_.empty(); }
  // True when some glob matches the whole of `path`.
  bool is_match(std::string_view path) const;
  // The indexes (into the list given at construction) of every glob that
  // matches the whole of `path`, ascending.
  std::vector<int> matches(std::string_view path) const;
  // The indexes of the globs that translate but are over kMaxGlobBytes or
  // could not be compiled, ascending.
  const std::vector<int>& uncompiled() const { return uncompiled_; }

 private:
  // One compiled set and, for each of its slots, the glob's index in the
  // input list and its regular expression (for matching glob by glob).
  struct Part {
    std::unique_ptr<re2::RE2::Set> set;
    std::vector<int> glob_index;
    std::vector<std::string> regex;
  };

  // Adds the indexes of the globs of `part` that match `path` to `out`
  // (or, with `out` null, stops at the first); true when one matches.
  bool part_matches(const Part& part, std::string_view path, std::vector<int>* out) const;

  int64_t memory_budget_;
  std::vector<Part> parts_;
  std::vector<int> uncompiled_;
};

}  // namespace holvek
