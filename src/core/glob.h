// glob.h: a set of shell-style globs matched against whole path texts.
//
// Each glob is translated into a regular expression and the whole list is
// compiled into one RE2::Set, so a path is tested against every glob in a
// single pass. The dialect:
//   *        any run of characters, "/" included
//   ?        any one character, "/" included
//   **       as a whole path component: any number of components
//            ("**/x", "a/**/x"); "a/**" matches what lies below a, not a
//   [...]    a character class with ranges; "!" or "^" first negates it
//   {a,b}    alternatives (they may nest)
//   \c       the character c, literally
// Matching is case-sensitive and anchored at both ends. A glob that does
// not translate or compile is left out of the set without a word.
#pragma once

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
  // Compiles `globs`; the ones that fail are skipped.
  explicit GlobSet(const std::vector<std::string>& globs);
  ~GlobSet();
  GlobSet(GlobSet&&) noexcept;
  GlobSet& operator=(GlobSet&&) noexcept;

  // True when at least one glob compiled.
  bool empty() const { return set_ == nullptr; }
  // True when some glob matches the whole of `path`.
  bool is_match(std::string_view path) const;
  // The indexes (into the list given at construction) of every glob that
  // matches the whole of `path`, ascending.
  std::vector<int> matches(std::string_view path) const;

 private:
  std::unique_ptr<re2::RE2::Set> set_;
  std::vector<int> glob_index_;  // set slot -> index in the input list
};

}  // namespace holvek
