// queries_edge_search.cpp: edges by kind and target name (see
// queries_edge_search.h).
#include "graph/queries_edge_search.h"

#include "graph/in_list.h"
#include "graph/queries_nodes.h"

namespace holvek {

namespace {

// Looks edges up by kind combined with the target's bare name, a prefix of it, or its full
// qualified text. The fixed queries go through the connection's cached statements, while the ones
// taking a list build their text to fit the number of values. Rows are turned into EdgeRow by the
// shared readers; the prefix count and the existence check read no edge at all. Names and targets
// are compared as passed, except in import_edges_for_file, which first expands the file into its
// lookup variants.
constexpr std::string_view kEdgesByKindSql = "SELECT * FROM edges WHERE kind = ?";
constexpr std::string_view kUnresolvedEdgesByKindSql =
    "SELECT * FROM edges WHERE kind = ? AND target_qualified LIKE '<unresolved:%'";
constexpr std::string_view kEdgesByTargetNamesSql = "SELECT * FROM edges WHERE target_name IN (";
constexpr std::string_view kQualifiedOnlyTail = " AND target_qualified != target_name";
constexpr std::string_view kEdgesByTargetNameSql = "SELECT * FROM edges WHERE target_name = ? AND kind = ?";
// SQLite's LIKE ignores ASCII case by default, so the prefix "get" also counts "GetName".
constexpr std::string_view kCountTargetPrefixSql =
    "SELECT COUNT(*) FROM edges WHERE kind = ? AND target_name LIKE ?";
constexpr std::string_view kHasEdgeToTargetSql =
    "SELECT 1 FROM edges WHERE target_qualified = ? AND kind = ? LIMIT 1";
constexpr std::string_view kImportEdgesSql =
    "SELECT * FROM edges WHERE kind = 'IMPORTS_FROM' AND target_qualified IN (";

}  // namespace

Result<std::vector<EdgeRow>> edges_by_kind(sql::Connection& conn, std::string_view kind, bool unresolved_only) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(unresolved_only ? kUnresolvedEdgesByKindSql : kEdgesByKindSql));
  HV_TRY(stmt.bind_text(1, kind));
  return collect_edge_rows(stmt);
}

Result<EdgeMap> edges_by_target_names(sql::Connection& conn, std::span<const std::string> names,
                                      std::string_view kind, bool qualified_only) {
  EdgeMap out;
  // Closes the name list that kEdgesByTargetNamesSql leaves open. The qualified-only condition
  // binds nothing, so adding it does not shift the parameter numbers.
  std::string tail = ") AND kind = ?";
  if (qualified_only) tail += kQualifiedOnlyTail;
  HV_TRY(for_each_chunk(names, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    std::string sql(kEdgesByTargetNamesSql);
    sql += placeholder_list(chunk.size());
    sql += tail;
    HV_ASSIGN(sql::Statement stmt, prepare_counted(conn, sql, chunk.size() + 1));
    HV_TRY(bind_list(stmt, 1, chunk));
    // The kind follows the names: with 3 names in the chunk it is parameter 4.
    HV_TRY(stmt.bind_text(static_cast<int>(chunk.size()) + 1, kind));
    // SELECT * fixes no column order in the query text, so the position is looked up by name.
    HV_ASSIGN(int key_col, stmt.column_index("target_name"));
    HV_ASSIGN(EdgeColumns columns, edge_columns(stmt));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(std::string key, stmt.get_text(key_col));
      HV_ASSIGN(EdgeRow e, edge_from_row(stmt, columns));
      // The map gains an entry only when an edge is found, so a name without edges is absent from
      // the result.
      out[std::move(key)].push_back(std::move(e));
    }
  }));
  return out;
}

Result<std::vector<EdgeRow>> edges_by_target_name(sql::Connection& conn, std::string_view name,
                                                  std::string_view kind) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kEdgesByTargetNameSql));
  HV_TRY(stmt.bind_text(1, name));
  HV_TRY(stmt.bind_text(2, kind));
  return collect_edge_rows(stmt);
}

Result<int64_t> count_edges_by_target_name_prefix(sql::Connection& conn, std::string_view prefix,
                                                  std::string_view kind) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kCountTargetPrefixSql));
  std::string pattern(prefix);
  // An empty prefix gives the pattern "%", which counts every edge of the kind that has a
  // target_name.
  pattern += '%';
  HV_TRY(stmt.bind_text(1, kind));
  HV_TRY(stmt.bind_text(2, pattern));
  HV_ASSIGN(bool row, stmt.step());
  // COUNT(*) yields a row even when nothing matches; zero is only the fallback.
  if (!row) return int64_t{0};
  return stmt.get_int(0);
}

// The existence of one row is the answer, so the query stops at the first match and no column is
// read.
Result<bool> has_edge_to_target(sql::Connection& conn, std::string_view target_qualified, std::string_view kind) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kHasEdgeToTargetSql));
  HV_TRY(stmt.bind_text(1, target_qualified));
  HV_TRY(stmt.bind_text(2, kind));
  return stmt.step();
}

Result<std::vector<EdgeRow>> import_edges_for_file(sql::Connection& conn, std::string_view defining_file) {
  HV_ASSIGN(std::vector<std::string> keys, file_path_lookup_variants(conn, defining_file));
  // The variants go into one IN list, so an edge comes back once however many of them there are.
  HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kImportEdgesSql, std::span<const std::string>(keys)));
  return collect_edge_rows(stmt);
}

}  // namespace holvek
