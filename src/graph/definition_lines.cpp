// definition_lines.cpp: the lines of a name's other definitions in a node's
// `extra` (see definition_lines.h).
#include "graph/definition_lines.h"

#include "core/json_reader.h"
#include "core/json_writer.h"

namespace holvek {

// Keeps the line spans stored under kDefinitionLinesKey in a node's extra JSON: one function tests
// a range of lines against the listed spans, the other rebuilds the extra text around a new list.
// Both ends of a span count, so [3, 7] is touched by 7..9 but not by 8..9.
bool touches_definition_lines(const JsonValue& extra, int64_t first, int64_t last) {
  if (!extra.is_object()) return false;
  auto it = extra.find(kDefinitionLinesKey);
  if (it == extra.end() || !it->is_array()) return false;
  for (const JsonValue& span : *it) {
    if (!span.is_array() || span.size() != 2 || !span[0].is_number_integer() || !span[1].is_number_integer())
      continue;
    if (span[0].get<int64_t>() <= last && span[1].get<int64_t>() >= first) return true;
  }
  return false;
}

std::optional<std::string> with_definition_lines(std::string_view extra_text,
                                                 std::span<const std::pair<int64_t, int64_t>> spans) {
  JsonValue extra = JsonValue::object();
  if (!extra_text.empty()) {
    auto parsed = parse_json(extra_text);
    if (!parsed) return std::nullopt;
    if (parsed->is_object()) {
      extra = std::move(*parsed);
    } else if (!parsed->is_null()) {
      return std::nullopt;
    }
  }
  JsonValue list = JsonValue::array();
  for (const auto& [first, last] : spans) list.push_back(JsonValue::array({first, last}));
  // Assignment replaces a list already present, so repeated calls don't pile up spans, and the
  // object's other members stay.
  extra[kDefinitionLinesKey] = std::move(list);
  return write_json(extra);
}

}  // namespace holvek
