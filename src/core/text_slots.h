// text_slots.h: numbers a set of texts 0, 1, 2, ... and finds a text's
// number.
//
// A pass that looks up every row of a large table in a set of names it
// collected (most rows missing) wants each look-up to touch as little memory
// as possible. The table here is one flat array of (hash, number) pairs,
// probed linearly and kept at most half full, so a missing text usually
// costs one cache line; the texts themselves, compared only when the hashes
// agree, are views the caller keeps alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace holvek {

class TextSlots {
 public:
  TextSlots();

  // The number of `text`, given the next one when it is new. The view must
  // stay valid while the table is used.
  size_t add(std::string_view text);
  // The number of `text`, or nullopt when it was never added.
  std::optional<size_t> find(std::string_view text) const;
  // The text numbered `slot`.
  std::string_view text(size_t slot) const { return texts_[slot]; }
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
  size_t probe(std::string_view text, uint32_t hash) const;
  // Doubles the array and places every entry again.
  void grow();

  std::vector<Entry> entries_;  // a power of two in size
  std::vector<std::string_view> texts_;
};

}  // namespace holvek
