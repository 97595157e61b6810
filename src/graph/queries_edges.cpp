// queries_edges.cpp: edge row-set queries (see queries_edges.h).
#include "graph/queries_edges.h"

#include "graph/in_list.h"
#include "graph/metadata.h"

namespace holvek {

namespace {

// Fetches sets of edges by their endpoints or ids, and steps through prepared statements one row
// at a time. Long name lists are split into chunks, each with a statement of its own, and the
// results are gathered in one container, so the functions take care that an edge found by more
// than one chunk is not added twice where that matters. edges_by_endpoint and edges_touching_nodes
// also search under the normalized key of a name; the other lookups match the stored text exactly.
// The first error ends a lookup, and the edges gathered so far are not returned.
constexpr std::string_view kEdgesWhereSql = "SELECT * FROM edges WHERE ";
constexpr std::string_view kEdgesBySourceInSql = "SELECT * FROM edges WHERE source_qualified IN (";
constexpr std::string_view kNodeIdExistsSql = "SELECT 1 FROM nodes WHERE id = ?";
// CROSS JOIN keeps the list as the outer loop: rows come in list order.
constexpr std::string_view kEdgesByIdListSql =
    "SELECT e.* FROM json_each(?1) AS j CROSS JOIN edges AS e ON e.id = j.value";

}  // namespace

// A column name cannot be bound as a parameter, so the callers splice this literal into the SQL
// text.
const char* endpoint_column_name(EndpointColumn column) {
  return column == EndpointColumn::Source ? "source_qualified" : "target_qualified";
}

Result<EdgeMap> edges_by_endpoint_set(sql::Connection& conn, EndpointColumn column,
                                      std::span<const std::string> names, std::span<const std::string> kinds) {
  EdgeMap out;
  if (names.empty()) return out;
  // A name repeated in two different chunks would have its edges appended twice under the same
  // key, so duplicates are removed first. The order of first appearance is kept.
  std::vector<std::string> distinct;
  std::unordered_set<std::string> seen;
  for (const std::string& n : names)
    if (seen.insert(n).second) distinct.push_back(n);
  const char* col = endpoint_column_name(column);
  std::string kind_clause;
  // No kinds means no restriction, not an empty result.
  if (!kinds.empty()) kind_clause = " AND kind IN (" + placeholder_list(kinds.size()) + ")";
  HV_TRY(for_each_chunk(std::span<const std::string>(distinct), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          std::string sql(kEdgesWhereSql);
                          sql += col;
                          sql += " IN (" + placeholder_list(chunk.size()) + ")" + kind_clause;
                          HV_ASSIGN(sql::Statement stmt, prepare_counted(conn, sql, chunk.size() + kinds.size()));
                          HV_TRY(bind_list(stmt, 1, chunk));
                          // The kinds are numbered after the names: with 3 names and 2 kinds, the
                          // names are parameters 1 to 3 and the kinds 4 and 5.
                          HV_TRY(bind_list(stmt, static_cast<int>(chunk.size()) + 1, kinds));
                          HV_ASSIGN(int key_col, stmt.column_index(col));
                          HV_ASSIGN(EdgeColumns columns, edge_columns(stmt));
                          for (;;) {
                            HV_ASSIGN(bool row, stmt.step());
                            // Ends this chunk only; for_each_chunk goes on with the next one.
                            if (!row) return {};
                            HV_ASSIGN(std::string key, stmt.get_text(key_col));
                            HV_ASSIGN(EdgeRow e, edge_from_row(stmt, columns));
                            // Keyed by the text stored in the matched column. Names without edges
                            // get no entry, unlike in edges_touching_nodes.
                            out[std::move(key)].push_back(std::move(e));
                          }
                        }));
  return out;
}

// Returns one text per matching edge, so a value shared by several edges appears several times; a
// caller that needs distinct values must reduce them itself.
Result<std::vector<std::string>> edge_column_by_endpoint_set(sql::Connection& conn, EndpointColumn match,
                                                             EndpointColumn select,
                                                             std::span<const std::string> names) {
  std::vector<std::string> out;
  std::string head = std::string("SELECT ") + endpoint_column_name(select) + " FROM edges WHERE " +
                     endpoint_column_name(match) + " IN (";
  HV_TRY(for_each_chunk(names, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, head, chunk));
    HV_ASSIGN(std::vector<std::string> texts, collect_text_rows(stmt));
    for (std::string& t : texts) out.push_back(std::move(t));
    return {};
  }));
  return out;
}

Result<std::vector<std::string>> key_lookup_variants(sql::Connection& conn, std::string_view key) {
  return qualified_lookup_keys(conn, key);
}

Result<std::vector<EdgeRow>> edges_by_endpoint(sql::Connection& conn, EndpointColumn column,
                                               std::string_view name) {
  // Only two texts can come out of this, one per column, so the cached statement is shared by all
  // names.
  std::string sql(kEdgesWhereSql);
  sql += endpoint_column_name(column);
  sql += " = ?";
  HV_ASSIGN(std::vector<std::string> keys, key_lookup_variants(conn, name));
  std::vector<EdgeRow> out;
  std::unordered_set<int64_t> seen;
  for (const std::string& key : keys) {
    HV_ASSIGN(sql::Statement stmt, conn.cached(sql));
    HV_TRY(stmt.bind_text(1, key));
    HV_ASSIGN(std::vector<EdgeRow> rows, collect_edge_rows(stmt));
    for (EdgeRow& e : rows)
      if (seen.insert(e.id).second) out.push_back(std::move(e));
  }
  return out;
}

// The query matches the sources and the set lookup below checks the targets, because a pair of
// names may fall into different chunks. The set holds no duplicates and an edge has one source, so
// each edge is found in one chunk only. The order follows the set's iteration and is unspecified.
Result<std::vector<EdgeRow>> edges_among(sql::Connection& conn, const std::unordered_set<std::string>& names) {
  std::vector<EdgeRow> out;
  if (names.empty()) return out;
  std::vector<std::string> members(names.begin(), names.end());
  HV_TRY(for_each_chunk(std::span<const std::string>(members), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kEdgesBySourceInSql, chunk));
                          HV_ASSIGN(std::vector<EdgeRow> rows, collect_edge_rows(stmt));
                          for (EdgeRow& e : rows)
                            if (names.contains(e.target_qualified)) out.push_back(std::move(e));
                          return {};
                        }));
  return out;
}

Result<std::vector<EdgeRow>> edges_by_ids(sql::Connection& conn, std::span<const int64_t> ids) {
  if (ids.empty()) return std::vector<EdgeRow>();
  // The ids travel as one JSON array in a single parameter, so the list needs no chunks and the
  // SQL text stays the same for any length. An id without an edge yields no row, and an id listed
  // twice yields its edge twice.
  HV_ASSIGN(sql::Statement stmt, conn.cached(kEdgesByIdListSql));
  HV_TRY(stmt.bind_text(1, json_array_of(ids)));
  return collect_edge_rows(stmt);
}

Result<std::pair<EdgeMap, EdgeMap>> edges_touching_nodes(sql::Connection& conn,
                                                         std::span<const std::string> names) {
  std::pair<EdgeMap, EdgeMap> out;
  if (names.empty()) return out;
  auto& [by_source, by_target] = out;
  by_source.reserve(names.size());
  by_target.reserve(names.size());
  // Every requested name gets an entry in both maps, even if it has no edges. The lookup in
  // place() also relies on these entries to recognise a requested name.
  for (const std::string& n : names) {
    by_source.try_emplace(n);
    by_target.try_emplace(n);
  }
  std::unordered_set<std::string> key_set;
  // normalised key -> the requested names whose normalised form it is.
  std::unordered_map<std::string, std::vector<std::string>> owners;
  for (const std::string& n : names) {
    key_set.insert(n);
    // Stored endpoints may use either spelling, so both the name and its normalized key are
    // searched. With root "/r", "/r/a.c::f" and "a.c::f" share the key "a.c::f", and both then own
    // the edges stored under it.
    HV_ASSIGN(std::string key, normalize_qualified_key(conn, n));
    key_set.insert(key);
    owners[std::move(key)].push_back(n);
  }
  // The same edge can be read twice, by its source in one chunk and by its target in another. The
  // ids seen are kept per name and direction, so it is still added once to each list; this also
  // covers a name requested twice.
  std::unordered_map<std::string, std::unordered_set<int64_t>> seen_source, seen_target;
  auto place = [&](const EdgeRow& e, const std::string& endpoint, EdgeMap& map,
                   std::unordered_map<std::string, std::unordered_set<int64_t>>& seen) {
    auto put = [&](const std::string& name) {
      if (seen[name].insert(e.id).second) map[name].push_back(e);
    };
    // An endpoint stored in normalized form goes to every name that owns it. One stored as
    // "/r/a.c::f" is no normalized key under root "/r", so it is matched as a requested name
    // instead. An endpoint that is neither, usually the far end of the edge, is ignored.
    if (auto it = owners.find(endpoint); it != owners.end()) {
      for (const std::string& name : it->second) put(name);
    } else if (map.contains(endpoint)) {
      put(endpoint);
    }
  };
  std::vector<std::string> keys(key_set.begin(), key_set.end());
  // Each name is bound twice, once per column, hence the separate chunk size for this query.
  HV_TRY(for_each_chunk(std::span<const std::string>(keys), kInListChunkTwice,
                        [&](std::span<const std::string> chunk) -> Status {
                          std::string p = placeholder_list(chunk.size());
                          std::string sql = "SELECT * FROM edges WHERE source_qualified IN (" + p +
                                            ") OR target_qualified IN (" + p + ")";
                          HV_ASSIGN(sql::Statement stmt, prepare_counted(conn, sql, 2 * chunk.size()));
                          HV_TRY(bind_list(stmt, 1, chunk));
                          // The second list needs its own copy of the names: with 3 names they are
                          // parameters 4 to 6.
                          HV_TRY(bind_list(stmt, static_cast<int>(chunk.size()) + 1, chunk));
                          HV_ASSIGN(std::vector<EdgeRow> rows, collect_edge_rows(stmt));
                          // A row does not tell which condition it met, so both endpoints are
                          // tried. An edge from a node to itself lands in both maps.
                          for (const EdgeRow& e : rows) {
                            place(e, e.source_qualified, by_source, seen_source);
                            place(e, e.target_qualified, by_target, seen_target);
                          }
                          return {};
                        }));
  return out;
}

// Called repeatedly on a statement the caller has prepared and bound. An empty optional marks the
// end of the rows, while an empty text is still a row.
Result<std::optional<std::string>> next_single_text_row(sql::Statement& rows) {
  HV_ASSIGN(bool row, rows.step());
  if (!row) return std::optional<std::string>();
  HV_ASSIGN(std::string text, rows.get_text(0));
  return std::optional<std::string>(std::move(text));
}

// Nullopt stands for both the end of the rows and an error, so the caller must look at `failure`
// after the loop. It is set only on an error and otherwise left as it was, so it should be empty
// at the start.
std::optional<FlowPathRow> next_flow_path_row(sql::Statement& rows, std::optional<GraphError>& failure) {
  // The lambda returns a Result so that the HV_ASSIGN steps can pass an error out; the enclosing
  // function returns a plain optional and could not.
  auto read = [&]() -> Result<std::optional<FlowPathRow>> {
    HV_ASSIGN(bool row, rows.step());
    if (!row) return std::optional<FlowPathRow>();
    FlowPathRow r;
    HV_ASSIGN(r.id, rows.get_int(0));
    HV_ASSIGN(r.entry_point_id, rows.get_int(1));
    // The columns are read by position, so the caller's query must select the id, the entry point
    // id and the path JSON in this order.
    HV_ASSIGN(r.path_json, rows.get_text(2));
    return std::optional<FlowPathRow>(std::move(r));
  };
  auto r = read();
  if (!r) {
    failure = std::move(r.error());
    return std::nullopt;
  }
  return std::move(*r);
}

Result<bool> node_id_exists(sql::Connection& conn, int64_t id) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kNodeIdExistsSql));
  HV_TRY(stmt.bind_int(1, id));
  return stmt.step();
}

}  // namespace holvek
