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
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "parser/text.h"

namespace holvek::parser {

template <class Value>
class RangeBindings {
 public:
  // Binds `name` to `value` from byte `start` to byte `end` (excluded).
  void bind(std::string_view name, Value value, uint32_t start, uint32_t end) {
    auto it = names_.find(name);
    if (it == names_.end()) it = names_.emplace(std::string(name), std::vector<Entry>{}).first;
    it->second.push_back(Entry{std::move(value), start, end});
  }

  // The latest binding of `name` whose span holds `at`; null for none.
  // Valid until the next bind or find.
  const Value* find(std::string_view name, uint32_t at) {
    auto it = names_.find(name);
    if (it == names_.end()) return nullptr;
    std::vector<Entry>& list = it->second;
    while (!list.empty() && list.back().end <= at) list.pop_back();
    for (auto e = list.rbegin(); e != list.rend(); ++e)
      if (e->start <= at && at < e->end) return &e->value;
    return nullptr;
  }

 private:
  struct Entry {
    Value value;
    uint32_t start = 0;
    uint32_t end = 0;
  };
  StringMap<std::vector<Entry>> names_;
};

}  // namespace holvek::parser
