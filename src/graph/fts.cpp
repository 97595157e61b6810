// fts.cpp: full-text upkeep. The documents are built by the full-text
// module; until it lands the table keeps one plain row per node.
#include "graph/fts.h"

namespace holvek {

Status rebuild_fts_index(sql::Connection& conn, const std::optional<std::string>&) {
  HV_ASSIGN(sql::Transaction tx, sql::Transaction::begin(conn, "BEGIN DEFERRED"));
  HV_TRY(conn.execute("DELETE FROM nodes_fts"));
  HV_TRY(conn.execute(
      "INSERT INTO nodes_fts (rowid, name, qualified_name, file_path, signature, identifier_tokens, "
      "doc_text) SELECT id, name, qualified_name, file_path, COALESCE(signature, ''), name, '' FROM nodes"));
  return tx.commit();
}

Status refresh_fts_for_files(sql::Connection&, const std::vector<std::string>&) { return {}; }

}  // namespace holvek
