// name_table.cpp: open addressing with linear probing over a power-of-two
// array kept at most half full.
#include "parser/name_table.h"

#include <bit>
#include <functional>

namespace holvek::parser {

namespace {

// Twice the key count leaves at least half the slots empty, and the power of two lets a mask
// replace the modulo: 0 keys give 16 slots, 9 keys give 32.
size_t capacity_for(size_t keys) { return std::bit_ceil(std::max<size_t>(16, keys * 2)); }

size_t hash_of(uint32_t group, std::string_view name) {
  size_t h = std::hash<std::string_view>{}(name);
  return h ^ (static_cast<size_t>(group) * 0x9e3779b97f4a7c15ULL);
}

}  // namespace

NameTable::NameTable(size_t expected) : slots_(capacity_for(expected)) {}

// Returns the key's slot, or the empty slot where it belongs. Probing ends because empty slots
// remain, and since nothing is ever removed, the first empty one proves the key absent.
size_t NameTable::slot_of(uint32_t group, std::string_view name) const {
  const size_t mask = slots_.size() - 1;
  size_t at = hash_of(group, name) & mask;
  while (slots_[at].number != kEmpty && (slots_[at].group != group || slots_[at].name != name)) at = (at + 1) & mask;
  return at;
}

std::pair<uint32_t, bool> NameTable::insert(uint32_t group, std::string_view name) {
  size_t at = slot_of(group, name);
  if (slots_[at].number != kEmpty) return {slots_[at].number, false};
  // With 16 slots the ninth new key grows the table; the mask then differs, so the slot found
  // before is stale.
  if (size_t{count_} + 1 > slots_.size() / 2) {
    grow();
    at = slot_of(group, name);
  }
  slots_[at] = Slot{name, group, count_};
  return {count_++, true};
}

std::optional<uint32_t> NameTable::find(uint32_t group, std::string_view name) const {
  const Slot& slot = slots_[slot_of(group, name)];
  if (slot.number == kEmpty) return std::nullopt;
  return slot.number;
}

void NameTable::grow() {
  std::vector<Slot> old(capacity_for(slots_.size()));
  old.swap(slots_);
  // Slots move with their numbers, so numbers already handed out stay valid.
  for (const Slot& slot : old)
    if (slot.number != kEmpty) slots_[slot_of(slot.group, slot.name)] = slot;
}

}  // namespace holvek::parser
