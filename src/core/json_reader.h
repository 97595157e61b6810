// json_reader.h: the module's strict, streaming JSON reader.
//
// The reader walks one JSON text front to back and hands out typed values on
// request (a string, a 64-bit integer, a boolean, the exact source text of a
// value, a JsonValue tree), so records are read straight from the text
// without an intermediate tree. Every failure is a JsonError whose text is a
// message followed by " at line L column C": the 1-based line and column (in
// bytes) of the offending character, or of the end of the text.
//
// Messages: "EOF while parsing a value", "EOF while parsing a list",
// "EOF while parsing an object", "EOF while parsing a string",
// "trailing characters", "trailing comma", "expected `,` or `]`",
// "expected `,` or `}`", "expected `:`", "expected value", "expected ident",
// "key must be a string", "invalid number", "number out of range",
// "invalid escape", "invalid unicode code point",
// "control character (\u0000-\u001F) found while parsing a string",
// "invalid type: <found>, expected <what>",
// "invalid value: integer `N`, expected i64", "invalid length N, expected
// <what>", "missing field `x`", "duplicate field `x`",
// "recursion limit exceeded" (containers nested 128 deep).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.h"

namespace holvek {

struct JsonError {
  std::string message;
  size_t line = 0;
  size_t column = 0;

  // message + " at line L column C".
  std::string text() const;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

inline constexpr int kJsonMaxDepth = 128;

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // --- arrays ---------------------------------------------------------
  // Opens an array; any other value is a type error expecting `expected`.
  JsonResult<void> begin_array(const char* expected);
  // True when another element follows (its separating comma consumed),
  // false once the closing "]" has been consumed.
  JsonResult<bool> next_element();
  // For fixed-size tuples: requires element number `index` (0-based) to
  // follow, else "invalid length <index>, expected <expected>".
  JsonResult<void> tuple_element(size_t index, const char* expected);
  // Closes a tuple after its last element: "]" or a trailing-comma /
  // trailing-characters error.
  JsonResult<void> end_tuple();
  // "invalid length <index>, expected <expected>" at the last byte read
  // (the closing bracket of an array that ended too early).
  JsonError invalid_length(size_t index, const char* expected) const;

  // --- objects --------------------------------------------------------
  JsonResult<void> begin_object(const char* expected);
  // The next key (its ":" consumed), or nullopt once "}" has been consumed.
  JsonResult<std::optional<std::string>> next_key();
  // A "missing field `name`" error at the current position (just after
  // the object's "}").
  JsonError missing_field(std::string_view name) const;
  // A "duplicate field `name`" error at the last key read.
  JsonError duplicate_field(std::string_view name) const;

  // --- scalars (`expected` names the wanted type in a type error) -------
  JsonResult<std::string> read_string(const char* expected = "a string");
  // null reads as nullopt.
  JsonResult<std::optional<std::string>> read_opt_string(const char* expected = "a string");
  JsonResult<int64_t> read_i64();
  // Any JSON number as a double (integers converted).
  JsonResult<double> read_f64();
  JsonResult<bool> read_bool();
  // True when the next value is null (nothing consumed).
  JsonResult<bool> peek_null();
  // The next non-blank byte (nothing consumed), or nullopt at the end.
  std::optional<char> peek_byte() { return peek(); }

  // --- whole values ---------------------------------------------------
  // Validates one value and returns its exact source text.
  JsonResult<std::string_view> read_raw();
  // Reads one value into a tree (objects: a repeated key keeps the later
  // value).
  JsonResult<JsonValue> read_value();
  // Skips one value.
  JsonResult<void> skip_value();

  // Only whitespace may remain.
  JsonResult<void> finish();

  // An error at the start of the value about to be read.
  JsonError error_here(std::string message) const;
  // The byte offset of the opening quote of the last key read.
  size_t last_key_offset() const { return last_key_pos_; }

 private:
  JsonError error_at(size_t offset, std::string message) const;
  JsonError eof_error(const char* message) const;
  // Skips whitespace; the next byte, or nullopt at the end.
  std::optional<char> peek();
  JsonResult<void> enter_container();
  // Reads the string starting at pos_ (the opening quote).
  JsonResult<std::string> parse_string();
  // Walks one value; fills `out` when not null.
  JsonResult<void> parse_value(JsonValue* out);
  struct Number {
    enum Kind { Unsigned, Signed, Float } kind;
    uint64_t u = 0;
    int64_t i = 0;
    double f = 0;
  };
  JsonResult<Number> parse_number();
  JsonResult<void> parse_ident(std::string_view word);
  // "invalid type: <what the next value is>, expected <expected>".
  JsonError invalid_type(const char* expected);

  std::string_view text_;
  size_t pos_ = 0;
  size_t last_key_pos_ = 0;
  int depth_ = 0;
};

// Reads a whole text as one JSON value; trailing text is an error.
JsonResult<JsonValue> parse_json(std::string_view text);

}  // namespace holvek
