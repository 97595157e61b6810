// json_writer.h: the module's one compact JSON writer.
//
// Every JSON text the module produces goes through here: compact output (no
// blanks), strings with only `"`, `\` and control characters escaped (every
// other character is written as raw UTF-8; invalid UTF-8 is written as
// U+FFFD), and floats as the shortest text that reads back to the same
// double. Records are written field by field with JsonWriter, so they keep
// their field order; JsonValue objects keep their sorted keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"

namespace holvek {

// Appends `text` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

// Appends a finite double: decimal notation when 1e-5 <= |x| < 1e16 (an
// integral value gets ".0": 1.0, 0.8, 0.0001), otherwise mantissa, "e" and
// exponent without "+" or padding (1e16, 1.8446744073709552e19, 1e-7).
// NaN and the infinities, which JSON cannot hold, are written as null.
void append_json_double(std::string& out, double value);

// Appends the compact text of `value` (objects in their sorted key order).
void append_json(std::string& out, const JsonValue& value);
std::string write_json(const JsonValue& value);

// Streaming writer appending to a caller's string. Commas are placed by the
// writer; a value inside an object must follow key().
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_array();
  void end_array();
  void begin_object();
  void end_object();
  void key(std::string_view name);

  void string(std::string_view text);
  void int64(int64_t value);
  void uint64(uint64_t value);
  void float64(double value);
  void boolean(bool value);
  void null();
  // Writes `json` (already valid JSON text) as one value, unchanged.
  void raw(std::string_view json);
  void value(const JsonValue& value);

  std::string& out() { return out_; }

 private:
  void before_value();

  // A container value() is inside and its next element.
  struct ValueFrame {
    const JsonValue* container;
    JsonValue::const_iterator next;
  };

  std::string& out_;
  // One entry per open container: true once it holds an element.
  std::vector<bool> has_element_;
  std::vector<ValueFrame> value_stack_;
  bool after_key_ = false;
};

}  // namespace holvek
