// type_index_rows.h: readers the type indexes of the Java, C# and Kotlin
// passes share for the node rows they load: a node's extra object and its
// string members, a method's arities text, and name tables that mark a name
// two entries share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.h"
#include "core/name_table.h"
#include "core/result.h"
#include "core/sqlite_db.h"
#include "parser/text.h"

namespace holvek {

// Copies the text of `column` into `out`; a NULL leaves `out` as it is.
Status text_unless_null(const sql::Statement& stmt, int column, std::string& out);

// A node's extra as an object; none when it is not JSON or no object.
std::optional<JsonValue> object_of(std::string_view extra_text);

// The string member `key` of an extra object; empty when absent or of
// another kind.
std::string string_in(const JsonValue& extra, std::string_view key);

// Reads the columns a type index's definition query starts with, after the
// file's path: kind, name, qualified name, parent, declared result and
// modifiers (columns 1 to 6) into a row with those members.
template <typename Row>
Status read_definition_columns(const sql::Statement& stmt, Row& r) {
  r.is_class = stmt.raw_text(1) == "Class";
  HV_ASSIGN(r.name, stmt.get_text(2));
  HV_ASSIGN(r.qualified, stmt.get_text(3));
  HV_TRY(text_unless_null(stmt, 4, r.parent));
  HV_TRY(text_unless_null(stmt, 5, r.returns));
  return text_unless_null(stmt, 6, r.modifiers);
}

// Adds the numbers of parameters an arities text ("1,2,3+") gives to
// `arities`, and lowers `varargs_from` (-1: none yet) to the fewest
// arguments a "3+" entry takes.
void read_arities(std::string_view text, std::vector<int>& arities, int& varargs_from);

// The entry of a name table for a name two entries share.
inline constexpr int32_t kRepeated = -2;

// Maps `key` to `value`, or to `repeated` when it already maps to another.
template <typename V>
void add_unique(parser::StringMap<V>& map, std::string_view key, V value, V repeated) {
  auto [it, added] = map.try_emplace(std::string(key), value);
  if (!added && it->second != value) it->second = repeated;
}

// Maps `key` of `owner` to `value`, or to `repeated` when it already maps
// to another; whether the key was new there.
template <typename V>
bool add_unique(NameTable<V>& table, uint32_t owner, std::string_view key, V value, V repeated) {
  auto [kept, added] = table.try_emplace(owner, key, value);
  if (!added && *kept != value) *kept = std::move(repeated);
  return added;
}

}  // namespace holvek
