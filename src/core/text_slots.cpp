// text_slots.cpp: the flat, linearly probed table of BasicTextSlots.
#include "core/text_slots.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <new>

namespace holvek {

namespace {

// Numbers texts in order of arrival and finds them again through an open-addressed array of hashes
// and numbers. Insertion and look-up share one probe, which stops at the matching entry or at the
// first empty one. That works because entries are never removed and the array stays at most half
// full, so an empty entry always ends the search.
uint32_t text_hash(std::string_view text, uint32_t group) {
  uint64_t h = std::hash<std::string_view>{}(text) ^ (static_cast<uint64_t>(group) * 0x9e3779b97f4a7c15ULL);
  // The table index uses the low bits, so the high half is folded into them.
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// A power of two lets a mask replace the modulo: 100 texts ask for 200 entries and get 256.
size_t entries_for(size_t texts) { return std::bit_ceil(std::max<size_t>(16, 2 * texts)); }

}  // namespace

template <class Text>
BasicTextSlots<Text>::BasicTextSlots() : entries_(16) {}

template <class Text>
BasicTextSlots<Text>::BasicTextSlots(size_t expected) : entries_(entries_for(expected)) { texts_.reserve(expected); }

template <class Text>
size_t BasicTextSlots<Text>::probe(std::string_view text, uint32_t group, uint32_t hash) const {
  size_t mask = entries_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Entry& e = entries_[i];
    if (e.slot == kEmpty) return i;
    if (e.hash == hash && texts_[e.slot] == text && (groups_.empty() ? 0 : groups_[e.slot]) == group) return i;
  }
}

template <class Text>
void BasicTextSlots<Text>::grow() {
  std::vector<Entry> old(2 * entries_.size());
  old.swap(entries_);
  size_t mask = entries_.size() - 1;
  for (const Entry& e : old) {
    if (e.slot == kEmpty) continue;
    // The stored hash is enough to place an entry again. The texts are already distinct, so none
    // is compared.
    size_t i = e.hash & mask;
    while (entries_[i].slot != kEmpty) i = (i + 1) & mask;
    entries_[i] = e;
  }
}

template <class Text>
size_t BasicTextSlots<Text>::add(std::string_view text, uint32_t group) { return insert(text, group).first; }

template <class Text>
std::pair<size_t, bool> BasicTextSlots<Text>::insert(std::string_view text, uint32_t group) {
  uint32_t hash = text_hash(text, group);
  size_t at = probe(text, group, hash);
  if (entries_[at].slot != kEmpty) return {entries_[at].slot, false};
  // Four billion texts would not fit in memory before they reach here.
  if (texts_.size() >= kEmpty - 1) throw std::bad_alloc();
  // Counts the text about to be added: with 16 entries the ninth gives 18 > 16 and doubles the
  // array. The index found earlier belongs to the old array, hence the second probe.
  if (2 * (texts_.size() + 1) > entries_.size()) {
    grow();
    at = probe(text, group, hash);
  }
  Entry& e = entries_[at];
  e.hash = hash;
  e.slot = static_cast<uint32_t>(texts_.size());
  // Groups are kept only from the first that is not 0 on.
  if (group != 0 || !groups_.empty()) {
    // Fills in zeros for the texts added before the first non-zero group. This runs before the
    // text is appended, so both vectors end at the same length.
    groups_.resize(texts_.size(), 0);
    groups_.push_back(group);
  }
  texts_.emplace_back(text);
  return {e.slot, true};
}

template <class Text>
std::optional<size_t> BasicTextSlots<Text>::find(std::string_view text, uint32_t group) const {
  const Entry& e = entries_[probe(text, group, text_hash(text, group))];
  if (e.slot == kEmpty) return std::nullopt;
  return e.slot;
}

template class BasicTextSlots<std::string_view>;
template class BasicTextSlots<std::string>;

}  // namespace holvek
