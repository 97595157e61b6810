// loaders.cpp: shared readers of stored graph slices (see loaders.h).
#include "graph/loaders.h"

#include <string_view>

#include "graph/in_list.h"

namespace holvek {

namespace {

// A plain scan with no ORDER BY, so a caller that needs a fixed order has to sort the rows itself.
constexpr std::string_view kLoadNodesSql = "SELECT * FROM nodes";
// Its WHERE clause has to stay the same as the one in kCountNonFileNodesSql, since
// load_graph_nodes reserves room by that count before running this.
constexpr std::string_view kLoadNonFileNodesSql = "SELECT * FROM nodes WHERE kind != 'File'";
constexpr std::string_view kLoadAllEdgesSql = "SELECT * FROM edges";
constexpr std::string_view kCountNodesSql = "SELECT COUNT(*) FROM nodes";
constexpr std::string_view kCountNonFileNodesSql = "SELECT COUNT(*) FROM nodes WHERE kind != 'File'";
constexpr std::string_view kCountEdgesSql = "SELECT COUNT(*) FROM edges";
// MIN and MAX over an empty table give NULL; IFNULL turns both into 0, so the integer reads in
// edge_id_span always find a number.
constexpr std::string_view kEdgeIdSpanSql = "SELECT COUNT(*), IFNULL(MIN(id), 0), IFNULL(MAX(id), 0) FROM edges";
// BETWEEN takes in both ends, so the next part has to start at the previous last + 1; starting at
// the same id would load that edge twice.
constexpr std::string_view kLoadEdgesBetweenSql = "SELECT * FROM edges WHERE id BETWEEN ?1 AND ?2";
// The text stops after the opening parenthesis because prepare_in_list completes the list for each
// chunk; the other statements here that end in "IN (" work the same way.
constexpr std::string_view kCommunityNodesSql = "SELECT * FROM nodes WHERE kind != 'File' AND community_id IN (";

// The community edge slices bind the whole id set once as a JSON array, so
// an edge whose endpoints sit in communities far apart in the list is
// still seen by the inside-only form.
constexpr std::string_view kCommunityEdgesEitherSql =
    "SELECT e.* FROM edges e JOIN nodes n ON n.qualified_name = e.source_qualified "
    "WHERE n.kind != 'File' AND n.community_id IN (SELECT value FROM json_each(?1)) "
    "UNION SELECT e.* FROM edges e JOIN nodes n ON n.qualified_name = e.target_qualified "
    "WHERE n.kind != 'File' AND n.community_id IN (SELECT value FROM json_each(?1))";
// ?1 appears twice but is one parameter, so a single bind serves both endpoint tests.
constexpr std::string_view kCommunityEdgesInsideSql =
    "SELECT e.* FROM edges e JOIN nodes s ON s.qualified_name = e.source_qualified "
    "JOIN nodes t ON t.qualified_name = e.target_qualified "
    "WHERE s.kind != 'File' AND t.kind != 'File' "
    "AND s.community_id IN (SELECT value FROM json_each(?1)) "
    "AND t.community_id IN (SELECT value FROM json_each(?1))";

constexpr std::string_view kFilesMatchingSql = "SELECT DISTINCT file_path FROM nodes WHERE file_path LIKE ?";
// Leaving NULL out here lets count_affected_communities read each id as a plain integer, and keeps
// "no community" from counting as one.
constexpr std::string_view kAffectedCommunitiesSql =
    "SELECT DISTINCT community_id FROM nodes WHERE community_id IS NOT NULL AND file_path IN (";
constexpr std::string_view kCountCommunitiesSql = "SELECT COUNT(*) FROM communities";
// "+" keeps the search on the listed files, not on the NULL community key
// that every File node shares.
constexpr std::string_view kUnassignedNodesSql =
    "SELECT COUNT(*) FROM nodes WHERE +community_id IS NULL AND kind != 'File' AND file_path IN (";
constexpr std::string_view kCommunityByIdSql = "SELECT id, community_id FROM nodes WHERE id IN (";
// The GROUP BY has to follow the closed list, so count_flow_memberships_for_nodes passes it as the
// tail. A node without memberships gives no row at all.
constexpr std::string_view kFlowMembershipCountSql =
    "SELECT node_id, COUNT(*) FROM flow_memberships WHERE node_id IN (";
// An inner join: a membership whose flow_id matches no flow gives no row and so adds nothing to
// its node's list.
constexpr std::string_view kFlowCriticalitySql =
    "SELECT fm.node_id, f.criticality FROM flows f JOIN flow_memberships fm ON fm.flow_id = f.id "
    "WHERE fm.node_id IN (";
constexpr std::string_view kCommunityByNameSql =
    "SELECT qualified_name, community_id FROM nodes WHERE qualified_name IN (";
constexpr std::string_view kCountFileNodesSql = "SELECT COUNT(*) FROM nodes WHERE kind = 'File'";
constexpr std::string_view kTestsOfNodeSql =
    "SELECT target_qualified FROM edges WHERE source_qualified = ? AND kind = 'TESTED_BY'";
constexpr std::string_view kNodeBriefSql =
    "SELECT name, qualified_name, file_path, kind FROM nodes WHERE qualified_name = ?";

// Runs a statement that takes no parameters and reads the first column of its first row. COUNT(*)
// gives one row even for an empty table; the 0 covers a statement that gives none.
Result<int64_t> single_count(sql::Connection& conn, std::string_view sql_text) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(sql_text));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return int64_t{0};
  return stmt.get_int(0);
}

}  // namespace

// The whole-table loaders count the rows first (an index scan, far cheaper
// than moving every row on each growth of the vector); the count is only a
// reservation, so a row written in between does no harm.
Result<std::vector<NodeRow>> load_nodes(sql::Connection& conn, RowFields fields) {
  HV_ASSIGN(int64_t count, single_count(conn, kCountNodesSql));
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kLoadNodesSql));
  return collect_node_rows(stmt, static_cast<size_t>(count), fields);
}

Result<std::vector<EdgeRow>> load_all_edges(sql::Connection& conn, RowFields fields) {
  HV_ASSIGN(int64_t count, single_count(conn, kCountEdgesSql));
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kLoadAllEdgesSql));
  return collect_edge_rows(stmt, static_cast<size_t>(count), fields);
}

// Ids may have gaps, so count can be smaller than last - first + 1: edges 3, 7 and 9 give count 3,
// first 3, last 9. Parts cut by id range can therefore hold uneven numbers of edges.
Result<EdgeIdSpan> edge_id_span(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kEdgeIdSpanSql));
  HV_ASSIGN(bool row, stmt.step());
  EdgeIdSpan span;
  if (!row) return span;
  HV_ASSIGN(span.count, stmt.get_int(0));
  HV_ASSIGN(span.first, stmt.get_int(1));
  HV_ASSIGN(span.last, stmt.get_int(2));
  return span;
}

// With first greater than last the range matches nothing and the result is empty. `reserve` only
// sizes the vector and doesn't limit how many edges come back.
Result<std::vector<EdgeRow>> load_edges_between(sql::Connection& conn, int64_t first, int64_t last,
                                                size_t reserve) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kLoadEdgesBetweenSql));
  HV_TRY(stmt.bind_int(1, first));
  HV_TRY(stmt.bind_int(2, last));
  return collect_edge_rows(stmt, reserve);
}

Result<std::vector<NodeRow>> load_graph_nodes(sql::Connection& conn, bool exclude_files, RowFields fields) {
  if (!exclude_files) return load_nodes(conn, fields);
  HV_ASSIGN(int64_t count, single_count(conn, kCountNonFileNodesSql));
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kLoadNonFileNodesSql));
  return collect_node_rows(stmt, static_cast<size_t>(count), fields);
}

// Runs one query per chunk and joins the results, so rows follow the order of the chunks. The ids
// need to be distinct: IN matches a repeated id once within a chunk, but a repeat that falls into
// a later chunk brings its nodes again.
Result<std::vector<NodeRow>> load_community_nodes(sql::Connection& conn,
                                                  std::span<const int64_t> community_ids, RowFields fields) {
  std::vector<NodeRow> out;
  HV_TRY(for_each_chunk(community_ids, kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kCommunityNodesSql, chunk));
    HV_ASSIGN(std::vector<NodeRow> rows, collect_node_rows(stmt, 0, fields));
    for (NodeRow& r : rows) out.push_back(std::move(r));
    return {};
  }));
  return out;
}

// Unlike the node slice this runs a single statement over the whole id set, then filters the rows
// by edge id.
Result<std::vector<EdgeRow>> load_community_edges(sql::Connection& conn,
                                                  std::span<const int64_t> community_ids,
                                                  bool either_endpoint, RowFields fields) {
  if (community_ids.empty()) return std::vector<EdgeRow>();
  HV_ASSIGN(sql::Statement stmt,
            conn.prepare(either_endpoint ? kCommunityEdgesEitherSql : kCommunityEdgesInsideSql));
  HV_TRY(stmt.bind_text(1, json_array_of(community_ids)));
  HV_ASSIGN(std::vector<EdgeRow> rows, collect_edge_rows(stmt, 0, fields));
  // UNION already removes repeats of whole rows; keep one row per id.
  std::unordered_set<int64_t> seen;
  std::vector<EdgeRow> out;
  out.reserve(rows.size());
  // insert().second is true only the first time an id is met, so the first row of each id stays
  // and the order of the query is kept.
  for (EdgeRow& r : rows)
    if (seen.insert(r.id).second) out.push_back(std::move(r));
  return out;
}

// Puts "%" before the pattern, so "util.py" finds "src/util.py" and also "src/myutil.py". A "%" or
// "_" inside the pattern acts as a wildcard too, and an empty pattern becomes "%", which matches
// every path.
Result<std::vector<std::string>> get_files_matching(sql::Connection& conn, std::string_view pattern) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kFilesMatchingSql));
  std::string like = "%";
  like += pattern;
  HV_TRY(stmt.bind_text(1, like));
  return collect_text_rows(stmt);
}

// Works in two stages: it first collects the distinct communities of the files' nodes, and only
// when there are none looks for nodes still waiting for one.
Result<int64_t> count_affected_communities(sql::Connection& conn, std::span<const std::string> file_paths) {
  if (file_paths.empty()) return int64_t{0};
  // DISTINCT only holds within one chunk's query; the set joins the chunks, so a community found
  // by two of them counts once.
  std::unordered_set<int64_t> communities;
  HV_TRY(for_each_chunk(file_paths, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kAffectedCommunitiesSql, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      communities.insert(id);
    }
  }));
  // Nodes without a community don't add to this number: files touching communities 3 and 8 give 2,
  // whether or not they also hold unassigned nodes.
  if (!communities.empty()) return static_cast<int64_t>(communities.size());
  // With no community stored at all, nodes without one are no sign of a change, so the second
  // search is skipped.
  HV_ASSIGN(int64_t stored, single_count(conn, kCountCommunitiesSql));
  if (stored == 0) return int64_t{0};
  bool unassigned = false;
  HV_TRY(for_each_chunk(file_paths, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    // Returning success doesn't end for_each_chunk, so once one chunk has found a node the
    // remaining ones return here without a query.
    if (unassigned) return {};
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kUnassignedNodesSql, chunk));
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    HV_ASSIGN(int64_t n, stmt.get_int(0));
    if (n > 0) unassigned = true;
    return {};
  }));
  // A yes-or-no answer given as a count: twenty unassigned nodes still give 1.
  return int64_t{unassigned ? 1 : 0};
}

Result<std::unordered_map<int64_t, std::optional<int64_t>>> get_community_ids_by_node_ids(
    sql::Connection& conn, std::span<const int64_t> node_ids) {
  std::unordered_map<int64_t, std::optional<int64_t>> out;
  out.reserve(node_ids.size());
  // Seeding comes before the queries because an id without a node gives no row to add its key
  // later. A repeated id is ignored by emplace.
  for (int64_t id : node_ids) out.emplace(id, std::nullopt);
  HV_TRY(for_each_chunk(node_ids, kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kCommunityByIdSql, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      HV_ASSIGN(std::optional<int64_t> community, stmt.get_opt_int(1));
      // A node with a NULL community stores nullopt again, so the caller can't tell it from a node
      // that doesn't exist.
      out[id] = community;
    }
  }));
  return out;
}

Result<std::unordered_map<int64_t, int64_t>> count_flow_memberships_for_nodes(sql::Connection& conn,
                                                                              std::span<const int64_t> node_ids) {
  std::unordered_map<int64_t, int64_t> out;
  out.reserve(node_ids.size());
  for (int64_t id : node_ids) out.emplace(id, 0);
  HV_TRY(for_each_chunk(node_ids, kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kFlowMembershipCountSql, chunk, " GROUP BY node_id"));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      HV_ASSIGN(int64_t n, stmt.get_int(1));
      // Assigned, not added: an id repeated in a later chunk gets its full count again, so a node
      // with 3 memberships stays at 3.
      out[id] = n;
    }
  }));
  return out;
}

// Gathers one value per flow a node belongs to, in no set order. Values are appended, so the ids
// need to be distinct: a repeat in a later chunk would append the same values a second time.
Result<std::unordered_map<int64_t, std::vector<double>>> get_flow_criticalities_for_nodes(
    sql::Connection& conn, std::span<const int64_t> node_ids) {
  std::unordered_map<int64_t, std::vector<double>> out;
  out.reserve(node_ids.size());
  for (int64_t id : node_ids) out.emplace(id, std::vector<double>());
  HV_TRY(for_each_chunk(node_ids, kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kFlowCriticalitySql, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      HV_ASSIGN(std::optional<double> criticality, stmt.get_opt_real(1));
      // A NULL criticality fails the whole call, and the lists gathered so far are dropped with
      // it.
      if (!criticality) return fail(GraphError::sqlite("Invalid column type Null at index: 1, name: criticality"));
      out[id].push_back(*criticality);
    }
  }));
  return out;
}

// The map isn't seeded with the requested names, so here a missing key means no such node, while a
// key holding nullopt means a node without a community.
Result<std::unordered_map<std::string, std::optional<int64_t>>> get_community_ids_by_qualified_names(
    sql::Connection& conn, std::span<const std::string> qualified_names) {
  std::unordered_map<std::string, std::optional<int64_t>> out;
  HV_TRY(for_each_chunk(qualified_names, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kCommunityByNameSql, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(std::string name, stmt.get_text(0));
      HV_ASSIGN(std::optional<int64_t> community, stmt.get_opt_int(1));
      out[std::move(name)] = community;
    }
  }));
  return out;
}

Result<int64_t> count_file_nodes(sql::Connection& conn) { return single_count(conn, kCountFileNodesSql); }

// The edge runs from the tested node to its test, which is why the name is matched against the
// source and the target is returned.
Result<std::vector<std::string>> tests_of_node(sql::Connection& conn, std::string_view qualified_name) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kTestsOfNodeSql));
  HV_TRY(stmt.bind_text(1, qualified_name));
  return collect_text_rows(stmt);
}

Result<std::optional<JsonValue>> node_brief_by_qualified_name(sql::Connection& conn,
                                                              std::string_view qualified_name, bool indirect) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kNodeBriefSql));
  HV_TRY(stmt.bind_text(1, qualified_name));
  HV_ASSIGN(bool row, stmt.step());
  // An unknown name is a successful result without a value; an error is returned only when a
  // database call fails.
  if (!row) return std::optional<JsonValue>();
  JsonValue brief = JsonValue::object();
  HV_ASSIGN(std::string name, stmt.get_text(0));
  HV_ASSIGN(std::string qn, stmt.get_text(1));
  HV_ASSIGN(std::string path, stmt.get_text(2));
  HV_ASSIGN(std::string kind, stmt.get_text(3));
  brief["name"] = std::move(name);
  brief["qualified_name"] = std::move(qn);
  brief["file_path"] = std::move(path);
  brief["kind"] = std::move(kind);
  // Not read from the store: the caller's flag is passed through unchanged.
  brief["indirect"] = indirect;
  return std::optional<JsonValue>(std::move(brief));
}

// Walks the names, not the map, because an unordered_map has no order to rely on. Names without an
// entry are left out, so the result can be shorter than the request; nodes are copied and the map
// stays as it was.
std::vector<NodeRow> nodes_in_request_order(std::span<const std::string> names,
                                            const std::unordered_map<std::string, NodeRow>& by_name) {
  std::vector<NodeRow> out;
  for (const std::string& name : names)
    if (auto it = by_name.find(name); it != by_name.end()) out.push_back(it->second);
  return out;
}

// Tests only each edge's target; the group's key plays no part. Edges are copied without removing
// repeats, so one listed in two groups comes out twice.
std::vector<EdgeRow> edges_into_name_set(const std::unordered_map<std::string, std::vector<EdgeRow>>& groups,
                                         const std::unordered_set<std::string>& names) {
  std::vector<EdgeRow> out;
  if (names.empty()) return out;
  for (const auto& [key, edges] : groups)
    for (const EdgeRow& e : edges)
      if (names.contains(e.target_qualified)) out.push_back(e);
  return out;
}

}  // namespace holvek
