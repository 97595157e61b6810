// json_reader.cpp: the strict streaming JSON reader. Nested values are
// walked with an explicit stack, never by recursion.
#include "core/json_reader.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "core/json_writer.h"
#include "core/utf8.h"

namespace holvek {

namespace {

// Just the four whitespace characters JSON allows; std::isspace would also pass vertical tab and
// form feed.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15 for a hex digit in either case, or -1, which parse_string turns into an "invalid
// escape" error.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string JsonError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

JsonError JsonReader::error_at(size_t offset, std::string message) const {
  // The character at `offset` is the offending one; at the end of the text
  // the column is that of the last character.
  size_t line = 1;
  size_t line_start = 0;
  size_t limit = std::min(offset, text_.size());
  for (size_t i = 0; i < limit; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // At the end of the text, limit is already one past the last character, so nothing is added:
  // "[1" gives 2 - 0 + 0 = 2, the column of the 1. A text that ends in a newline gives column 0 of
  // the line after it.
  size_t column = limit - line_start + (offset < text_.size() ? 1 : 0);
  return JsonError{std::move(message), line, column};
}

JsonError JsonReader::eof_error(const char* message) const { return error_at(text_.size(), message); }

JsonError JsonReader::error_here(std::string message) const { return error_at(pos_, std::move(message)); }

// Moves pos_ past whitespace but does not consume the character it returns. Callers rely on this:
// after a peek, error_here and a saved pos_ point at the character itself, not at the blanks
// before it. nullopt means that only whitespace was left.
std::optional<char> JsonReader::peek() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  if (pos_ >= text_.size()) return std::nullopt;
  return text_[pos_];
}

// Expects pos_ at the opening bracket. The depth is tested before anything changes, so the error
// points at the bracket that goes too deep. Whichever of next_element, next_key or end_tuple
// consumes the closing bracket takes the level off depth_ again.
JsonResult<void> JsonReader::enter_container() {
  if (depth_ + 1 >= kJsonMaxDepth) return std::unexpected(error_here("recursion limit exceeded"));
  ++depth_;
  ++pos_;
  return {};
}

// Describes the value found by parsing it, so a malformed scalar gives its own error instead of a
// type mismatch: "tru" reports the end of the text. Arrays and objects are named from their
// opening bracket alone, with their contents unread.
JsonError JsonReader::invalid_type(const char* expected) {
  std::string found;
  auto c = peek();
  size_t start = pos_;
  if (!c) return eof_error("EOF while parsing a value");
  switch (*c) {
    case 'n':
      if (auto r = parse_ident("null"); !r) return r.error();
      found = "null";
      break;
    case 't':
      if (auto r = parse_ident("true"); !r) return r.error();
      found = "boolean `true`";
      break;
    case 'f':
      if (auto r = parse_ident("false"); !r) return r.error();
      found = "boolean `false`";
      break;
    case '"': {
      auto s = parse_string();
      if (!s) return s.error();
      found = "string ";
      append_json_string(found, *s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (*c == '-' || is_digit(*c)) {
        auto n = parse_number();
        if (!n) return n.error();
        if (n->kind == Number::Float) {
          found = "floating point `";
          append_json_double(found, n->f);
        } else if (n->kind == Number::Signed) {
          found = "integer `" + std::to_string(n->i);
        } else {
          found = "integer `" + std::to_string(n->u);
        }
        found += "`";
      } else {
        // A character that can start no JSON value is a syntax error, not a mismatch of types.
        return error_here("expected value");
      }
  }
  // Parsing a scalar has moved pos_ past it, so the error uses the saved start.
  return error_at(start, "invalid type: " + found + ", expected " + expected);
}

// --- arrays -------------------------------------------------------------

JsonResult<void> JsonReader::begin_array(const char* expected) {
  auto c = peek();
  if (!c) return std::unexpected(eof_error("EOF while parsing a value"));
  if (*c != '[') return std::unexpected(invalid_type(expected));
  return enter_container();
}

// On true, any comma is consumed and pos_ is at the element; on false, the "]" is consumed and the
// level closed. The caller must read exactly one whole value after each true, because the next
// call judges by the byte that value ended with.
JsonResult<bool> JsonReader::next_element() {
  // The byte before the whitespace tells whether this is the first element.
  size_t back = pos_;
  while (back > 0 && is_ws(text_[back - 1])) --back;
  // No complete value ends in "[" (a string ends in its quote), so this byte shows that nothing
  // has been read since the array opened, without a flag for each level.
  bool first = back > 0 && text_[back - 1] == '[';
  auto c = peek();
  if (!c) return std::unexpected(eof_error("EOF while parsing a list"));
  if (*c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  // For "[,1]" this returns true with the comma still ahead, and the read of the element then
  // refuses it with "expected value".
  if (first) return true;
  if (*c != ',') return std::unexpected(error_here("expected `,` or `]`"));
  ++pos_;
  auto d = peek();
  if (!d) return std::unexpected(eof_error("EOF while parsing a value"));
  if (*d == ']') return std::unexpected(error_here("trailing comma"));
  return true;
}

// The index counts from 0, so it is also the number of elements already read, which is the length
// the message gives. Asking "[1]" for element 1 reports "invalid length 1" at the "]".
JsonResult<void> JsonReader::tuple_element(size_t index, const char* expected) {
  auto more = next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) {
    // Report at the closing bracket.
    size_t close = pos_ - 1;
    return std::unexpected(error_at(close, "invalid length " + std::to_string(index) + ", expected " + expected));
  }
  return {};
}

// Accepts only the closing bracket, once the caller has read all the elements it wants. A surplus
// element is reported where it begins, after its comma: "[1,2,3]" read as a pair fails at the 3.
JsonResult<void> JsonReader::end_tuple() {
  auto c = peek();
  if (!c) return std::unexpected(eof_error("EOF while parsing a list"));
  if (*c == ']') {
    ++pos_;
    --depth_;
    return {};
  }
  if (*c == ',') {
    ++pos_;
    auto d = peek();
    if (d && *d == ']') return std::unexpected(error_here("trailing comma"));
    if (!d) return std::unexpected(eof_error("EOF while parsing a value"));
  }
  return std::unexpected(error_here("trailing characters"));
}

// The position is that of the last byte consumed, such as a closing bracket just read. The test
// for 0 keeps the unsigned subtraction from wrapping.
JsonError JsonReader::invalid_length(size_t index, const char* expected) const {
  return error_at(pos_ > 0 ? pos_ - 1 : 0, "invalid length " + std::to_string(index) + ", expected " + expected);
}

// --- objects ------------------------------------------------------------

JsonResult<void> JsonReader::begin_object(const char* expected) {
  auto c = peek();
  if (!c) return std::unexpected(eof_error("EOF while parsing a value"));
  if (*c != '{') return std::unexpected(invalid_type(expected));
  return enter_container();
}

// The counterpart of next_element for objects. A key comes back with pos_ just past its colon, and
// an empty optional means that the "}" was consumed and the level closed. The caller must read the
// value before asking for the next key.
JsonResult<std::optional<std::string>> JsonReader::next_key() {
  size_t back = pos_;
  while (back > 0 && is_ws(text_[back - 1])) --back;
  bool first = back > 0 && text_[back - 1] == '{';
  auto c = peek();
  if (!c) return std::unexpected(eof_error("EOF while parsing an object"));
  if (*c == '}') {
    ++pos_;
    --depth_;
    return std::optional<std::string>();
  }
  if (!first) {
    if (*c != ',') return std::unexpected(error_here("expected `,` or `}`"));
    ++pos_;
    c = peek();
    if (!c) return std::unexpected(eof_error("EOF while parsing a value"));
    if (*c == '}') return std::unexpected(error_here("trailing comma"));
  }
  if (*c != '"') return std::unexpected(error_here("key must be a string"));
  // Kept for duplicate_field. Keys of a nested object overwrite it, so a repeated key has to be
  // reported before its value is read.
  last_key_pos_ = pos_;
  auto key = parse_string();
  if (!key) return std::unexpected(key.error());
  auto colon = peek();
  if (!colon) return std::unexpected(eof_error("EOF while parsing an object"));
  if (*colon != ':') return std::unexpected(error_here("expected `:`"));
  ++pos_;
  return std::optional<std::string>(std::move(*key));
}

// Once next_key has returned no key, the last byte consumed is the object's "}", and the error
// points there.
JsonError JsonReader::missing_field(std::string_view name) const {
  return error_at(pos_ > 0 ? pos_ - 1 : 0, "missing field `" + std::string(name) + "`");
}

JsonError JsonReader::duplicate_field(std::string_view name) const {
  return error_at(last_key_pos_, "duplicate field `" + std::string(name) + "`");
}

// --- scalars ------------------------------------------------------------

JsonResult<void> JsonReader::parse_ident(std::string_view word) {
  // pos_ is at the first letter, which the caller has matched.
  for (size_t i = 0; i < word.size(); ++i) {
    // A text that ends inside the word is an end-of-text error, while a wrong letter is reported
    // at its own place: "nul" gives the first, "nulx" an error at the x.
    if (pos_ + i >= text_.size()) {
      pos_ = text_.size();
      return std::unexpected(eof_error("EOF while parsing a value"));
    }
    if (text_[pos_ + i] != word[i]) return std::unexpected(error_at(pos_ + i, "expected ident"));
  }
  // What follows the word is not looked at: in "nullx" the x is left for the next step to meet.
  pos_ += word.size();
  return {};
}

// Expects pos_ at the opening quote and leaves it past the closing one. Runs of plain ASCII are
// appended in one piece; the scan stops only at a byte that needs a decision: a quote, a
// backslash, a control character or the start of a non-ASCII character.
JsonResult<std::string> JsonReader::parse_string() {
  ++pos_;  // opening quote
  std::string out;
  for (;;) {
    size_t run = pos_;
    while (run < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[run]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    out.append(text_.data() + pos_, run - pos_);
    pos_ = run;
    if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a string"));
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c < 0x20)
      return std::unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    if (c >= 0x80) {
      size_t start = pos_;
      char32_t cp = utf8_next(text_, pos_);
      // U+FFFD is encoded afresh instead of copied, so whatever source bytes utf8_next reads as
      // U+FFFD do not pass into the result as they stood.
      if (cp == 0xFFFD)
        utf8_append(out, cp);
      else
        out.append(text_.data() + start, pos_ - start);
      continue;
    }
    // Escape.
    size_t esc = pos_;
    ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a string"));
    // This steps past the escape letter, so read_hex4 starts at the first digit. Errors about the
    // whole escape use esc, the backslash, and an unknown letter is reported at esc + 1.
    char e = text_[pos_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        // Reads exactly four digits, leaving pos_ after them; a bad digit is reported at its own
        // position. It is called a second time for the other half of a surrogate pair.
        auto read_hex4 = [&]() -> JsonResult<uint32_t> {
          uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a string"));
            int h = hex_value(text_[pos_]);
            if (h < 0) return std::unexpected(error_here("invalid escape"));
            v = v * 16 + static_cast<uint32_t>(h);
            ++pos_;
          }
          return v;
        };
        auto hi = read_hex4();
        if (!hi) return std::unexpected(hi.error());
        uint32_t cp = *hi;
        // A surrogate escape that is not half of a pair names no character:
        // stored as written, it would make every later reader of the text
        // fail, so it is refused like any other invalid JSON.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error_at(esc, "lone trailing surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 < text_.size() && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
            size_t save = pos_;
            pos_ += 2;
            auto lo = read_hex4();
            if (!lo) return std::unexpected(lo.error());
            if (*lo >= 0xDC00 && *lo <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
              utf8_append(out, cp);
              break;
            }
            pos_ = save;
          }
          return std::unexpected(error_at(esc, "lone leading surrogate in hex escape"));
        }
        utf8_append(out, cp);
        break;
      }
      default:
        return std::unexpected(error_at(esc + 1, "invalid escape"));
    }
  }
}

// First walks the text by JSON's grammar, then converts the span it covered. The walk is needed
// because std::from_chars alone would take forms that JSON forbids, such as "01" and "1.".
// Negative integers come out as Signed, other integers as Unsigned, and anything with a fraction
// or an exponent as Float. The caller has checked that pos_ is at a minus or a digit.
JsonResult<JsonReader::Number> JsonReader::parse_number() {
  size_t start = pos_;
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  auto at_end = [&] { return pos_ >= text_.size(); };
  if (at_end()) return std::unexpected(eof_error("EOF while parsing a value"));
  if (!is_digit(text_[pos_])) return std::unexpected(error_here("invalid number"));
  if (text_[pos_] == '0') {
    ++pos_;
    // A leading zero has to stand alone: "0" and "0.5" pass, "01" fails at the 1.
    if (!at_end() && is_digit(text_[pos_])) return std::unexpected(error_here("invalid number"));
  } else {
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  }
  bool is_float = false;
  if (!at_end() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (at_end()) return std::unexpected(eof_error("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) return std::unexpected(error_here("invalid number"));
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (at_end()) return std::unexpected(eof_error("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) return std::unexpected(error_here("invalid number"));
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  Number n{};
  if (!is_float) {
    // "-0" is therefore the Signed integer 0. The least value kept as an integer is
    // -9223372036854775808; one below it falls through to the float conversion.
    if (negative) {
      auto r = std::from_chars(first, last, n.i);
      if (r.ec == std::errc()) {
        n.kind = Number::Signed;
        return n;
      }
    } else {
      auto r = std::from_chars(first, last, n.u);
      if (r.ec == std::errc()) {
        n.kind = Number::Unsigned;
        return n;
      }
    }
    // Integers beyond 64 bits read as floats.
  }
  // 18446744073709551615 is still returned as Unsigned above, while 18446744073709551616 arrives
  // here and becomes a double, with the loss of digits that brings.
  n.kind = Number::Float;
  auto r = std::from_chars(first, last, n.f);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is out of range.
    if (std::fabs(n.f) > 1.0 || n.f == 0.0) {
      bool big = false;
      // from_chars leaves n.f unspecified on range errors in some
      // libraries: decide by the exponent's sign instead.
      std::string_view t(first, static_cast<size_t>(last - first));
      size_t e = t.find_first_of("eE");
      // The walk above made sure that a sign or a digit follows the exponent letter, so t[e + 1]
      // exists. 1e400 has no minus there and is refused; 1e-400 has one and reads as zero.
      if (e == std::string_view::npos || t[e + 1] != '-') big = true;
      if (big) return std::unexpected(error_at(start, "number out of range"));
      n.f = negative ? -0.0 : 0.0;
    }
  } else if (r.ec != std::errc() || !std::isfinite(n.f)) {
    return std::unexpected(error_at(start, "number out of range"));
  }
  return n;
}

JsonResult<std::string> JsonReader::read_string(const char* expected) {
  auto c = peek();
  if (!c) return std::unexpected(eof_error("EOF while parsing a value"));
  if (*c != '"') return std::unexpected(invalid_type(expected));
  return parse_string();
}

JsonResult<std::optional<std::string>> JsonReader::read_opt_string(const char* expected) {
  auto c = peek();
  if (!c) return std::unexpected(eof_error("EOF while parsing a value"));
  // Only null starts with this letter, so the choice is final: "nope" fails in parse_ident at the
  // o, not as a mismatch of types.
  if (*c == 'n') {
    auto r = parse_ident("null");
    if (!r) return std::unexpected(r.error());
    return std::optional<std::string>();
  }
  auto s = read_string(expected);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

// Accepts only numbers written as integers: 1.0 and 1e3 are refused although their values are
// whole.
JsonResult<int64_t> JsonReader::read_i64() {
  auto c = peek();
  if (!c) return std::unexpected(eof_error("EOF while parsing a value"));
  if (*c != '-' && !is_digit(*c)) return std::unexpected(invalid_type("i64"));
  size_t start = pos_;
  auto n = parse_number();
  if (!n) return std::unexpected(n.error());
  switch (n->kind) {
    case Number::Signed:
      return n->i;
    case Number::Unsigned:
      // 9223372036854775807 passes; 9223372036854775808 fits the unsigned field but would turn
      // negative in the cast below.
      if (n->u > static_cast<uint64_t>(INT64_MAX))
        return std::unexpected(
            error_at(start, "invalid value: integer `" + std::to_string(n->u) + "`, expected i64"));
      return static_cast<int64_t>(n->u);
    // Integers beyond 64 bits land here too, and are therefore reported as floating point.
    case Number::Float: {
      std::string found = "invalid type: floating point `";
      append_json_double(found, n->f);
      return std::unexpected(error_at(start, found + "`, expected i64"));
    }
  }
  return 0;
}

// Integers are accepted and converted, which rounds those a double cannot hold: 9007199254740993
// becomes 9007199254740992.
JsonResult<double> JsonReader::read_f64() {
  auto c = peek();
  if (!c) return std::unexpected(eof_error("EOF while parsing a value"));
  if (*c != '-' && !is_digit(*c)) return std::unexpected(invalid_type("f64"));
  auto n = parse_number();
  if (!n) return std::unexpected(n.error());
  switch (n->kind) {
    case Number::Signed:
      return static_cast<double>(n->i);
    case Number::Unsigned:
      return static_cast<double>(n->u);
    case Number::Float:
      return n->f;
  }
  return 0.0;
}

JsonResult<bool> JsonReader::read_bool() {
  auto c = peek();
  if (!c) return std::unexpected(eof_error("EOF while parsing a value"));
  if (*c == 't') {
    auto r = parse_ident("true");
    if (!r) return std::unexpected(r.error());
    return true;
  }
  if (*c == 'f') {
    auto r = parse_ident("false");
    if (!r) return std::unexpected(r.error());
    return false;
  }
  return std::unexpected(invalid_type("a boolean"));
}

// Judges by the first letter alone and consumes nothing but whitespace, so the caller still has to
// read the null, and that read checks the word. The end of the text gives false, not an error.
JsonResult<bool> JsonReader::peek_null() {
  auto c = peek();
  return c && *c == 'n';
}

// --- whole values -------------------------------------------------------

JsonResult<void> JsonReader::parse_value(JsonValue* out) {
  // One frame per open container: where its elements go (when building)
  // and whether it is an object.
  struct Frame {
    // Points into the tree under construction, or is null when the text is only being checked.
    JsonValue* value;
    bool is_object;
  };
  std::vector<Frame> stack;
  JsonValue* slot = out;  // where the next value goes
  // Each round reads one scalar or opens one container, then the inner loop finds where the next
  // value goes. For {"a":[1,2]} the object is opened, next_key gives the slot of "a", the array is
  // opened in it, and 1 and 2 each fill a new element. The "]" and "}" then pop both frames in one
  // run of the inner loop.
  for (;;) {
    auto c = peek();
    if (!c) return std::unexpected(eof_error("EOF while parsing a value"));
    switch (*c) {
      case '[':
      case '{': {
        auto r = enter_container();
        if (!r) return r;
        bool is_object = *c == '{';
        if (slot) *slot = is_object ? JsonValue::object() : JsonValue::array();
        stack.push_back({slot, is_object});
        break;
      }
      case '"': {
        auto s = parse_string();
        if (!s) return std::unexpected(s.error());
        if (slot) *slot = std::move(*s);
        break;
      }
      case 'n': {
        auto r = parse_ident("null");
        if (!r) return r;
        if (slot) *slot = nullptr;
        break;
      }
      case 't': {
        auto r = parse_ident("true");
        if (!r) return r;
        if (slot) *slot = true;
        break;
      }
      case 'f': {
        auto r = parse_ident("false");
        if (!r) return r;
        if (slot) *slot = false;
        break;
      }
      default: {
        if (*c != '-' && !is_digit(*c)) return std::unexpected(error_here("expected value"));
        auto n = parse_number();
        if (!n) return std::unexpected(n.error());
        if (slot) {
          if (n->kind == Number::Unsigned)
            *slot = n->u;
          else if (n->kind == Number::Signed)
            *slot = n->i;
          else
            *slot = n->f;
        }
      }
    }

    // Find the slot of the next value, closing finished containers.
    for (;;) {
      // The outermost value is complete. Returning before another peek leaves pos_ right after its
      // last byte, which read_raw depends on.
      if (stack.empty()) return {};
      Frame& top = stack.back();
      if (!top.is_object) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) {
          // The closed container is itself a finished value of the frame below, so that frame is
          // asked next.
          stack.pop_back();
          continue;
        }
        if (top.value) {
          // Growing the array may move its elements, but no frame points at them now: those opened
          // for earlier elements are popped. The array itself stays put, since its parent does not
          // grow while it is open.
          top.value->push_back(nullptr);
          slot = &top.value->back();
        } else {
          slot = nullptr;
        }
        break;
      }
      auto key = next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) {
        stack.pop_back();
        continue;
      }
      slot = top.value ? &(*top.value)[**key] : nullptr;
      // A repeated key finds the slot of its earlier value; clearing it drops that value before
      // the later one is read.
      if (slot) *slot = nullptr;
      break;
    }

  }
}

// Checks the value without building it and returns its source text as written, without the
// whitespace around it. The result is a view, usable only as long as the text it points into.
JsonResult<std::string_view> JsonReader::read_raw() {
  auto c = peek();
  if (!c) return std::unexpected(eof_error("EOF while parsing a value"));
  size_t start = pos_;
  auto r = parse_value(nullptr);
  if (!r) return std::unexpected(r.error());
  return text_.substr(start, pos_ - start);
}

JsonResult<JsonValue> JsonReader::read_value() {
  // A tree left half built, by an error or an exception (std::bad_alloc),
  // is freed without allocating, as every JSON value is (json_value.h).
  JsonValue v;
  auto r = parse_value(&v);
  if (!r) return std::unexpected(r.error());
  return v;
}

// The value is still checked in full, escapes and nesting included; only the tree is left out.
JsonResult<void> JsonReader::skip_value() { return parse_value(nullptr); }

// Must be called after the last value, since the reads stop at its end: without this, "1 2" would
// pass as 1. Trailing whitespace is allowed.
JsonResult<void> JsonReader::finish() {
  if (peek()) return std::unexpected(error_here("trailing characters"));
  return {};
}

// Demands that the text hold exactly one value. If something follows it, the finished tree is
// dropped and the error returned instead.
JsonResult<JsonValue> parse_json(std::string_view text) {
  JsonReader reader(text);
  auto v = reader.read_value();
  if (!v) return v;
  auto f = reader.finish();
  if (!f) return std::unexpected(f.error());
  return v;
}

}  // namespace holvek
