// scoped_map.h: a map from names to values whose changes a walker can take
// back scope by scope. While a scope is open every insert or erase notes
// the name's previous entry (or that it had none) on an undo log; closing
// the scope replays the log back to the height it had when the scope
// opened. A change costs O(1) and a scope's end costs what the scope
// changed, however large the map is, where a copy of the map per scope
// would cost its size at every function of a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/text.h"

namespace holvek::parser {

template <class V>
class ScopedMap {
 public:
  using Map = StringMap<V>;
  using const_iterator = typename Map::const_iterator;

  const_iterator find(std::string_view name) const { return map_.find(name); }
  const_iterator end() const { return map_.end(); }
  bool contains(std::string_view name) const { return map_.contains(name); }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }

  void insert_or_assign(std::string_view name, V value) {
    auto it = map_.find(name);
    if (it == map_.end()) {
      if (noting()) undo_.emplace_back(std::string(name), std::nullopt);
      map_.emplace(std::string(name), std::move(value));
    } else {
      if (noting()) undo_.emplace_back(it->first, std::move(it->second));
      it->second = std::move(value);
    }
  }

  void erase(std::string_view name) {
    auto it = map_.find(name);
    if (it == map_.end()) return;
    if (noting()) undo_.emplace_back(it->first, std::move(it->second));
    map_.erase(it);
  }

  // From here on changes are noted until the matching close_scope.
  void open_scope() { marks_.push_back(undo_.size()); }

  // Gives back every change made since the innermost open scope opened.
  void close_scope() {
    if (marks_.empty()) return;
    const size_t mark = marks_.back();
    marks_.pop_back();
    while (undo_.size() > mark) {
      auto& [name, previous] = undo_.back();
      if (previous) {
        map_.insert_or_assign(std::move(name), std::move(*previous));
      } else {
        map_.erase(name);
      }
      undo_.pop_back();
    }
  }

  size_t open_scopes() const { return marks_.size(); }

  void swap(ScopedMap& other) noexcept {
    map_.swap(other.map_);
    undo_.swap(other.undo_);
    marks_.swap(other.marks_);
  }

 private:
  // Outside every scope nothing is noted: no close can ask for it back.
  bool noting() const { return !marks_.empty(); }

  Map map_;
  std::vector<std::pair<std::string, std::optional<V>>> undo_;  // name, the entry it had
  std::vector<size_t> marks_;  // the log's height when each open scope opened
};

}  // namespace holvek::parser
