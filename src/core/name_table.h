// name_table.h: values by an owner's number and a name, kept flat.
//
// An index of many small scopes (the members of each type, the types of
// each file) would give each scope a hash map of its own: a node and often
// a key block for every entry, and a bucket array for every scope, freed
// one by one when the index goes. Here every scope shares one table: the
// names are copied into the blocks of a TextStore, found through the flat
// table of TextSlots with the owner as the group, and the values lie in
// one array.
//
// A pointer to a value holds until the next name is added.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_slots.h"
#include "core/text_store.h"

namespace holvek {

template <class V>
class NameTable {
 public:
  // Room for `expected` names without growing; only while empty.
  void reserve(size_t expected) {
    if (values_.empty()) slots_ = TextSlots(expected);
    values_.reserve(expected);
  }

  // The value of `name` in `owner`, or null.
  V* find(uint32_t owner, std::string_view name) {
    auto slot = slots_.find(name, owner);
    return slot ? &values_[*slot] : nullptr;
  }
  const V* find(uint32_t owner, std::string_view name) const {
    auto slot = slots_.find(name, owner);
    return slot ? &values_[*slot] : nullptr;
  }

  // The value of `name` in `owner`, given `value` when the name is new
  // there; whether it was.
  std::pair<V*, bool> try_emplace(uint32_t owner, std::string_view name, V value) {
    if (V* known = find(owner, name)) return {known, false};
    slots_.insert(names_.keep(name), owner);
    values_.push_back(std::move(value));
    return {&values_.back(), true};
  }

  size_t size() const { return values_.size(); }

  // Calls visit(owner, name, value) for every entry, in the order they
  // were added.
  template <class Visit>
  void for_each(Visit visit) const {
    for (size_t i = 0; i < values_.size(); ++i) visit(slots_.group(i), slots_.text(i), values_[i]);
  }

 private:
  TextStore names_;
  TextSlots slots_;
  std::vector<V> values_;
};

}  // namespace holvek
