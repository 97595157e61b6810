// runtime_bridge.h: the CROSS_ARTIFACT edge that goes next to the CALLS edge
// of a call to a known file, library, native-module or process interface
// (open a file, load a shared library, run a program).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parser/records.h"

namespace holvek::parser {

// What the extractor read as the call's argument.
struct BridgeArgument {
  // The content of a plain string literal; absent when the argument is not
  // a string literal or the literal holds interpolation (an f-string, a
  // template, "#{...}", "$x").
  std::optional<std::string> literal;
};

// The bridge edge from `source` for a call of `callee` on `line`. A
// non-empty literal gives target = the literal, confidence 0.8 "HIGH"; an
// empty literal, an interpolated one or any other argument gives the
// dynamic target "<dynamic:callee@path:line>", confidence 0.2 "LOW".
ParsedEdge runtime_bridge_edge(std::string_view source, std::string_view callee, const BridgeArgument& argument,
                               const SharedPath& file_path, int64_t line, std::string_view relationship_role,
                               std::string_view bridge_kind, std::string_view source_language);

// "<dynamic:callee@path:line>".
std::string dynamic_bridge_target(std::string_view callee, std::string_view file_path, int64_t line);

}  // namespace holvek::parser
