// extraction.cpp: the record of the extraction that wrote a store's files
// (see extraction.h).
#include "graph/extraction.h"

#include <optional>
#include <string>
#include <vector>

#include "graph/metadata.h"
#include "graph/post_processing_due.h"
#include "graph/queries_filters.h"
#include "graph/schema.h"

namespace holvek {

namespace {

constexpr std::string_view kForgetSql = "DELETE FROM metadata WHERE key = ?";

// Compared in SQL, never decoded: a value another program wrote as a blob,
// a number or text that is no UTF-8 reads as another extraction, not as an
// error that would stop every update. The store is this extraction's only
// while the highest node id is the one its last write recorded. A file
// whose nodes table another program made without AUTOINCREMENT has no
// sqlite_sequence: its highest id reads as 0.
#define HV_HIGHEST(seq) "CAST(COALESCE(" seq ", 0) AS TEXT)"
#define HV_SEQ "(SELECT seq FROM sqlite_sequence WHERE name = 'nodes')"
#define HV_OWN(highest)                                                                       \
  "SELECT 1 FROM metadata WHERE key = ?1 AND typeof(value) = 'text' AND value = ?2 "         \
  "AND EXISTS (SELECT 1 FROM metadata WHERE key = ?3 AND typeof(value) = 'text' AND value = " \
  highest ")"
constexpr const char* kOwnSql[] = {HV_OWN(HV_HIGHEST("NULL")), HV_OWN(HV_HIGHEST(HV_SEQ))};
constexpr const char* kStampSql[] = {"INSERT OR REPLACE INTO metadata (key, value) VALUES (?, " HV_HIGHEST("NULL") ")",
                                     "INSERT OR REPLACE INTO metadata (key, value) VALUES (?, " HV_HIGHEST(HV_SEQ) ")"};
#undef HV_OWN
#undef HV_SEQ
#undef HV_HIGHEST

Result<size_t> sequence_kept(sql::Connection& conn) {
  HV_ASSIGN(bool has, table_exists(conn, "sqlite_sequence"));
  return has ? 1 : 0;
}

Result<bool> records_own_extraction(sql::Connection& conn) {
  HV_ASSIGN(size_t form, sequence_kept(conn));
  HV_ASSIGN(sql::Statement stmt, conn.cached(kOwnSql[form]));
  HV_TRY(stmt.bind_text(1, kExtractionKey));
  HV_TRY(stmt.bind_text(2, kExtractionVersion));
  HV_TRY(stmt.bind_text(3, kExtractionRowsKey));
  return stmt.step();
}

}  // namespace

Status note_own_rows(sql::Connection& conn) {
  HV_ASSIGN(size_t form, sequence_kept(conn));
  HV_ASSIGN(sql::Statement stmt, conn.cached(kStampSql[form]));
  HV_TRY(stmt.bind_text(1, kExtractionRowsKey));
  return stmt.run();
}

Status record_own_extraction(sql::Connection& conn) {
  HV_TRY(set_metadata(conn, kExtractionKey, kExtractionVersion));
  return note_own_rows(conn);
}

Status note_extraction_of_write(sql::Connection& conn, bool store_was_empty) {
  if (store_was_empty) return record_own_extraction(conn);
  HV_ASSIGN(bool own, records_own_extraction(conn));
  if (own) return {};
  HV_ASSIGN(sql::Statement stmt, conn.cached(kForgetSql));
  HV_TRY(stmt.bind_text(1, kExtractionKey));
  return stmt.run();
}

Status redo_files_of_other_extraction(sql::Connection& conn) {
  HV_ASSIGN(bool own, records_own_extraction(conn));
  if (own) return {};
  return sql::with_transaction(conn, [](sql::Connection& c) -> Status {
    HV_ASSIGN(std::vector<std::string> files, all_file_paths(c));
    HV_TRY(mark_files_waiting(c, files));
    return record_own_extraction(c);
  });
}

}  // namespace holvek
