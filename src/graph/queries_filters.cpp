// queries_filters.cpp: node filters and counts (see queries_filters.h).
#include "graph/queries_filters.h"

#include "graph/in_list.h"

namespace holvek {

namespace {

// Builds and runs read-only SELECTs over the nodes table, either returning rows or reducing them
// to counts and distinct paths. The functions share no state beyond the connection: each puts
// together its SQL text, binds values in the order the placeholders appear, then drains the
// statement. Where filters are optional, the text and the bindings are built from the same
// conditions, and the two must change together. An empty kind list is answered without touching
// the database.
constexpr std::string_view kNodesByKindSql = "SELECT * FROM nodes WHERE kind IN (";
constexpr std::string_view kFilePathLikeTail = " AND file_path LIKE ?";
constexpr std::string_view kNodesByParentAndNameSql =
    "SELECT * FROM nodes WHERE parent_name = ? AND name = ? AND kind IN (";
constexpr std::string_view kCountByNameSql = "SELECT name, COUNT(*) FROM nodes WHERE kind IN (";
constexpr std::string_view kCountNonFileSql = "SELECT COUNT(*) FROM nodes WHERE kind != 'File'";
constexpr std::string_view kAllFilesSql = "SELECT DISTINCT file_path FROM nodes WHERE kind = 'File'";
constexpr std::string_view kSpan = "(line_end - line_start + 1)";

// Turns "src" into "%src%", a substring match. Empty text gives "%%", which matches any path that
// is not NULL.
std::string contains_pattern(std::string_view text) {
  std::string p = "%";
  p += text;
  p += '%';
  return p;
}

}  // namespace

Result<std::vector<NodeRow>> nodes_by_kind(sql::Connection& conn, std::span<const std::string> kinds,
                                           const std::optional<std::string>& file_pattern) {
  // With no kinds nothing can match, so the empty result is returned before an IN list with no
  // members is built.
  if (kinds.empty()) return std::vector<NodeRow>();
  std::string sql = in_list_sql(kNodesByKindSql, kinds.size(), file_pattern ? kFilePathLikeTail : "");
  HV_ASSIGN(sql::Statement stmt, prepare_counted(conn, sql, kinds.size() + (file_pattern ? 1 : 0)));
  HV_TRY(bind_list(stmt, 1, kinds));
  // The pattern's placeholder follows the IN list, so its index depends on the list length: with
  // three kinds bound at 1 to 3, it is parameter 4.
  if (file_pattern) HV_TRY(stmt.bind_text(static_cast<int>(kinds.size()) + 1, contains_pattern(*file_pattern)));
  return collect_node_rows(stmt);
}

Result<std::vector<NodeRow>> nodes_by_parent_and_name(sql::Connection& conn, std::string_view parent_name,
                                                      std::string_view name, std::span<const std::string> kinds) {
  if (kinds.empty()) return std::vector<NodeRow>();
  // The two extra values are the parent and the name, whose placeholders come before the list;
  // that is why the kinds start at 3.
  HV_ASSIGN(sql::Statement stmt,
            prepare_counted(conn, in_list_sql(kNodesByParentAndNameSql, kinds.size()), kinds.size() + 2));
  HV_TRY(stmt.bind_text(1, parent_name));
  HV_TRY(stmt.bind_text(2, name));
  HV_TRY(bind_list(stmt, 3, kinds));
  return collect_node_rows(stmt);
}

Result<std::vector<NodeRow>> nodes_by_size(sql::Connection& conn, const NodeSizeFilter& filter) {
  std::string sql = "SELECT * FROM nodes WHERE line_start IS NOT NULL AND line_end IS NOT NULL AND ";
  sql += kSpan;
  sql += " >= ?";
  if (filter.max_lines) {
    sql += " AND ";
    sql += kSpan;
    sql += " <= ?";
  }
  // These flags decide both whether a clause is added and whether its value is bound, which keeps
  // the placeholder count and the bindings in step.
  bool by_kind = filter.kind && !filter.kind->empty();
  bool by_path = filter.file_path_pattern && !filter.file_path_pattern->empty();
  if (by_kind) sql += " AND kind = ?";
  if (by_path) sql += " AND file_path LIKE ?";
  sql += " ORDER BY ";
  sql += kSpan;
  sql += " DESC LIMIT ?";
  HV_ASSIGN(sql::Statement stmt, conn.prepare(sql));
  // The index advances only for clauses that are present. With no max_lines but a kind and a path,
  // the kind is parameter 2, the path 3 and the limit 4.
  int i = 1;
  HV_TRY(stmt.bind_int(i++, filter.min_lines));
  if (filter.max_lines) HV_TRY(stmt.bind_int(i++, *filter.max_lines));
  if (by_kind) HV_TRY(stmt.bind_text(i++, *filter.kind));
  if (by_path) HV_TRY(stmt.bind_text(i++, contains_pattern(*filter.file_path_pattern)));
  HV_TRY(stmt.bind_int(i++, filter.limit));
  return collect_node_rows(stmt);
}

Result<std::unordered_map<std::string, int64_t>> count_nodes_by_name(sql::Connection& conn,
                                                                     std::span<const std::string> kinds,
                                                                     bool include_tests) {
  std::unordered_map<std::string, int64_t> out;
  if (kinds.empty()) return out;
  std::string tail = include_tests ? " GROUP BY name" : " AND is_test = 0 GROUP BY name";
  HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kCountByNameSql, kinds, tail));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    HV_ASSIGN(std::string name, stmt.get_text(0));
    HV_ASSIGN(int64_t n, stmt.get_int(1));
    // Grouping by name gives one row per name, so this assignment does not overwrite an earlier
    // count.
    out[std::move(name)] = n;
  }
}

Result<int64_t> count_non_file_nodes(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kCountNonFileSql));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return int64_t{0};
  return stmt.get_int(0);
}

Result<std::vector<std::string>> all_file_paths(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kAllFilesSql));
  return collect_text_rows(stmt);
}

}  // namespace holvek
