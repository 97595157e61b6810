// json_writer.cpp: compact JSON text, shortest round-trip floats, and the
// non-recursive writer of JsonValue trees.
#include "core/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/utf8.h"

namespace holvek {

namespace {

const char kHex[] = "0123456789abcdef";

void append_escaped_control(std::string& out, unsigned char c) {
  switch (c) {
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
  }
}

template <class Int>
void append_integer(std::string& out, Int value) {
  // The longest 64-bit integers, such as -9223372036854775808, take 20 characters, so 24 bytes
  // leave to_chars room for every type passed here and its result needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

}  // namespace

// Appends `text` as a quoted string. Plain ASCII is copied in runs; only quotes, backslashes,
// control bytes and bytes from 0x80 up stop a run. Slashes and 0x7F pass unchanged.
void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // Copy the longest run that needs no attention in one go.
    size_t run = i;
    while (run < n) {
      unsigned char c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x20) {
      append_escaped_control(out, c);
      ++i;
    } else {
      size_t start = i;
      char32_t cp = utf8_next(text, i);
      if (cp == 0xFFFD) {
        utf8_append(out, cp);
      } else {
        out.append(text.data() + start, i - start);
      }
    }
  }
  out.push_back('"');
}

void append_json_double(std::string& out, double value) {
  // JSON has no spelling for NaN or the infinities.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Zero lies below the fixed-notation range tested further down and would come out as 0e0, so it
  // is handled apart, with its sign kept.
  if (value == 0.0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // The shortest digits and their exponent, from the scientific form
  // "d.ddde[+-]xx".
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars accepts a leading minus but not a plus, and to_chars writes exponents such as e+03.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  std::string digits;
  digits.reserve(mantissa.size());
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);

  if (negative) out.push_back('-');
  double magnitude = std::fabs(value);
  // Fixed notation covers 1e-5 up to but not including 1e16; outside it 1e16 is written as 1e16
  // and 1.5e-7 as 1.5e-7.
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    if (exponent >= 0) {
      size_t int_len = static_cast<size_t>(exponent) + 1;
      // 1500 has digits 15 and exponent 3, so int_len is 4 and two zeros are added: 1500.0. The .0
      // keeps a whole number readable as a float. 123.45 has int_len 3 and is split after 123.
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out.push_back('.');
        out.append(digits, int_len, std::string::npos);
      }
    } else {
      out += "0.";
      // 0.00015 has digits 15 and exponent -4, so three zeros follow the point.
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1, std::string::npos);
  }
  out.push_back('e');
  append_integer(out, exponent);
}

void append_json(std::string& out, const JsonValue& value) {
  JsonWriter w(out);
  w.value(value);
}

std::string write_json(const JsonValue& value) {
  std::string out;
  append_json(out, value);
  return out;
}

// Every value and key passes through here first. Each open container has one flag in has_element_,
// set once something is written in it. In {"a":1,"b":2} the key b writes the comma, while the
// value 2 finds after_key_ set and writes none. At top level no separator is written.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_element_.empty()) {
    if (has_element_.back()) out_.push_back(',');
    has_element_.back() = true;
  }
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_element_.push_back(false);
}

// Must match an open begin_array, since the flag popped is the one it pushed. The parent's flag
// was already set when the array began.
void JsonWriter::end_array() {
  out_.push_back(']');
  has_element_.pop_back();
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_element_.push_back(false);
}

void JsonWriter::end_object() {
  out_.push_back('}');
  has_element_.pop_back();
}

// The next call must write this member's value, as after_key_ stays set until then.
void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::int64(int64_t value) {
  before_value();
  append_integer(out_, value);
}

void JsonWriter::uint64(uint64_t value) {
  before_value();
  append_integer(out_, value);
}

void JsonWriter::float64(double value) {
  before_value();
  append_json_double(out_, value);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

// The text is appended unchecked, so the caller must pass exactly one complete JSON value.
void JsonWriter::raw(std::string_view json) {
  before_value();
  out_.append(json);
}

// Walks the tree with an explicit stack of open containers, so deeply
// nested values cannot exhaust the call stack.
void JsonWriter::value(const JsonValue& root) {
  // The writer's own stack, empty between calls: a writer that writes many
  // values allocates it once.
  std::vector<ValueFrame>& stack = value_stack_;
  const JsonValue* current = &root;
  for (;;) {
    if (current != nullptr) {
      const JsonValue& v = *current;
      current = nullptr;
      switch (v.type()) {
        case JsonValue::value_t::null:
        case JsonValue::value_t::discarded:
          null();
          break;
        case JsonValue::value_t::boolean:
          boolean(v.get<bool>());
          break;
        case JsonValue::value_t::number_integer:
          int64(v.get<int64_t>());
          break;
        case JsonValue::value_t::number_unsigned:
          uint64(v.get<uint64_t>());
          break;
        case JsonValue::value_t::number_float:
          float64(v.get<double>());
          break;
        case JsonValue::value_t::string:
          string(v.get_ref<const std::string&>());
          break;
        case JsonValue::value_t::binary:
          null();
          break;
        case JsonValue::value_t::array:
          begin_array();
          stack.push_back({&v, v.begin()});
          break;
        case JsonValue::value_t::object:
          begin_object();
          stack.push_back({&v, v.begin()});
          break;
      }
    }
    // A scalar root opens no container, so the walk ends here.
    if (stack.empty()) return;
    ValueFrame& top = stack.back();
    if (top.next == top.container->end()) {
      if (top.container->is_array()) {
        end_array();
      } else {
        end_object();
      }
      stack.pop_back();
      if (stack.empty()) return;
      continue;
    }
    if (top.container->is_object()) key(top.next.key());
    current = &*top.next;
    // Advance before the child is handled: if it is a container, its push may reallocate the stack
    // and leave `top` dangling. `current` points into the tree, so it stays valid.
    ++top.next;
  }
}

}  // namespace holvek
