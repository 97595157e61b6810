// snapshot_reader.cpp: the read-only second connection of the
// post-processing driver (see snapshot_reader.h).
#include "graph/snapshot_reader.h"

namespace holvek {

namespace {

// True when the main database of `conn` is in WAL mode.
bool in_wal_mode(sql::Connection& conn) {
  auto stmt = conn.prepare("PRAGMA main.journal_mode");
  if (!stmt) return false;
  auto row = stmt->step();
  if (!row || !*row) return false;
  auto mode = stmt->get_text(0);
  return mode && *mode == "wal";
}

}  // namespace

std::optional<std::string> wal_store_file(sql::Connection& conn) {
  if (!conn.is_open() || conn.in_transaction()) return std::nullopt;
  const char* file = sqlite3_db_filename(conn.handle(), "main");
  if (!file || !*file) return std::nullopt;
  if (!in_wal_mode(conn)) return std::nullopt;
  return std::string(file);
}

std::optional<sql::Connection> open_snapshot_reader(sql::Connection& conn) {
  std::optional<std::string> file = wal_store_file(conn);
  if (!file) return std::nullopt;
  return open_snapshot_reader(*file);
}

std::optional<sql::Connection> open_snapshot_reader(const std::string& file) {
  auto reader = sql::Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!reader) return std::nullopt;
  sqlite3_busy_timeout(reader->handle(), 5000);
  // The first read after BEGIN fixes the state the transaction sees.
  if (!reader->execute("BEGIN") || !reader->execute("SELECT COUNT(*) FROM sqlite_schema")) return std::nullopt;
  return std::move(*reader);
}

}  // namespace holvek
