// text_memo.h: answers remembered under key texts the caller builds.
//
// A pass that remembers each look-up it made, keyed by the look-up's
// arguments written into one text, would give every entry a hash node and,
// for a key past a short string's room, a key block of its own: a large
// repository scatters them through the heap and frees them one by one at
// the end. Here the keys are copied into the blocks of a TextStore, found
// through the flat table of TextSlots, and the answers lie in one array.
//
// Keys are built in the memo's own buffer (key()), so building one
// allocates nothing once the buffer has grown to the longest key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text_slots.h"
#include "core/text_store.h"

namespace holvek {

template <class V>
class TextMemo {
 public:
  // The memo's key buffer, emptied: the caller appends the key to it. A
  // look-up that may ask the same memo again before it adds its answer
  // builds its key again afterwards.
  std::string& key() {
    key_.clear();
    return key_;
  }

  // The answer remembered under `key`, or null.
  const V* find(std::string_view key) const {
    auto slot = slots_.find(key);
    return slot ? &values_[*slot] : nullptr;
  }

  // Remembers `value` under `key`, unless an answer is remembered there
  // already (that one is kept).
  void add(std::string_view key, const V& value) {
    if (slots_.find(key)) return;
    slots_.insert(keys_.keep(key));
    values_.push_back(value);
  }

  size_t size() const { return values_.size(); }

 private:
  TextStore keys_;
  TextSlots slots_;
  std::vector<V> values_;
  std::string key_;
};

}  // namespace holvek
