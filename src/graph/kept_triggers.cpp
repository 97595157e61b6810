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

using Found = std::vector<std::pair<std::string, std::string>>;  // (name, "type:sql")

// The rows of sqlite_master named as the table or one of the triggers.
Result<Found> schema_rows(sql::Connection& conn, const KeptTriggers& record) {
  Found found;
  HV_ASSIGN(sql::Statement stmt, conn.cached("SELECT name, type || ':' || COALESCE(sql, '') FROM sqlite_master"
                                             " WHERE name = ? OR type = 'trigger'"));
  HV_TRY(stmt.bind_text(1, record.table));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return found;
    std::string_view name = stmt.raw_text(0);
    bool ours = name == record.table ||
                std::any_of(record.triggers.begin(), record.triggers.end(),
                            [&](const char* t) { return trigger_name(t) == name; });
    if (ours) found.emplace_back(std::string(name), std::string(stmt.raw_text(1)));
  }
}

bool holds(const Found& found, std::string_view name, const std::string& form) {
  return std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.first == name && f.second == form; });
}

}  // namespace

Result<KeptState> kept_triggers_state(sql::Connection& conn, const KeptTriggers& record) {
  HV_ASSIGN(Found found, schema_rows(conn, record));
  if (found.empty()) return KeptState::kAbsent;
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
  for (const auto& [name, form] : found) {
    if (name != record.table || form == table_form) continue;
    if (form.starts_with("view:")) HV_TRY(conn.execute("DROP VIEW " + quoted));
    if (form.starts_with("table:")) HV_TRY(conn.execute("DROP TABLE " + quoted));
  }
  for (const char* trigger : record.triggers)
    HV_TRY(conn.execute("DROP TRIGGER IF EXISTS \"" + std::string(trigger_name(trigger)) + "\""));
  HV_TRY(conn.execute(record.create_table));
  for (const char* trigger : record.triggers) HV_TRY(conn.execute(trigger));
  return conn.execute("DELETE FROM " + quoted);
}

}  // namespace holvek
