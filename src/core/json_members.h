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
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json_reader.h"

namespace holvek {

// One asked-for member: absent, a string (`text` holds its decoded text),
// or any other value (`text` holds its JSON source text).
struct JsonMember {
  enum class Kind : uint8_t { Absent, String, Other };
  Kind kind = Kind::Absent;
  std::string text;

  bool is_string(std::string_view wanted) const { return kind == Kind::String && text == wanted; }
  // The decoded string, or empty for a member that is absent or no string.
  std::string_view string_or_empty() const { return kind == Kind::String ? std::string_view(text) : std::string_view(); }
  // The value when it is a JSON integer (no fraction, no exponent), as a
  // tree reads it: within 64 bits signed, or unsigned and wrapped; nullopt
  // for any other value and for an integer beyond 64 bits (a tree holds
  // that one as a float).
  std::optional<int64_t> integer() const;
  // Any JSON number as a double (integers converted; a magnitude below the
  // smallest double reads as zero); nullopt for another value.
  std::optional<double> number() const;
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
