// range_bindings.h: names a walker binds over a span of the source (a
// local to the end of its block, a parameter to the end of its function),
// looked up at the place a call is made.
//
// Walkers over ChildStack meet nodes in source order and see no node end,
// so a binding carries its span instead of being dropped when its block
// ends: a look-up at byte `at` gives the latest binding whose span holds
// `at`. Bindings whose span ended before `at` are dropped from the top as
// they are met; since the walk only goes forward they never apply again, so
// every binding is added and dropped once.
//
// The bindings of all names live in one array, each linking to the
// binding of its name made before it, and the names in an open-addressing
// table of positions that doubles when half full: a file that binds many
// names (every nested local function in its own) costs a few array cells
// per binding and no heap block per name. Names are views: the walker's
// source, which they point into, outlives the bindings.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace holvek::parser {

template <class Value>
class RangeBindings {
 public:
  // Binds `name` to `value` from byte `start` to byte `end` (excluded).
  void bind(std::string_view name, Value value, uint32_t start, uint32_t end) {
    Name& n = names_[slot_for(name)];
    entries_.push_back(Entry{std::move(value), start, end, n.latest});
    n.latest = static_cast<uint32_t>(entries_.size() - 1);
  }

  // The latest binding of `name` whose span holds `at`; null for none.
  // Valid until the next bind or find.
  const Value* find(std::string_view name, uint32_t at) {
    uint32_t* latest = latest_of(name);
    if (!latest) return nullptr;
    while (*latest != kNone && entries_[*latest].end <= at) *latest = entries_[*latest].prev;
    for (uint32_t i = *latest; i != kNone; i = entries_[i].prev)
      if (entries_[i].start <= at && at < entries_[i].end) return &entries_[i].value;
    return nullptr;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Entry {
    Value value;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t prev = kNone;  // the binding of the same name made before this one
  };

  struct Name {
    std::string_view text;
    uint32_t latest = kNone;  // its latest binding not yet dropped
  };

  // The table's slot for `name` (kNone when empty), or where it would go.
  size_t probe(std::string_view name) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(name) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == kNone || names_[slots_[i]].text == name) return i;
    }
  }

  uint32_t* latest_of(std::string_view name) {
    if (slots_.empty()) return nullptr;
    uint32_t at = slots_[probe(name)];
    return at == kNone ? nullptr : &names_[at].latest;
  }

  // The position of `name` in names_, added when new.
  size_t slot_for(std::string_view name) {
    if ((names_.size() + 1) * 2 > slots_.size()) grow();
    uint32_t& slot = slots_[probe(name)];
    if (slot == kNone) {
      slot = static_cast<uint32_t>(names_.size());
      names_.push_back(Name{name, kNone});
    }
    return slot;
  }

  void grow() {
    slots_.assign(std::max<size_t>(16, std::bit_ceil((names_.size() + 1) * 4)), kNone);
    for (size_t n = 0; n < names_.size(); ++n) slots_[probe(names_[n].text)] = static_cast<uint32_t>(n);
  }

  std::vector<Entry> entries_;
  std::vector<Name> names_;
  std::vector<uint32_t> slots_;  // positions in names_, kNone for an empty slot
};

}  // namespace holvek::parser
