// text_memo.h: answers remembered under key texts the caller builds.
//
// A pass that remembers each look-up it made, keyed by the look-up's
// arguments written into one text, would give every entry a hash node and,
// for a key past a short string's room, a key block of its own: a large
// repository scatters them through the heap and frees them one by one at
// the end. Here each key is copied into the blocks of a TextStore with its
// answer's bytes right after it, and found through the flat table of
// TextSlots: a remembered answer is read from the line its key was
// compared on, not from an array of its own.
//
// Keys are built in the memo's own buffer (key()), so building one
// allocates nothing once the buffer has grown to the longest key.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/text_slots.h"
#include "core/text_store.h"

namespace holvek {

// Appends the bytes of `value` (a number, an enum) to a key: a key of
// fixed-size parts and a text last reads back unambiguously.
template <class T>
void append_key_bytes(std::string& key, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>, "a key part is kept as its bytes");
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class V>
class TextMemo {
  static_assert(std::is_trivially_copyable_v<V>, "an answer is kept as its bytes");

 public:
  // The memo's key buffer, emptied: the caller appends the key to it. A
  // look-up that may ask the same memo again before it adds its answer
  // builds its key again afterwards.
  std::string& key() {
    key_.clear();
    return key_;
  }

  // The answer remembered under `key`, if any.
  std::optional<V> find(std::string_view key) const {
    auto slot = slots_.find(key);
    if (!slot) return std::nullopt;
    std::string_view kept = slots_.text(*slot);
    V value;
    std::memcpy(&value, kept.data() + kept.size(), sizeof value);
    return value;
  }

  // Remembers `value` under `key`, unless an answer is remembered there
  // already (that one is kept).
  void add(std::string_view key, const V& value) {
    if (slots_.find(key)) return;
    record_.assign(key);
    record_.append(reinterpret_cast<const char*>(&value), sizeof value);
    slots_.insert(records_.keep(record_).substr(0, key.size()));
  }

  size_t size() const { return slots_.size(); }

 private:
  TextStore records_;  // each key, then its answer's bytes
  TextSlots slots_;    // the keys
  std::string key_;
  std::string record_;
};

// The answer `memo` holds under the key `key_of(buffer)` builds in the
// memo's buffer, else `compute()`'s, remembered there (the key is built
// again after computing, which may use the memo).
template <class V, class KeyOf, class Compute>
V remembered(TextMemo<V>& memo, KeyOf key_of, Compute compute) {
  if (auto known = memo.find(key_of(memo.key()))) return *known;
  V found = compute();
  memo.add(key_of(memo.key()), found);
  return found;
}

}  // namespace holvek
