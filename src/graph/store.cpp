// store.cpp: opening a store's database: parent directories, the
// connection, its pragmas, the base schema and the migrations.
#include "graph/store.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "graph/change_record.h"
#include "graph/extraction.h"
#include "graph/metadata.h"
#include "graph/schema.h"
#include "graph/store_tables.h"

namespace holvek {

namespace {

constexpr const char* kWalPragma = "PRAGMA journal_mode='WAL'";
constexpr const char* kPragmas[] = {
    kWalPragma,                   "PRAGMA busy_timeout=5000",
    "PRAGMA synchronous='NORMAL'", "PRAGMA cache_size=-64000",
    "PRAGMA mmap_size=0",          "PRAGMA temp_store='MEMORY'",
    "PRAGMA journal_size_limit=268435456", "PRAGMA recursive_triggers=OFF",
    "PRAGMA secure_delete=OFF",
};

// Runs the store's pragmas. Switching a file to WAL needs it to itself for
// a moment, and SQLite answers "database is locked" at once, without the
// busy handler, while another process is opening or creating the same
// file; that pragma is tried again for as long as the busy timeout.
Status run_pragmas(sql::Connection& conn) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(5000);
  for (const char* pragma : kPragmas) {
    for (;;) {
      Status rc = conn.execute(pragma);
      const bool busy = !rc && (sqlite3_errcode(conn.handle()) & 0xff) == SQLITE_BUSY;
      if (rc || !busy || pragma != kWalPragma || Clock::now() >= deadline) {
        HV_TRY(rc);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return {};
}

// Creates the parent folder of `db_path` and its missing ancestors (mode
// 0777 before the umask). ":memory:" and bare file names need none.
Status create_parent_directories(const std::string& db_path) {
  namespace fs = std::filesystem;
  fs::path path(db_path);
  if (path.lexically_normal() == fs::path(":memory:") || path == fs::path(":memory:")) return {};
  fs::path parent = path.parent_path();
  // A trailing separator names the folder itself; compare as a path.
  if (!path.has_filename()) parent = path.parent_path().parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec && !fs::is_directory(parent)) return sqlite_fail("Invalid path: " + parent.string());
  return {};
}

constexpr const char* kAnyNodeSql = "SELECT 1 FROM nodes LIMIT 1";

// The schema work of every open: base tables and indexes, the version, the
// migrations, and the secondary indexes an unfinished bulk load may have
// left dropped (put back so that the store does not stay slow for good).
// Every statement is idempotent, so a second run finds nothing to do.
Status set_up_schema(sql::Connection& conn) {
  // Looked at before the base schema makes nodes and edges again in their
  // first shape; what stands in a table's place and holds none of its rows
  // goes first (store_tables.h).
  HV_ASSIGN(bool damaged, store_tables_damaged(conn));
  if (damaged) HV_TRY(clear_table_places(conn));
  HV_TRY(run_base_schema(conn));
  // Before a migration writes: a version row another program deleted or
  // lowered is refused, and the transaction's rollback (the base schema's
  // tables too) leaves the file as it was.
  HV_TRY(check_schema_version(conn));
  // A new file records the extraction its rows will be written by; an
  // older store without a version may hold rows of any.
  HV_ASSIGN(std::optional<std::string> recorded, get_metadata(conn, "schema_version"));
  if (!recorded) {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kAnyNodeSql));
    HV_ASSIGN(bool any, stmt.step());
    if (!any) HV_TRY(record_own_extraction(conn));
  }
  HV_ASSIGN(int64_t version, read_schema_version(conn));
  if (version <= 0) HV_TRY(set_metadata(conn, "schema_version", "1"));
  HV_TRY(migrate_schema(conn));
  // A table of the schema another program dropped or narrowed is made
  // again, empty, and every file is parsed again by the next update; or
  // the store is refused.
  if (damaged) HV_TRY(repair_store_tables(conn));
  // Another program may have dropped or replaced the change record's table
  // or triggers: every write would fail, or go unnoted.
  HV_ASSIGN(bool remade, ensure_change_record(conn));
  (void)remade;
  HV_ASSIGN(bool has_community, column_exists(conn, "nodes", "community_id"));
  if (has_community) HV_TRY(create_secondary_indexes(conn));
  return {};
}

// True when the file holds a store at the current version already, with
// every table of its schema, so the open has nothing to create or migrate.
Result<bool> schema_is_current(sql::Connection& conn) {
  HV_ASSIGN(bool has_metadata, table_exists(conn, "metadata"));
  if (!has_metadata) return false;
  HV_ASSIGN(std::optional<std::string> version, get_metadata(conn, "schema_version"));
  if (!version || *version != std::to_string(kSchemaVersion)) return false;
  HV_ASSIGN(bool damaged, store_tables_damaged(conn));
  return !damaged;
}

}  // namespace

Result<sql::Connection> open_store_connection(const std::string& db_path) {
  // A NUL would cut the C string and name another file: refuse it before
  // touching the file system.
  if (auto nul = db_path.find('\0'); nul != std::string::npos)
    return sqlite_fail("nul byte found in provided data at position: " + std::to_string(nul));
  HV_TRY(create_parent_directories(db_path));

  HV_ASSIGN(sql::Connection conn,
            sql::Connection::open(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                               SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
  sqlite3_busy_timeout(conn.handle(), 5000);
  // The SQLite library is shared with every other user of the process and
  // keeps the system library's defaults; the store's own connection sets
  // the stricter ones it is written for, before any other statement runs:
  // foreign keys on, double-quoted strings as identifiers only, no
  // recursive triggers, no zeroing of deleted content.
  int unused = 0;
  sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_ENABLE_FKEY, 1, &unused);
  sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_DQS_DML, 0, &unused);
  sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_DQS_DDL, 0, &unused);
  // A store's version row is held against its tables before the first
  // write: switching a file another program took out of WAL back to it
  // rewrites the file's header, and a refused open leaves the file as it was.
  HV_ASSIGN(bool has_metadata, table_exists(conn, "metadata"));
  if (has_metadata) HV_TRY(check_schema_version(conn));
  HV_TRY(run_pragmas(conn));
  // A later version's store opens as it is: its tables and triggers are
  // not this version's to judge, and nothing of the open's repairs runs.
  HV_ASSIGN(bool later, later_schema_version(conn));
  if (later) return conn;

  // A current store is opened without a writer's lock, so opening one
  // never waits for another process's long write. Creating or migrating
  // one is a single immediate transaction: a second process opening the
  // same new file at the same moment waits for the first (busy timeout)
  // and then finds the schema complete, instead of failing half-way or
  // creating a table twice.
  HV_ASSIGN(bool current, schema_is_current(conn));
  if (current) {
    HV_TRY(set_up_schema(conn));
  } else {
    HV_TRY(sql::with_transaction(conn, [](sql::Connection& c) { return set_up_schema(c); }));
  }
  return conn;
}

}  // namespace holvek
