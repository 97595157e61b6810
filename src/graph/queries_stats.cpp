// queries_stats.cpp: store summary and signature rows (see
// queries_stats.h).
#include "graph/queries_stats.h"

#include "graph/loaders.h"
#include "graph/metadata.h"

namespace holvek {

namespace {

// Summarises the store and handles nodes that have no signature yet. The summary combines totals,
// counts per kind, languages, the file count and a metadata value into one row. For signatures, a
// caller reads the unsigned nodes, works out a text for each and writes it back by id; a node with
// a signature stored no longer appears in that read.
constexpr std::string_view kCountNodesSql = "SELECT COUNT(*) FROM nodes";
constexpr std::string_view kCountEdgesSql = "SELECT COUNT(*) FROM edges";
constexpr std::string_view kNodesByKindSql = "SELECT kind, COUNT(*) as cnt FROM nodes GROUP BY kind";
constexpr std::string_view kEdgesByKindSql = "SELECT kind, COUNT(*) as cnt FROM edges GROUP BY kind";
constexpr std::string_view kLanguagesSql =
    "SELECT DISTINCT language FROM nodes WHERE language IS NOT NULL AND language != ''";
// The column order here is a contract with next_unsigned_node_row, which reads by position;
// reorder both together.
constexpr std::string_view kUnsignedNodesSql =
    "SELECT id, name, kind, params, return_type FROM nodes WHERE signature IS NULL";
constexpr std::string_view kUpdateSignatureSql = "UPDATE nodes SET signature = ? WHERE id = ?";

Result<int64_t> count_of(sql::Connection& conn, std::string_view sql_text) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(sql_text));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return int64_t{0};
  return stmt.get_int(0);
}

// Each kind arrives as one grouped row. A kind with no rows is absent from the map, not present
// with zero.
Result<std::unordered_map<std::string, int64_t>> counts_by_kind(sql::Connection& conn, std::string_view sql_text) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(sql_text));
  std::unordered_map<std::string, int64_t> out;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    HV_ASSIGN(std::string kind, stmt.get_text(0));
    HV_ASSIGN(int64_t n, stmt.get_int(1));
    out[std::move(kind)] = n;
  }
}

}  // namespace

// The figures come from separate statements, so they agree with one another only if nothing writes
// to the store between them.
Result<GraphStatsRow> graph_stats(sql::Connection& conn) {
  GraphStatsRow s;
  HV_ASSIGN(s.total_nodes, count_of(conn, kCountNodesSql));
  HV_ASSIGN(s.total_edges, count_of(conn, kCountEdgesSql));
  HV_ASSIGN(s.nodes_by_kind, counts_by_kind(conn, kNodesByKindSql));
  HV_ASSIGN(s.edges_by_kind, counts_by_kind(conn, kEdgesByKindSql));
  {
    HV_ASSIGN(sql::Statement stmt, conn.cached(kLanguagesSql));
    HV_ASSIGN(s.languages, collect_text_rows(stmt));
  }
  HV_ASSIGN(s.files_count, count_file_nodes(conn));
  HV_ASSIGN(s.last_updated, get_metadata(conn, "last_updated"));
  return s;
}

// Steps the caller's statement once and reads that row, so a large table can be walked without
// holding it all. The end of the rows gives an empty optional; params and return_type may be NULL
// and stay optional.
Result<std::optional<UnsignedNodeRow>> next_unsigned_node_row(sql::Statement& rows) {
  HV_ASSIGN(bool row, rows.step());
  if (!row) return std::optional<UnsignedNodeRow>();
  UnsignedNodeRow r;
  HV_ASSIGN(r.id, rows.get_int(0));
  HV_ASSIGN(r.name, rows.get_text(1));
  HV_ASSIGN(r.kind, rows.get_text(2));
  HV_ASSIGN(r.params, rows.get_opt_text(3));
  HV_ASSIGN(r.return_type, rows.get_opt_text(4));
  return std::optional<UnsignedNodeRow>(std::move(r));
}

// Reads all rows before returning, so the caller can update signatures without changing the table
// this query is still stepping through.
Result<std::vector<UnsignedNodeRow>> nodes_without_signature(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kUnsignedNodesSql));
  std::vector<UnsignedNodeRow> out;
  for (;;) {
    HV_ASSIGN(std::optional<UnsignedNodeRow> r, next_unsigned_node_row(stmt));
    if (!r) return out;
    out.push_back(std::move(*r));
  }
}

// The signature is parameter 1 and the id parameter 2, following the SQL text. An id that matches
// no node changes no row.
Status update_node_signature(sql::Connection& conn, int64_t node_id, std::string_view signature) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kUpdateSignatureSql));
  HV_TRY(stmt.bind_text(1, signature));
  HV_TRY(stmt.bind_int(2, node_id));
  return stmt.run();
}

}  // namespace holvek
