// text_slots.h: numbers a set of texts 0, 1, 2, ... and finds a text's
// number.
//
// A pass that looks up every row of a large table in a set of names it
// collected (most rows missing) wants each look-up to touch as little memory
// as possible. The table here is one flat array of (hash, number) pairs,
// probed linearly and kept at most half full, so a missing text usually
// costs one cache line; the texts themselves, compared only when the hashes
// agree, are views the caller keeps alive.
//
// A text may also be numbered within a group (a number the caller gives, 0
// when none): the same text in two groups is two entries, so a table keyed
// by (owner, name) needs no key text of its own.
//
// BasicTextSlots<std::string> keeps its own copy of every text instead of a
// view (NameSet is built on it): the texts then lie in one array rather than
// in a block each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace holvek {

// Text is std::string_view (the caller keeps the texts alive) or
// std::string (the table keeps copies).
template <class Text>
class BasicTextSlots {
 public:
  BasicTextSlots();
  // Room for `expected` texts without growing (more may still be added).
  explicit BasicTextSlots(size_t expected);

  // The number of `text` in `group`, given the next one when it is new. A
  // view must stay valid while the table is used.
  size_t add(std::string_view text, uint32_t group = 0);
  // As add, with whether the text was new.
  std::pair<size_t, bool> insert(std::string_view text, uint32_t group = 0);
  // The number of `text` in `group`, or nullopt when it was never added.
  std::optional<size_t> find(std::string_view text, uint32_t group = 0) const;
  // The text numbered `slot`.
  std::string_view text(size_t slot) const { return texts_[slot]; }
  // The group the text numbered `slot` was added in.
  uint32_t group(size_t slot) const { return groups_.empty() ? 0 : groups_[slot]; }
  // Every text, by number.
  const std::vector<Text>& texts() const { return texts_; }
  // How many distinct texts were added.
  size_t size() const { return texts_.size(); }

 private:
  struct Entry {
    uint32_t hash = 0;
    uint32_t slot = kEmpty;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;

  // The index of the entry holding `text`, or of the empty entry where it
  // would go.
  size_t probe(std::string_view text, uint32_t group, uint32_t hash) const;
  // Doubles the array and places every entry again.
  void grow();

  std::vector<Entry> entries_;  // a power of two in size
  std::vector<Text> texts_;
  std::vector<uint32_t> groups_;  // by number; empty while every group is 0
};

extern template class BasicTextSlots<std::string_view>;
extern template class BasicTextSlots<std::string>;

using TextSlots = BasicTextSlots<std::string_view>;

}  // namespace holvek
