// store.cpp: opening a store's database: parent directories, the
// connection, its pragmas, the base schema and the migrations.
#include "graph/store.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "graph/metadata.h"
#include "graph/schema.h"

namespace holvek {

namespace {

constexpr const char* kPragmas[] = {
    "PRAGMA journal_mode='WAL'",  "PRAGMA busy_timeout=5000",
    "PRAGMA synchronous='NORMAL'", "PRAGMA cache_size=-64000",
    "PRAGMA mmap_size=0",          "PRAGMA temp_store='MEMORY'",
    "PRAGMA journal_size_limit=268435456", "PRAGMA recursive_triggers=OFF",
    "PRAGMA secure_delete=OFF",
};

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
  for (const char* pragma : kPragmas) HV_TRY(conn.execute(pragma));

  HV_TRY(run_base_schema(conn));
  HV_ASSIGN(int64_t version, read_schema_version(conn));
  if (version <= 0) HV_TRY(set_metadata(conn, "schema_version", "1"));
  HV_TRY(migrate_schema(conn));
  // A bulk load that never finished leaves the secondary indexes dropped;
  // put them back so that the store does not stay slow for good.
  HV_ASSIGN(bool has_community, column_exists(conn, "nodes", "community_id"));
  if (has_community) HV_TRY(create_secondary_indexes(conn));
  return conn;
}

}  // namespace holvek
