// snapshot_reader.h: a second, read-only connection to a store's file that
// keeps seeing the store as it was when it was opened.
//
// The post-processing driver loads its graph snapshot through one on a
// helper thread while the store's own connection goes on writing other
// tables. The reader starts its read transaction before it is returned, so
// what it reads does not depend on when the helper gets to read it: writes
// committed afterwards by the store's connection stay invisible to it.
#pragma once

#include <optional>
#include <string>

#include "core/sqlite_db.h"

namespace holvek {

// The file of `conn`'s main database when a second connection may work
// beside it: a file (not in memory, not temporary) in WAL mode, and `conn`
// in no open transaction. Else nullopt.
std::optional<std::string> wal_store_file(sql::Connection& conn);

// A reader of the committed state of `conn`'s main database, with its read
// transaction open; nullopt when there can be none: an in-memory or
// temporary database, a journal mode other than WAL (a reader would hold
// the writer back), an open transaction on `conn` (its writes are not
// committed), or any failure to open or start reading. The reader may be
// handed to another thread; it is closed (its transaction ended) when it
// goes.
std::optional<sql::Connection> open_snapshot_reader(sql::Connection& conn);
// As above, for the file wal_store_file gave: several readers of one
// connection's store ask about its file once.
std::optional<sql::Connection> open_snapshot_reader(const std::string& file);

}  // namespace holvek
