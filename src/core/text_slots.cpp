// text_slots.cpp: the flat, linearly probed table of TextSlots.
#include "core/text_slots.h"

#include <functional>
#include <new>

namespace holvek {

namespace {

uint32_t text_hash(std::string_view text) {
  uint64_t h = std::hash<std::string_view>{}(text);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

TextSlots::TextSlots() : entries_(16) {}

size_t TextSlots::probe(std::string_view text, uint32_t hash) const {
  size_t mask = entries_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Entry& e = entries_[i];
    if (e.slot == kEmpty || (e.hash == hash && texts_[e.slot] == text)) return i;
  }
}

void TextSlots::grow() {
  std::vector<Entry> old(2 * entries_.size());
  old.swap(entries_);
  size_t mask = entries_.size() - 1;
  for (const Entry& e : old) {
    if (e.slot == kEmpty) continue;
    size_t i = e.hash & mask;
    while (entries_[i].slot != kEmpty) i = (i + 1) & mask;
    entries_[i] = e;
  }
}

size_t TextSlots::add(std::string_view text) {
  uint32_t hash = text_hash(text);
  size_t at = probe(text, hash);
  if (entries_[at].slot != kEmpty) return entries_[at].slot;
  // Four billion texts would not fit in memory before they reach here.
  if (texts_.size() >= kEmpty - 1) throw std::bad_alloc();
  if (2 * (texts_.size() + 1) > entries_.size()) {
    grow();
    at = probe(text, hash);
  }
  Entry& e = entries_[at];
  e.hash = hash;
  e.slot = static_cast<uint32_t>(texts_.size());
  texts_.push_back(text);
  return e.slot;
}

std::optional<size_t> TextSlots::find(std::string_view text) const {
  const Entry& e = entries_[probe(text, text_hash(text))];
  if (e.slot == kEmpty) return std::nullopt;
  return e.slot;
}

}  // namespace holvek
