// name_set.h: a set of names that owns them, kept flat.
//
// A file's tables of names (its definitions, its types) hold an entry per
// class or function. A node-based set gives every entry a block of its own:
// a large file scatters them through the heap, and gives them back one by
// one, cold, when it is done. NameSet keeps the names in one array, in the
// order they were first added, and finds them through the flat table of
// BasicTextSlots; a lookup of a missing name usually touches one cache line.
//
// Names are never removed one at a time.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_slots.h"

namespace holvek {

class NameSet {
 public:
  NameSet() = default;
  // Room for `expected` names without growing.
  explicit NameSet(size_t expected) : slots_(expected) {}
  NameSet(std::initializer_list<std::string_view> names) : slots_(names.size()) {
    for (std::string_view name : names) slots_.insert(name);
  }

  // Adds `name`; whether it was new.
  bool insert(std::string_view name) { return slots_.insert(name).second; }
  bool contains(std::string_view name) const { return slots_.find(name).has_value(); }
  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.size() == 0; }
  // The names in the order they were first added.
  std::vector<std::string>::const_iterator begin() const { return slots_.texts().begin(); }
  std::vector<std::string>::const_iterator end() const { return slots_.texts().end(); }
  void swap(NameSet& other) noexcept { std::swap(slots_, other.slots_); }

 private:
  BasicTextSlots<std::string> slots_;
};

}  // namespace holvek
