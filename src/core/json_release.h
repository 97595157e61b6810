// json_release.h: taking a JSON tree apart without allocating.
//
// The module's JSON values are freed through release_json (json_value.h
// replaces the JSON library's freeing function, which allocated a stack as
// large as a container and so could end the process when the allocation
// was refused inside a destructor).
#pragma once

#include "core/json_value.h"

namespace holvek {

// Frees everything `value` holds; it is left a leaf or an empty container,
// whose destruction allocates nothing. Linear in the tree's size for trees
// up to the JSON reader's depth limit (kJsonMaxDepth), and still correct
// for deeper ones.
void release_json(JsonValue& value) noexcept;

}  // namespace holvek
