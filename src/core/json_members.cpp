// json_members.cpp: named top-level members of a JSON object text, read
// without a tree.
#include "core/json_members.h"

#include <charconv>

namespace holvek {

namespace {

// A number's text as the reader validated it: "-"? digits, then an
// optional fraction and exponent.
bool is_number_text(std::string_view t) {
  return !t.empty() && (t[0] == '-' || (t[0] >= '0' && t[0] <= '9'));
}

}  // namespace

std::optional<int64_t> JsonMember::integer() const {
  if (kind != Kind::Other || !is_number_text(text) || text.find_first_of(".eE") != std::string::npos)
    return std::nullopt;
  const char* first = text.data();
  const char* last = first + text.size();
  int64_t i = 0;
  if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) return i;
  uint64_t u = 0;
  if (text[0] != '-')
    if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last)
      return static_cast<int64_t>(u);
  return std::nullopt;
}

std::optional<double> JsonMember::number() const {
  if (kind != Kind::Other || !is_number_text(text)) return std::nullopt;
  const char* first = text.data();
  const char* last = first + text.size();
  // An integer is converted from its 64-bit value, as a tree holds it ("-0"
  // is the integer zero, not a negative zero).
  if (text.find_first_of(".eE") == std::string::npos) {
    int64_t i = 0;
    if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) return static_cast<double>(i);
    uint64_t u = 0;
    if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) return static_cast<double>(u);
  }
  double d = 0;
  auto r = std::from_chars(first, last, d);
  // The reader refused a number too large for a double; one out of range
  // here is one too small.
  if (r.ec == std::errc::result_out_of_range) return text[0] == '-' ? -0.0 : 0.0;
  if (r.ec != std::errc()) return std::nullopt;
  return d;
}

JsonResult<JsonMembersShape> read_json_members(std::string_view text, std::span<const std::string_view> keys,
                                               std::span<JsonMember> found) {
  for (JsonMember& m : found) m.kind = JsonMember::Kind::Absent;
  JsonReader reader(text);
  if (reader.peek_byte() != '{') {
    if (auto v = reader.skip_value(); !v) return std::unexpected(v.error());
    if (auto f = reader.finish(); !f) return std::unexpected(f.error());
    return JsonMembersShape::NotObject;
  }
  if (auto b = reader.begin_object("an object"); !b) return std::unexpected(b.error());
  bool empty = true;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    empty = false;
    size_t i = 0;
    while (i < keys.size() && keys[i] != **key) ++i;
    if (i == keys.size()) {
      if (auto v = reader.skip_value(); !v) return std::unexpected(v.error());
      continue;
    }
    if (reader.peek_byte() == '"') {
      auto s = reader.read_string();
      if (!s) return std::unexpected(s.error());
      found[i].kind = JsonMember::Kind::String;
      found[i].text.assign(*s);
    } else {
      auto raw = reader.read_raw();
      if (!raw) return std::unexpected(raw.error());
      found[i].kind = JsonMember::Kind::Other;
      found[i].text.assign(*raw);
    }
  }
  if (auto f = reader.finish(); !f) return std::unexpected(f.error());
  return empty ? JsonMembersShape::EmptyObject : JsonMembersShape::Object;
}

}  // namespace holvek
