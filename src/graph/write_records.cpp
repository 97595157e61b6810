// write_records.cpp: readers of the JSON object forms of NodeInput and
// EdgeInput.
#include "graph/write_records.h"

#include <array>
#include <string_view>

namespace holvek {

namespace {

// Marks `field` as seen, or fails on a second sighting.
template <size_t N>
JsonResult<bool> note_field(JsonReader& reader, const std::array<std::string_view, N>& names,
                            std::array<bool, N>& seen, const std::string& key, size_t& index) {
  // `index` is written only on a match. A false result means the key is unknown and its value is
  // still unread.
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == key) {
      // Only known names are checked, so an unknown key may appear twice.
      if (seen[i]) return std::unexpected(reader.duplicate_field(key));
      seen[i] = true;
      index = i;
      return true;
    }
  }
  return false;
}

}  // namespace

JsonResult<NodeInput> read_node_input_object(JsonReader& reader) {
  // Two places depend on this order: the switch below picks the member by position, and the
  // closing loop requires the first five. A new optional field goes at the end with its own case,
  // and the sizes of kNames and seen grow with it.
  static constexpr std::array<std::string_view, 12> kNames = {
      "kind", "name", "file_path", "line_start", "line_end", "language",
      "parent_name", "params", "return_type", "modifiers", "is_test", "extra"};
  if (auto r = reader.begin_object("struct NodeInput"); !r) return std::unexpected(r.error());
  NodeInput node;
  // NodeInput starts out with an empty object here; null replaces it so that an absent key can be
  // told from a given {}.
  node.extra = nullptr;
  std::array<bool, 12> seen{};
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    size_t index = 0;
    auto known = note_field(reader, kNames, seen, **key, index);
    if (!known) return std::unexpected(known.error());
    if (!*known) {
      // The value must be consumed, or the following next_key call would start in the middle of
      // this field.
      if (auto r = reader.skip_value(); !r) return std::unexpected(r.error());
      continue;
    }
    // Starts as success, so cases 10 and 11, which return their own errors, pass the check after
    // the switch.
    JsonResult<void> ok;
    auto take_text = [&](std::string& field) -> JsonResult<void> {
      auto v = reader.read_string();
      if (!v) return std::unexpected(v.error());
      field = std::move(*v);
      return {};
    };
    auto take_opt = [&](std::optional<std::string>& field) -> JsonResult<void> {
      auto v = reader.read_opt_string();
      if (!v) return std::unexpected(v.error());
      field = std::move(*v);
      return {};
    };
    auto take_int = [&](int64_t& field) -> JsonResult<void> {
      auto v = reader.read_i64();
      if (!v) return std::unexpected(v.error());
      field = *v;
      return {};
    };
    switch (index) {
      case 0: ok = take_text(node.kind); break;
      case 1: ok = take_text(node.name); break;
      case 2: ok = take_text(node.file_path); break;
      case 3: ok = take_int(node.line_start); break;
      case 4: ok = take_int(node.line_end); break;
      case 5: ok = take_text(node.language); break;
      case 6: ok = take_opt(node.parent_name); break;
      case 7: ok = take_opt(node.params); break;
      case 8: ok = take_opt(node.return_type); break;
      case 9: ok = take_opt(node.modifiers); break;
      case 10: {
        auto v = reader.read_bool();
        if (!v) return std::unexpected(v.error());
        node.is_test = *v;
        break;
      }
      case 11: {
        auto v = reader.read_value();
        if (!v) return std::unexpected(v.error());
        node.extra = std::move(*v);
        break;
      }
    }
    if (!ok) return std::unexpected(ok.error());
  }
  // Indexes 0 to 4 are kind through line_end, and the first one missing in this order is reported:
  // an object without name and line_end fails on name. A missing language leaves an empty string,
  // a missing is_test leaves false.
  for (size_t i = 0; i < 5; ++i)
    if (!seen[i]) return std::unexpected(reader.missing_field(kNames[i]));
  return node;
}

JsonResult<EdgeInput> read_edge_input_object(JsonReader& reader) {
  // Position decides how a value is read: 0 to 3 are strings, 4 is the integer line, 5 is any JSON
  // value.
  static constexpr std::array<std::string_view, 6> kNames = {"kind",      "source", "target",
                                                             "file_path", "line",   "extra"};
  if (auto r = reader.begin_object("struct EdgeInput"); !r) return std::unexpected(r.error());
  EdgeInput edge;
  edge.extra = nullptr;
  std::array<bool, 6> seen{};
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    size_t index = 0;
    auto known = note_field(reader, kNames, seen, **key, index);
    if (!known) return std::unexpected(known.error());
    if (!*known) {
      if (auto r = reader.skip_value(); !r) return std::unexpected(r.error());
      continue;
    }
    if (index < 4) {
      auto v = reader.read_string();
      if (!v) return std::unexpected(v.error());
      // Same order as kNames: "target" has index 2, and fields[2] is edge.target.
      std::string* fields[] = {&edge.kind, &edge.source, &edge.target, &edge.file_path};
      *fields[index] = std::move(*v);
    } else if (index == 4) {
      auto v = reader.read_i64();
      if (!v) return std::unexpected(v.error());
      edge.line = *v;
    } else {
      auto v = reader.read_value();
      if (!v) return std::unexpected(v.error());
      edge.extra = std::move(*v);
    }
  }
  // Unlike a node's line_start and line_end, an edge's line is optional and stays 0 when absent.
  for (size_t i = 0; i < 4; ++i)
    if (!seen[i]) return std::unexpected(reader.missing_field(kNames[i]));
  return edge;
}

}  // namespace holvek
