// foreign_triggers.h: the triggers another program put on the store's
// tables, dropped at every open.
//
// A trigger on any table the store writes runs inside the store's own
// writes and may write anywhere: one on metadata that deletes the change
// record's notes leaves every later update stale, one on edges that raises
// fails them. The records kept by triggers (kept_triggers.h) check their
// own by text; every other trigger on the store's tables is another
// program's. What it did meanwhile cannot be told, so the records of
// changes are emptied and every stored file is put due, as when a record
// is made again.
#pragma once

#include <span>
#include <string_view>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// Drops every trigger on one of the store's tables whose name is none of
// `own` (the triggers the store makes); when it dropped one, empties the
// change record and the name passes' notes, markers and all, and puts every
// stored file on the record of files due, in one transaction (joined when
// one is open), looking again under the writer's lock. Reads only
// sqlite_master when there is none; returns whether it dropped any.
Result<bool> drop_foreign_triggers(sql::Connection& conn, std::span<const std::string_view> own);

}  // namespace holvek
