// terraform_json_spans.cpp: where the entries of a Terraform JSON
// configuration lie in its text.
//
// The JSON reader (terraform_extractor.cpp) reads the value into a tree for
// what it declares; this second reading finds where each declaration is,
// so that a node spans its entry (from the entry's name to the end of its
// value) as an HCL block's node spans the block, and on which lines above
// it the keys of its address lie ("resource" and "aws_s3_bucket" for
// resource.aws_s3_bucket.b), which a change of the entry's address
// touches. Generators write a whole
// configuration on one line: the columns let each entry's full-text
// document hold its own part of that line.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/json_reader.h"
#include "parser/lang/terraform/terraform.h"

namespace holvek::parser {

namespace {

// Byte offsets of an entry: where its name's quote opens and where its
// value ends (one past), and where the keys of its address that lie
// outside it open: the kind ("resource") and, for a typed kind, the type.
struct EntrySpan {
  size_t begin = 0;
  size_t end = 0;
  size_t kind_at = std::string_view::npos;
  size_t type_at = std::string_view::npos;
};

bool typed_kind(std::string_view name) { return name == "data" || name == "ephemeral" || name == "resource"; }

bool listed_kind(std::string_view name) {
  return typed_kind(name) || name == "check" || name == "locals" || name == "module" || name == "output" ||
         name == "provider" || name == "variable";
}

// The span of every entry that can become a node. A repeated name keeps
// the later span, as the tree keeps the later value.
StringMap<EntrySpan> entry_spans(std::string_view source) {
  StringMap<EntrySpan> spans;
  JsonReader reader(source);
  auto value_end = [&](std::string_view raw) { return static_cast<size_t>(raw.data() - source.data()) + raw.size(); };
  auto object_follows = [&]() { return reader.peek_byte() == '{' && reader.begin_object("an object").has_value(); };
  if (!reader.begin_object("an object")) return spans;
  for (;;) {
    auto top = reader.next_key();
    if (!top || !*top) break;
    const size_t top_at = reader.last_key_offset();
    if (**top == "terraform") {
      auto raw = reader.read_raw();
      if (!raw) break;
      spans.insert_or_assign(terraform_json_entry_key("terraform", {}, {}), EntrySpan{top_at, value_end(*raw)});
      continue;
    }
    if (!listed_kind(**top) || !object_follows()) {
      if (!reader.skip_value()) break;
      continue;
    }
    const bool typed = typed_kind(**top);
    for (;;) {
      auto second = reader.next_key();
      if (!second || !*second) break;
      const size_t second_at = reader.last_key_offset();
      if (!typed) {
        auto raw = reader.read_raw();
        if (!raw) return spans;
        spans.insert_or_assign(terraform_json_entry_key(**top, {}, **second),
                               EntrySpan{second_at, value_end(*raw), top_at});
        continue;
      }
      if (!object_follows()) {
        if (!reader.skip_value()) return spans;
        continue;
      }
      for (;;) {
        auto entry = reader.next_key();
        if (!entry || !*entry) break;
        const size_t entry_at = reader.last_key_offset();
        auto raw = reader.read_raw();
        if (!raw) return spans;
        spans.insert_or_assign(terraform_json_entry_key(**top, **second, **entry),
                               EntrySpan{entry_at, value_end(*raw), top_at, second_at});
      }
    }
  }
  return spans;
}

// Line and byte column of offsets in one text.
class TextPlaces {
 public:
  explicit TextPlaces(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end) {
      p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!p) break;
      feeds_.push_back(static_cast<size_t>(p - text.data()));
      ++p;
    }
  }
  // The 1-based line of the byte at `offset`, and its column.
  std::pair<int64_t, int64_t> place(size_t offset) const {
    auto before = std::lower_bound(feeds_.begin(), feeds_.end(), offset);
    size_t line_start = before == feeds_.begin() ? 0 : *std::prev(before) + 1;
    return {static_cast<int64_t>(before - feeds_.begin()) + 1, static_cast<int64_t>(offset - line_start)};
  }

 private:
  std::vector<size_t> feeds_;  // offsets of the line feeds
};

}  // namespace

std::string terraform_json_entry_key(std::string_view top, std::string_view type, std::string_view entry) {
  std::string key(top);
  key += '\0';
  key += type;
  key += '\0';
  key += entry;
  return key;
}

StringMap<TerraformJsonPlace> terraform_json_entry_places(std::string_view source) {
  StringMap<TerraformJsonPlace> out;
  const StringMap<EntrySpan> spans = entry_spans(source);
  if (spans.empty()) return out;
  const TextPlaces places(source);
  out.reserve(spans.size());
  for (const auto& [key, span] : spans) {
    if (span.end <= span.begin) continue;
    auto [line_start, column_start] = places.place(span.begin);
    auto [line_end, last_column] = places.place(span.end - 1);
    TerraformJsonPlace place{line_start, line_end, column_start, last_column + 1, {}};
    // The keys come before the entry: only the lines above its first hold
    // them outside it.
    for (size_t at : {span.kind_at, span.type_at}) {
      if (at == std::string_view::npos) continue;
      int64_t line = places.place(at).first;
      if (line < line_start && std::find(place.key_lines.begin(), place.key_lines.end(), line) == place.key_lines.end())
        place.key_lines.push_back(line);
    }
    out.emplace(key, std::move(place));
  }
  return out;
}

}  // namespace holvek::parser
