// json_release.h: taking a JSON tree apart without allocating.
//
// The module's JSON values are freed through release_json (json_value.h
// replaces the JSON library's freeing function, which allocated a stack as
// large as a container and so could end the process when the allocation
// was refused inside a destructor).
#pragma once

#include <cstddef>

#include "core/json_value.h"

namespace holvek {

// Frees everything `value` holds; it is left a leaf or an empty container,
// whose destruction allocates nothing. Uses no recursion and no stack of
// its own, and takes time linear in the tree's size at any depth. Returns
// the steps it took (each moves or drops one value), so that a test can
// hold the cost to the tree's size without a clock.
size_t release_json(JsonValue& value) noexcept;

}  // namespace holvek
