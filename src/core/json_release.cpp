// json_release.cpp: freeing a JSON tree from its deepest last element (see
// json_release.h), and the JSON library's freeing function that does so for
// every value of the module (see json_value.h).
#include "core/json_release.h"

#include <cstddef>
#include <iterator>
#include <memory>

#include "core/json_reader.h"

namespace holvek {

namespace {

// Whether a container has elements. A container a refused allocation left
// unmade (typed as one, with no block) has none, and is read through its
// block's pointer, never the block.
bool has_elements(const JsonValue& value) {
  if (const auto* array = value.get_ptr<const JsonValue::array_t*>()) return !array->empty();
  if (const auto* object = value.get_ptr<const JsonValue::object_t*>()) return !object->empty();
  return false;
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

namespace {

// Frees a block the JSON library made for a value (a container, string or
// binary), as the library frees it.
template <typename T>
void free_json_block(T* block) noexcept {
  std::allocator<T> alloc;
  std::allocator_traits<std::allocator<T>>::destroy(alloc, block);
  std::allocator_traits<std::allocator<T>>::deallocate(alloc, block, 1);
}

}  // namespace

}  // namespace holvek

// Replaces the library's freeing of a value of type `t` (json_value.h): a
// container's elements are each taken apart by release_json and removed
// from the back, then the container, string or binary block is freed as the
// library frees it. A container left unmade by a refused allocation (null)
// is passed over. Allocates nothing.
template <>
void nlohmann::json::json_value::destroy(nlohmann::json::value_t t) {
  switch (t) {
    case value_t::object: {
      if (object == nullptr) return;
      while (!object->empty()) {
        auto last = std::prev(object->end());
        holvek::release_json(last->second);
        object->erase(last);
      }
      holvek::free_json_block(object);
      return;
    }
    case value_t::array: {
      if (array == nullptr) return;
      while (!array->empty()) {
        holvek::release_json(array->back());
        array->pop_back();
      }
      holvek::free_json_block(array);
      return;
    }
    case value_t::string: {
      if (string == nullptr) return;
      holvek::free_json_block(string);
      return;
    }
    case value_t::binary: {
      if (binary == nullptr) return;
      holvek::free_json_block(binary);
      return;
    }
    default:
      return;
  }
}
