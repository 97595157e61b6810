// store_tables.h: the check at every open that each table of a store's
// recorded version is there, is a table of its kind and has its columns,
// and the repair of one that is not.
//
// Another program may drop a table of the store (the full-text index's own
// tables too), put a view or an index of its name in its place, or drop a
// column. CREATE TABLE IF NOT EXISTS alone would make a dropped table again
// in the base schema's shape (without the columns later steps added, so
// every write fails), and a table made again empty has lost rows that no
// update writes again: an update parses only the files whose content
// changed. So an open of a store of this version or an earlier one:
//
// - looks, before the base schema runs, for a table of the recorded
//   version that is missing, not a table of its kind (a view, an index or
//   a trigger of its name; the full-text index not a virtual table, or
//   without one of its own tables) or without one of its columns
//   (store_tables_damaged);
// - then drops what stands in such a table's place, none of which holds
//   rows the store wrote (clear_table_places): a view, an index or a
//   trigger of its name, and a full-text index that is broken (made of
//   other columns, or missing its own tables, which are first made again
//   so that SQLite can drop it);
// - after the migration runs the steps that make the tables again, each
//   making only what is missing, and checks once more: a table still
//   without a column (one of the base schema's, which no step adds back)
//   refuses the store with a message naming it, the open's transaction
//   rolled back and the file left as it was (repair_store_tables);
// - otherwise has every file parsed again by the next update, unchanged
//   ones included: every file the nodes or the edges name is put on the
//   record of files due as waiting for its rows, the recorded ignore rules
//   are forgotten so that the next update lists the repository (a file
//   whose rows are all gone is stored again), and the change record is
//   emptied. Nothing the store still holds is removed before the update
//   writes the file again.
#pragma once

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// Whether a table of the recorded version is missing, not a table of its
// kind or without a column of that version; false for a file without the
// metadata table. Reads only sqlite_master, the tables' column lists and
// the version row.
Result<bool> store_tables_damaged(sql::Connection& conn);

// Drops what stands in the place of a table of the store and holds none of
// its rows (no transaction of its own; before the base schema runs).
Status clear_table_places(sql::Connection& conn);

// After the migration: makes the missing tables and columns again, refuses
// a store whose tables still lack one, and has every file parsed again by
// the next update (no transaction of its own).
Status repair_store_tables(sql::Connection& conn);

}  // namespace holvek
