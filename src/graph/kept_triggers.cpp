// kept_triggers.cpp: a trigger-kept record checked by its schema text and
// made again (see kept_triggers.h).
#include "graph/kept_triggers.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace holvek {

namespace {

constexpr std::string_view kIfNotExists = "IF NOT EXISTS ";
constexpr std::string_view kCreateTable = "CREATE TABLE ";
constexpr std::string_view kCreateTrigger = "CREATE TRIGGER ";

// "type:sql" as sqlite_master holds what `statement` creates.
std::string stored_form(std::string_view type, std::string_view statement, std::string_view head) {
  return std::string(type) + ":" + std::string(head) +
         std::string(statement.substr(head.size() + kIfNotExists.size()));
}

std::string_view trigger_name(std::string_view statement) {
  statement.remove_prefix(kCreateTrigger.size() + kIfNotExists.size());
  return statement.substr(0, statement.find(' '));
}

// A row of sqlite_master the check looks at: one named as the table or one
// of the triggers, or another program's trigger or index on the table.
struct SchemaRow {
  std::string name;
  std::string form;  // "type:sql"
  bool foreign;      // a trigger or index on the table the record does not create
  std::string drop;  // the statement that drops it (name quoted by SQLite)
};
using Found = std::vector<SchemaRow>;

// Every trigger (the record's are on the tables they watch, found by name)
// and every index on the record's table. An index without text is one the
// table's own constraints made (its primary key), which goes with the table.
constexpr const char* kSchemaRows =
    "SELECT name, type || ':' || COALESCE(sql, ''), type IN ('trigger', 'index') AND sql IS NOT NULL "
    "AND tbl_name = ?1 COLLATE NOCASE, printf('DROP %s IF EXISTS \"%w\"', type, name) FROM sqlite_master "
    "WHERE name = ?1 OR type = 'trigger' OR (type = 'index' AND tbl_name = ?1 COLLATE NOCASE)";

Result<Found> schema_rows(sql::Connection& conn, const KeptTriggers& record) {
  Found found;
  HV_ASSIGN(sql::Statement stmt, conn.cached(kSchemaRows));
  HV_TRY(stmt.bind_text(1, record.table));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return found;
    std::string_view name = stmt.raw_text(0);
    std::string_view form = stmt.raw_text(1);
    // Triggers have names of their own: a trigger may be named as the table,
    // an index as one of the triggers.
    bool ours = form.starts_with("trigger:")
                    ? std::any_of(record.triggers.begin(), record.triggers.end(),
                                  [&](const char* t) { return trigger_name(t) == name; })
                    : name == record.table;
    bool foreign = !ours && stmt.raw_int(2) != 0;
    if (ours || foreign)
      found.push_back({std::string(name), std::string(form), foreign, std::string(stmt.raw_text(3))});
  }
}

bool holds(const Found& found, std::string_view name, const std::string& form) {
  return std::any_of(found.begin(), found.end(), [&](const SchemaRow& f) { return f.name == name && f.form == form; });
}

}  // namespace

std::vector<std::string_view> kept_trigger_names(const KeptTriggers& record) {
  std::vector<std::string_view> names;
  for (const char* trigger : record.triggers) names.push_back(trigger_name(trigger));
  return names;
}

Result<KeptState> kept_triggers_state(sql::Connection& conn, const KeptTriggers& record) {
  HV_ASSIGN(Found found, schema_rows(conn, record));
  if (found.empty()) return KeptState::kAbsent;
  // Another program's trigger or index on the table (kept_triggers.h).
  if (std::any_of(found.begin(), found.end(), [](const SchemaRow& f) { return f.foreign; }))
    return KeptState::kBroken;
  if (!holds(found, record.table, stored_form("table", record.create_table, kCreateTable)))
    return KeptState::kBroken;
  for (const char* trigger : record.triggers)
    if (!holds(found, trigger_name(trigger), stored_form("trigger", trigger, kCreateTrigger)))
      return KeptState::kBroken;
  return KeptState::kIntact;
}

Status remake_kept_triggers(sql::Connection& conn, const KeptTriggers& record) {
  HV_ASSIGN(Found found, schema_rows(conn, record));
  const std::string table_form = stored_form("table", record.create_table, kCreateTable);
  const std::string quoted = "\"" + std::string(record.table) + "\"";
  for (const SchemaRow& row : found) {
    if (row.foreign) HV_TRY(conn.execute(row.drop));
    if (row.name != record.table || row.form == table_form) continue;
    if (row.form.starts_with("view:")) HV_TRY(conn.execute("DROP VIEW " + quoted));
    if (row.form.starts_with("table:")) HV_TRY(conn.execute("DROP TABLE " + quoted));
  }
  for (const char* trigger : record.triggers)
    HV_TRY(conn.execute("DROP TRIGGER IF EXISTS \"" + std::string(trigger_name(trigger)) + "\""));
  HV_TRY(conn.execute(record.create_table));
  for (const char* trigger : record.triggers) HV_TRY(conn.execute(trigger));
  return conn.execute("DELETE FROM " + quoted);
}

}  // namespace holvek
