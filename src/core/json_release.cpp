// json_release.cpp: freeing a JSON tree from its deepest last element (see
// json_release.h), and the JSON library's freeing function that does so for
// every value of the module (see json_value.h).
#include "core/json_release.h"

#include <cstddef>
#include <iterator>
#include <memory>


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

size_t release_json(JsonValue& value) noexcept {
  // The tree is taken apart in place, as a linked list is freed: the
  // container being emptied is `work`, and the containers above it wait in
  // `chain`, each holding the one above it in its own last slot, where the
  // child now being emptied was. Descending into a child moves it out of
  // that slot and puts the chain there; once the child is gone its parent
  // comes back off the chain and drops the slot. Every step moves a value
  // or drops an element, and each container is entered once for each of
  // its elements that is itself a container, so the work is linear in the
  // tree's size at any depth, on no stack but the tree's own slots. A
  // move only exchanges the values' type and pointer: nothing allocates.
  size_t steps = 0;
  if (!has_elements(value)) return steps;
  JsonValue work;
  JsonValue chain;
  work.swap(value);
  for (;;) {
    ++steps;
    if (has_elements(work)) {
      JsonValue& slot = last_element(work);
      // A leaf or an empty (or unmade) container frees without recursing.
      if (!has_elements(slot)) {
        drop_last_element(work);
        continue;
      }
      JsonValue child;
      child.swap(slot);
      slot.swap(chain);
      chain.swap(work);
      work.swap(child);
      continue;
    }
    // `work` is empty: freed here, then its parent takes the chain back
    // out of its last slot and drops the slot.
    { JsonValue done; done.swap(work); }
    if (chain.is_null()) return steps;
    work.swap(chain);
    chain.swap(last_element(work));
    drop_last_element(work);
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
