// schema.h: the store's SQLite schema, its version and the migrations that
// bring any older file to version 21.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

inline constexpr int64_t kSchemaVersion = 21;

// The tables and indexes every open creates when missing.
Status run_base_schema(sql::Connection& conn);

// schema_version from metadata: missing reads as 1; a decimal integer
// beyond 64 bits reads as the largest or smallest one; other text fails
// with "Query is not read-only".
Result<int64_t> read_schema_version(sql::Connection& conn);

// Refuses a file whose schema_version row is missing, or lower than the
// latest step whose own table or column the file holds (another program
// deleted or lowered it): migrating it from that row would run the steps
// again over the tables of later ones, and step 12 deletes every
// cross-artifact edge, which no update writes again. A row that is not a
// decimal integer fails as read_schema_version does. A file without such
// tables (new, or of the first version) passes.
Status check_schema_version(sql::Connection& conn);

// Runs every step above the stored version, writing each step's number
// after it, then the target-name upkeep.
Status migrate_schema(sql::Connection& conn);

// Whether the file records a later version than this one: such a store is
// opened as it is, with no step, check or repair of the open (the later
// version's tables and triggers are not this version's to judge). False
// for a file without the metadata table.
Result<bool> later_schema_version(sql::Connection& conn);

// Runs again the steps that make the tables store_tables.h checks, with
// their later columns and indexes: every missing table or added column is
// made as this version has it (empty), the rest are left as they are.
Status remake_step_tables(sql::Connection& conn);

Result<bool> table_exists(sql::Connection& conn, std::string_view table);
// `table` is put into the PRAGMA text unquoted: pass fixed names only.
Result<bool> column_exists(sql::Connection& conn, std::string_view table, std::string_view column);

// The thirteen secondary indexes of nodes and edges, which the bulk loader
// drops and recreates.
Status drop_secondary_indexes(sql::Connection& conn);
Status create_secondary_indexes(sql::Connection& conn);

}  // namespace holvek
