// json_members.h: reads a few named top-level members of a JSON object text.
//
// Passes that run over every row of a table often look at two or three
// string members of a stored object and leave the rest alone. Reading them
// straight from the text, without a JsonValue tree, keeps such a pass free of
// per-row allocations that outlive the row. The text is validated like
// parse_json: the verdict on a text (does not parse, is not an object, is an
// empty object, holds these members) is the one a parsed tree would give,
// and a repeated key keeps the later value, as in a tree.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/json_reader.h"

namespace holvek {

// One asked-for member: absent, a string (its decoded text), or any other
// value.
struct JsonMember {
  enum class Kind : uint8_t { Absent, String, Other };
  Kind kind = Kind::Absent;
  std::string text;

  bool is_string(std::string_view wanted) const { return kind == Kind::String && text == wanted; }
};

// What read_json_members found in a text.
enum class JsonMembersShape : uint8_t {
  NotObject,    // a JSON value other than an object
  EmptyObject,  // "{}"
  Object,       // an object of at least one member
};

// Reads `text` as one JSON value and sets `found[i]` to the member named
// `keys[i]` (the spans are of equal length; `found` is reset first, and a
// member's text buffer is reused). A text that is no JSON value, or has
// trailing text, gives the reader's error.
JsonResult<JsonMembersShape> read_json_members(std::string_view text, std::span<const std::string_view> keys,
                                               std::span<JsonMember> found);

}  // namespace holvek
