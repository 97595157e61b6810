// type_index_rows.cpp: readers the Java, C# and Kotlin type indexes share
// for the node rows they load (type_index_rows.h).
#include "postproc/resolution/type_index_rows.h"

#include <algorithm>

namespace holvek {

// Missing or ill-formed row data is tolerated here, not reported: a NULL column, an unparsable
// extra or an absent member yields nothing, and only a failed column read returns an error.
Status text_unless_null(const sql::Statement& stmt, int column, std::string& out) {
  if (stmt.is_null(column)) return {};
  HV_ASSIGN(out, stmt.get_text(column));
  return {};
}

std::optional<JsonValue> object_of(std::string_view extra_text) {
  auto parsed = parse_json(extra_text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

std::string string_in(const JsonValue& extra, std::string_view key) {
  auto it = extra.find(key);
  return it != extra.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Both outputs accumulate over calls: "1,2,3+" appends 1 and 2 and sets a varargs_from of -1 to 3;
// a later "2+" lowers it to 2.
void read_arities(std::string_view text, std::vector<int>& arities, int& varargs_from) {
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view entry = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const bool from = entry.ends_with('+');
    if (from) entry.remove_suffix(1);
    int count = 0;
    // Characters other than digits are skipped, so " 2" reads as 2; an empty entry, as in "1,,2",
    // counts as 0.
    for (char c : entry) count = c >= '0' && c <= '9' ? count * 10 + (c - '0') : count;
    if (from) varargs_from = varargs_from < 0 ? count : std::min(varargs_from, count);
    else arities.push_back(count);
  }
}

}  // namespace holvek
