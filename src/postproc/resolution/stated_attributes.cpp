// stated_attributes.cpp: reading the attribute types Python Class nodes state.
#include "postproc/resolution/stated_attributes.h"

#include "core/json_reader.h"
#include "parser/call_form.h"

namespace holvek {

namespace {

// The LIKE only narrows the scan: the quoted word may also stand deeper in the extra, so the
// reader looks the key up in the parsed object.
constexpr const char* kStated =
    "SELECT qualified_name, extra FROM nodes NOT INDEXED WHERE kind = 'Class' AND language = 'python' "
    "AND extra LIKE '%\"attribute_types\"%'";

}  // namespace

// Null covers both an unread class and an unstated attribute, while a type not known for sure
// comes back as a pointer to empty text. The pointer leads into by_class and lasts as long as that
// entry.
const std::string* StatedAttributes::type_of(std::string_view cls, std::string_view attribute) const {
  auto it = by_class.find(cls);
  if (it == by_class.end()) return nullptr;
  auto found = it->second.find(attribute);
  return found == it->second.end() ? nullptr : &found->second;
}

Result<StatedAttributes> read_stated_attributes(sql::Connection& conn) {
  StatedAttributes out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kStated));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    if (stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_TEXT) continue;
    auto parsed = parse_json(stmt.raw_text(1));
    // Text that does not parse fails the whole read; valid JSON of another shape is merely
    // skipped.
    if (!parsed) return fail(GraphError::json(parsed.error().text()));
    if (!parsed->is_object()) continue;
    auto types = parsed->find(std::string(parser::kAttributeTypesKey));
    if (types == parsed->end() || !types->is_object()) continue;
    HV_ASSIGN(std::string cls, stmt.get_text(0));
    // Nodes sharing a qualified name fill one entry, where a later row's type replaces an earlier
    // one for the same attribute.
    parser::StringMap<std::string>& attributes = out.by_class[cls];
    for (const auto& [attribute, type] : types->items()) {
      if (type.is_string()) attributes.insert_or_assign(std::string(attribute), type.get<std::string>());
    }
  }
  return out;
}

}  // namespace holvek
