// file_sorting.cpp: temporary storage on files for one scope and back.
#include "core/file_sorting.h"

#include <string>
#include <utility>

namespace holvek {

namespace {

// temp_store's value for files.
constexpr int64_t kTempStoreFile = 1;

}  // namespace

Result<FileSorting> FileSorting::begin(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare("PRAGMA temp_store"));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return sqlite_fail("PRAGMA temp_store returned no row");
  HV_ASSIGN(int64_t previous, stmt.get_int(0));
  // SQLite names an open temporary database (by an empty file name) and
  // gives no name for one that is not open.
  bool temp_open = sqlite3_db_filename(conn.handle(), "temp") != nullptr;
  if (previous == kTempStoreFile || temp_open) return FileSorting(nullptr, previous);
  HV_TRY(conn.execute("PRAGMA temp_store=FILE"));
  return FileSorting(&conn, previous);
}

FileSorting::FileSorting(FileSorting&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), previous_(other.previous_) {}

FileSorting::~FileSorting() {
  if (conn_) conn_->set_pragma_quietly("temp_store", previous_);
}

}  // namespace holvek
