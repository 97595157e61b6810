// extraction.cpp: the record of the extraction that wrote a store's files
// (see extraction.h).
#include "graph/extraction.h"

#include <optional>
#include <string>
#include <vector>

#include "graph/metadata.h"
#include "graph/post_processing_due.h"
#include "graph/queries_filters.h"

namespace holvek {

namespace {

constexpr std::string_view kForgetSql = "DELETE FROM metadata WHERE key = ?";

// Compared in SQL, never decoded: a value another program wrote as a blob,
// a number or text that is no UTF-8 reads as another extraction, not as an
// error that would stop every update.
constexpr std::string_view kOwnSql =
    "SELECT 1 FROM metadata WHERE key = ? AND typeof(value) = 'text' AND value = ?";

Result<bool> records_own_extraction(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kOwnSql));
  HV_TRY(stmt.bind_text(1, kExtractionKey));
  HV_TRY(stmt.bind_text(2, kExtractionVersion));
  return stmt.step();
}

}  // namespace

Status record_own_extraction(sql::Connection& conn) { return set_metadata(conn, kExtractionKey, kExtractionVersion); }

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
