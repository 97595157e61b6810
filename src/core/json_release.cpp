// json_release.cpp: freeing a JSON tree from its deepest last element (see
// json_release.h).
#include "core/json_release.h"

#include <cstddef>
#include <iterator>

#include "core/json_reader.h"

namespace holvek {

namespace {

bool has_elements(const JsonValue& value) {
  return (value.is_array() || value.is_object()) && !value.empty();
}

// The last element of a container with elements.
JsonValue& last_element(JsonValue& value) {
  if (value.is_array()) return value.get_ref<JsonValue::array_t&>().back();
  return std::prev(value.get_ref<JsonValue::object_t&>().end())->second;
}

// Removes the last element of a container, a leaf or an empty container
// itself: freeing it allocates nothing.
void drop_last_element(JsonValue& value) noexcept {
  if (value.is_array()) {
    value.get_ref<JsonValue::array_t&>().pop_back();
  } else {
    auto& object = value.get_ref<JsonValue::object_t&>();
    object.erase(std::prev(object.end()));
  }
}

}  // namespace

void release_json(JsonValue& value) noexcept {
  // The containers from `value` down to the one being emptied. A tree
  // deeper than this forgets the upper half of the path and walks down
  // from `value` again once it has emptied the lower one.
  constexpr size_t kPath = kJsonMaxDepth + 2;
  JsonValue* path[kPath];
  size_t depth = 0;
  bool forgot = false;
  path[0] = &value;
  for (;;) {
    JsonValue& top = *path[depth];
    if (has_elements(top)) {
      JsonValue& last = last_element(top);
      if (!has_elements(last)) {
        drop_last_element(top);
        continue;
      }
      if (depth + 1 == kPath) {
        for (size_t i = 0; i < kPath / 2; ++i) path[i] = path[i + kPath / 2];
        depth -= kPath / 2;
        forgot = true;
      }
      path[++depth] = &last;
      continue;
    }
    // `top` is empty: its parent drops it next.
    if (depth > 0) {
      --depth;
    } else if (forgot) {
      path[0] = &value;
      forgot = false;
    } else {
      return;
    }
  }
}

}  // namespace holvek
