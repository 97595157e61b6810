// json_release.h: taking a JSON tree apart without allocating.
//
// The JSON library's destructor moves a container's elements onto a heap
// stack before it frees them, so destroying a large tree allocates, and an
// allocation refused there (under a limit on the address space) ends the
// process: a destructor may not throw. Trees read from a file (a
// configuration, a Terraform JSON file) and trees a reader is building when
// an exception unwinds are taken apart with release_json instead, which
// frees the deepest last element again and again and allocates nothing.
#pragma once

#include "core/json_value.h"

namespace holvek {

// Frees everything `value` holds; it is left a leaf or an empty container,
// whose destruction allocates nothing. Linear in the tree's size for trees
// up to the JSON reader's depth limit (kJsonMaxDepth), and still correct
// for deeper ones.
void release_json(JsonValue& value) noexcept;

// A JSON tree whose destruction never allocates: for trees kept beyond the
// function that read them.
class JsonTree : public JsonValue {
 public:
  JsonTree() = default;
  JsonTree(JsonValue&& value) noexcept : JsonValue(std::move(value)) {}
  JsonTree(JsonTree&&) noexcept = default;
  JsonTree& operator=(JsonTree&&) = delete;
  JsonTree(const JsonTree&) = delete;
  JsonTree& operator=(const JsonTree&) = delete;
  ~JsonTree() { release_json(*this); }
};

// Releases `value` (release_json) when the scope ends, normally or by an
// exception: declared after the value, it runs before the value's own
// destructor.
class JsonReleaseGuard {
 public:
  explicit JsonReleaseGuard(JsonValue& value) : value_(value) {}
  ~JsonReleaseGuard() { release_json(value_); }
  JsonReleaseGuard(const JsonReleaseGuard&) = delete;
  JsonReleaseGuard& operator=(const JsonReleaseGuard&) = delete;

 private:
  JsonValue& value_;
};

}  // namespace holvek
