// json_members.cpp: named top-level members of a JSON object text, read
// without a tree.
#include "core/json_members.h"

namespace holvek {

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
      if (auto v = reader.skip_value(); !v) return std::unexpected(v.error());
      found[i].kind = JsonMember::Kind::Other;
    }
  }
  if (auto f = reader.finish(); !f) return std::unexpected(f.error());
  return empty ? JsonMembersShape::EmptyObject : JsonMembersShape::Object;
}

}  // namespace holvek
