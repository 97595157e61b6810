// kept_triggers.h: a table and the triggers that write into it, checked by
// their text at every open and made again when another program dropped or
// replaced one of them.
//
// A record kept by triggers (the change record, the name passes' notes)
// breaks two ways when another program touches its schema: without its
// table, every write into the tables the triggers watch fails; without a
// trigger, or with another body under its name, writes go unnoted and the
// record's readers trust it all the same. CREATE ... IF NOT EXISTS makes
// neither again. Another program's trigger or index on the record's table
// silences it as well: a trigger can turn every note away (RAISE(IGNORE))
// or delete it, and a unique index turns away each note that meets another
// (a note gives way to any conflict) or fails its write. sqlite_master
// keeps each statement's text (SQLite leaves "IF NOT EXISTS" out and keeps
// the rest from the name on), so comparing that text with the statements
// the record is created by, and listing the triggers and indexes on its
// table, finds all of these, and reads nothing but the schema table.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// A record: its table's name and CREATE TABLE IF NOT EXISTS statement, and
// its CREATE TRIGGER IF NOT EXISTS statements (one space after each
// keyword and after the name).
struct KeptTriggers {
  std::string_view table;
  std::string_view create_table;
  std::span<const char* const> triggers;
};

// The names of the record's triggers.
std::vector<std::string_view> kept_trigger_names(const KeptTriggers& record);

// What sqlite_master shows of the record.
enum class KeptState {
  kAbsent,  // neither the table nor any of the triggers
  kIntact,  // the table and every trigger, as the statements create them
  kBroken,  // anything else, another program's trigger or index on the table too
};

Result<KeptState> kept_triggers_state(sql::Connection& conn, const KeptTriggers& record);

// Drops what differs (a table of that name with other columns, a view, the
// triggers, every trigger and index on the table that the record does not
// create), creates the table and the triggers, and deletes every row of
// the table: what was written while the record was broken is unknown, so
// none of its notes or markers may stand. No transaction of its own.
Status remake_kept_triggers(sql::Connection& conn, const KeptTriggers& record);

// At an open: when the record is broken (or absent, with `absent_broken`:
// a record every store has), remakes it in one transaction (joined when
// one is open), looking again under the writer's lock, and runs `after` in
// it; returns whether it remade it. Otherwise an absent record is left to
// whoever creates it.
template <class F>
Result<bool> mend_kept_triggers(sql::Connection& conn, const KeptTriggers& record, bool absent_broken, F&& after) {
  auto broken = [&]() -> Result<bool> {
    HV_ASSIGN(KeptState state, kept_triggers_state(conn, record));
    return state == KeptState::kBroken || (absent_broken && state == KeptState::kAbsent);
  };
  HV_ASSIGN(bool first, broken());
  if (!first) return false;
  HV_ASSIGN(sql::Transaction tx, sql::Transaction::begin_or_join(conn));
  HV_ASSIGN(bool still, broken());
  if (still) {
    HV_TRY(remake_kept_triggers(conn, record));
    HV_TRY(after(conn));
  }
  HV_TRY(tx.commit());
  return still;
}

}  // namespace holvek
