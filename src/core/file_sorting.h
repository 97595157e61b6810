// file_sorting.h: SQLite's sorter on temporary files for the length of a
// scope, as an index build wants it.
//
// The store's connections keep temporary storage in memory. SQLite's sorter
// then never writes a run out: CREATE INDEX gathers every key of the table
// in memory, one allocation per key, and sorts them all at the end, so its
// memory grows with the table and much of its time goes to the allocator.
// With temporary storage on files the sorter copies the keys into one block
// of at most the page cache's size, sorts each full block as a run written
// to a temporary file and merges the runs at the end: memory stays within
// the page cache's size whatever the table holds. The index is the same
// either way.
//
// Changing the setting closes the connection's temporary database, which
// SQLite refuses inside a transaction, and would drop its TEMP tables
// outside one: while that database is open (a TEMP table was made on the
// connection), the scope leaves the setting as it is and sorts stay in
// memory.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

class FileSorting {
 public:
  // Puts `conn`'s temporary storage on files when SQLite allows it now.
  static Result<FileSorting> begin(sql::Connection& conn);

  FileSorting(FileSorting&& other) noexcept;
  FileSorting& operator=(FileSorting&&) = delete;
  FileSorting(const FileSorting&) = delete;
  FileSorting& operator=(const FileSorting&) = delete;
  // Sets the storage back as it was (a failure is ignored: the setting
  // only says where temporary data goes).
  ~FileSorting();

  // Whether the scope changed the setting.
  bool active() const { return conn_ != nullptr; }

 private:
  FileSorting(sql::Connection* conn, int64_t previous) : conn_(conn), previous_(previous) {}

  sql::Connection* conn_ = nullptr;  // null when nothing is to be set back
  int64_t previous_ = 0;             // the temp_store pragma's value before
};

}  // namespace holvek
