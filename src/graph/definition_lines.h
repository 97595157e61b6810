// definition_lines.h: the lines of the other definitions of a node's name.
//
// Definitions that share a qualified name (overloads, a Python property's
// getter and setter, a function defined twice) are one node, which holds
// the lines of the last of them. The batch writers keep the lines of the
// others in that node's `extra` under kDefinitionLinesKey, a list of
// [first, last] pairs in source order, written only when a name is
// defined more than once, so that a change inside any of the definitions
// maps to the node as a change inside the last one does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/json_value.h"

namespace holvek {

inline constexpr const char* kDefinitionLinesKey = "definition_lines";

// Whether a line of first..last (inclusive) lies in one of the spans
// `extra` lists; false when it lists none.
bool touches_definition_lines(const JsonValue& extra, int64_t first, int64_t last);

// The extra text `extra_text` with `spans` listed under kDefinitionLinesKey;
// nullopt when the text is no JSON object (nor empty), which is then kept.
std::optional<std::string> with_definition_lines(std::string_view extra_text,
                                                 std::span<const std::pair<int64_t, int64_t>> spans);

}  // namespace holvek
