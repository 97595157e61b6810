// name_counts.h: how many times each name was counted, kept flat.
//
// The count tables of a file (how many declarations bind a name, how many
// functions have it) hold an entry per name, most of them counted once. The
// names lie in one array numbered by BasicTextSlots, the counts in another,
// so a large file's table is a few blocks rather than a block per name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_slots.h"

namespace holvek {

class NameCounts {
 public:
  NameCounts() = default;
  // Room for `expected` names without growing.
  explicit NameCounts(size_t expected) : slots_(expected) { counts_.reserve(expected); }

  // Counts `name` once more.
  void add(std::string_view name) {
    auto [slot, added] = slots_.insert(name);
    if (added) counts_.push_back(0);
    ++counts_[slot];
  }
  // How many times `name` was counted; 0 when never.
  uint32_t count(std::string_view name) const {
    auto slot = slots_.find(name);
    return slot ? counts_[*slot] : 0;
  }
  bool contains(std::string_view name) const { return slots_.find(name).has_value(); }
  // The sum of every name's count.
  uint64_t total() const {
    uint64_t sum = 0;
    for (uint32_t c : counts_) sum += c;
    return sum;
  }

 private:
  BasicTextSlots<std::string> slots_;
  std::vector<uint32_t> counts_;  // by the name's number
};

}  // namespace holvek
