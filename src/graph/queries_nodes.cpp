// queries_nodes.cpp: node row-set queries and node lookups (see
// queries_nodes.h).
#include "graph/queries_nodes.h"

#include <algorithm>

#include "graph/in_list.h"
#include "graph/metadata.h"

namespace holvek {

namespace {

// Looks up nodes by name, id, path or community, one at a time or in sets. Set lookups gather
// distinct keys where needed, split them into chunks for IN lists, and then map the rows back to
// what was requested, since SQL returns them under their stored spelling. Path and non-exact name
// lookups first expand a request into its stored and normalised forms; the exact variants skip
// that step. One function runs no SQL and rebuilds the order of an earlier lookup from rows
// already in memory.
constexpr std::string_view kNodesByQualifiedNameInSql = "SELECT * FROM nodes WHERE qualified_name IN (";
constexpr std::string_view kNodesByIdInSql = "SELECT * FROM nodes WHERE id IN (";
constexpr std::string_view kNodesByFilePathInSql = "SELECT * FROM nodes WHERE file_path IN (";
constexpr std::string_view kNodeIdsByFilePathInSql = "SELECT id FROM nodes WHERE file_path IN (";
constexpr std::string_view kNodeByQualifiedNameSql = "SELECT * FROM nodes WHERE qualified_name = ?";
constexpr std::string_view kNodeByIdSql = "SELECT * FROM nodes WHERE id = ?";
constexpr std::string_view kNodeKindByIdSql = "SELECT kind FROM nodes WHERE id = ?";
constexpr std::string_view kNodesByFilePathSql = "SELECT * FROM nodes WHERE file_path = ?";
constexpr std::string_view kNodesByCommunitySql = "SELECT * FROM nodes WHERE community_id = ?";
// CROSS JOIN keeps the list as the outer loop: rows come in list order.
constexpr std::string_view kNodesByNameListSql =
    "SELECT n.* FROM json_each(?1) AS j CROSS JOIN nodes AS n ON n.qualified_name = j.value";

}  // namespace

Result<std::vector<std::string>> file_path_lookup_variants(sql::Connection& conn, std::string_view path) {
  return file_path_lookup_keys(conn, path);
}

Result<std::vector<std::string>> normalize_file_path_keys(sql::Connection& conn,
                                                          std::span<const std::string> paths) {
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  for (const std::string& path : paths) {
    HV_ASSIGN(std::vector<std::string> variants, file_path_lookup_variants(conn, path));
    // Two requests can share a key: with root "/r", "/r/a.py" and then "a.py" give "/r/a.py" and
    // "a.py" once each. The set takes its own copy of the string before the vector takes the
    // original.
    for (std::string& v : variants)
      if (seen.insert(v).second) keys.push_back(std::move(v));
  }
  return keys;
}

// Works in two passes: it first fetches rows for both spellings of all names, then picks a row for
// each request. Choosing after all chunks are read lets the exact spelling win whatever order the
// rows arrive in.
Result<std::unordered_map<std::string, NodeRow>> nodes_by_qualified_names(sql::Connection& conn,
                                                                          std::span<const std::string> names) {
  std::unordered_map<std::string, NodeRow> out;
  if (names.empty()) return out;
  std::unordered_map<std::string, std::string> normalised;
  std::unordered_set<std::string> key_set;
  for (const std::string& name : names) {
    HV_ASSIGN(std::string key, normalize_qualified_key(conn, name));
    // Both spellings go into one set, so a name that is also the normalised form of another is
    // queried once.
    key_set.insert(name);
    if (key != name) key_set.insert(key);
    normalised[name] = std::move(key);
  }
  std::vector<std::string> keys(key_set.begin(), key_set.end());
  std::unordered_map<std::string, NodeRow> by_name;
  HV_TRY(for_each_chunk(std::span<const std::string>(keys), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kNodesByQualifiedNameInSql, chunk));
                          HV_ASSIGN(std::vector<NodeRow> rows, collect_node_rows(stmt));
                          for (NodeRow& r : rows) {
                            // The name is copied first because the row that holds it is moved in
                            // the next call.
                            std::string qn = r.qualified_name;
                            by_name.try_emplace(std::move(qn), std::move(r));
                          }
                          return {};
                        }));
  for (const std::string& name : names) {
    if (auto it = by_name.find(name); it != by_name.end()) {
      // The row is copied, not moved, because two requested names may lead to the same node, one
      // directly and the other through its normalised form.
      out.insert_or_assign(name, it->second);
    } else if (auto nt = by_name.find(normalised[name]); nt != by_name.end()) {
      out.insert_or_assign(name, nt->second);
    }
  }
  return out;
}

// Rows are appended chunk by chunk. A name repeated within one chunk matches its row once, but a
// name that falls in two chunks returns the row twice; nodes_in_exact_lookup_order reproduces
// this.
Result<std::vector<NodeRow>> nodes_by_exact_qualified_names(sql::Connection& conn,
                                                            std::span<const std::string> names) {
  std::vector<NodeRow> out;
  HV_TRY(for_each_chunk(names, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kNodesByQualifiedNameInSql, chunk));
    HV_ASSIGN(std::vector<NodeRow> rows, collect_node_rows(stmt));
    for (NodeRow& r : rows) out.push_back(std::move(r));
    return {};
  }));
  return out;
}

Result<std::vector<NodeRow>> nodes_by_exact_qualified_names_in_order(sql::Connection& conn,
                                                                     std::span<const std::string> names) {
  if (names.empty()) return std::vector<NodeRow>();
  HV_ASSIGN(sql::Statement stmt, conn.cached(kNodesByNameListSql));
  // The whole list travels as one JSON text parameter, so this query needs no chunking and list
  // order and repeats survive across any length.
  HV_TRY(stmt.bind_text(1, json_array_of(names)));
  return collect_node_rows(stmt);
}

// Replays the chunked lookup on row positions instead of rows: it finds the positions for each
// chunk, sorts and dedupes them, and only then builds the output. Names without a row are dropped.
std::vector<NodeRow> nodes_in_exact_lookup_order(std::span<const std::string> names, std::vector<NodeRow>&& rows) {
  // The keys are views into the rows' own strings, so no row may be moved until the lookups and
  // sorts below are done. Moves happen only in the last loop.
  std::unordered_map<std::string_view, size_t> row_of;
  row_of.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) row_of.emplace(rows[i].qualified_name, i);
  // Row positions in output order; a row listed again (its name in two
  // chunks) is copied, its last listing moved.
  std::vector<size_t> order;
  // The chunk size must be the one the SQL lookup uses, because sorting is per chunk. With chunks
  // of 450, "b" at index 0 and "a" at index 450 come out as b, a; within one chunk they would come
  // out as a, b.
  for (size_t first = 0; first < names.size(); first += kInListChunk) {
    std::vector<size_t> chunk;
    for (size_t i = first; i < std::min(names.size(), first + kInListChunk); ++i)
      if (auto it = row_of.find(names[i]); it != row_of.end()) chunk.push_back(it->second);
    std::sort(chunk.begin(), chunk.end(),
              [&](size_t a, size_t b) { return rows[a].qualified_name < rows[b].qualified_name; });
    // Each name maps to one position, so repeats are equal numbers that the sort has placed side
    // by side, as unique requires.
    chunk.erase(std::unique(chunk.begin(), chunk.end()), chunk.end());
    order.insert(order.end(), chunk.begin(), chunk.end());
  }
  // Holds the final index at which each row is listed. For order 2, 0, 2 the entry for row 2 is 2,
  // so index 0 copies that row and index 2 moves it; moving it earlier would leave the later copy
  // empty.
  std::vector<size_t> last(rows.size(), 0);
  for (size_t k = 0; k < order.size(); ++k) last[order[k]] = k;
  std::vector<NodeRow> out;
  out.reserve(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    if (last[order[k]] == k)
      out.push_back(std::move(rows[order[k]]));
    else
      out.push_back(rows[order[k]]);
  }
  return out;
}

Result<std::unordered_map<int64_t, NodeRow>> nodes_by_ids(sql::Connection& conn, std::span<const int64_t> ids) {
  std::unordered_map<int64_t, NodeRow> out;
  std::vector<int64_t> distinct;
  std::unordered_set<int64_t> seen;
  // Repeated ids are dropped before chunking, so one id is not fetched again in a later chunk.
  for (int64_t id : ids)
    if (seen.insert(id).second) distinct.push_back(id);
  HV_TRY(for_each_chunk(std::span<const int64_t>(distinct), kInListChunk,
                        [&](std::span<const int64_t> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kNodesByIdInSql, chunk));
                          HV_ASSIGN(std::vector<NodeRow> rows, collect_node_rows(stmt));
                          for (NodeRow& r : rows) {
                            int64_t id = r.id;
                            out.insert_or_assign(id, std::move(r));
                          }
                          return {};
                        }));
  return out;
}

Result<std::unordered_map<std::string, std::vector<NodeRow>>> nodes_by_file_paths(
    sql::Connection& conn, std::span<const std::string> paths) {
  std::unordered_map<std::string, std::vector<NodeRow>> out;
  if (paths.empty()) return out;
  // Seeds an empty list for each path, so a path that finds no nodes is still present in the
  // result.
  for (const std::string& path : paths) out.try_emplace(path);
  // key -> the requested paths that own it, in request order.
  std::unordered_map<std::string, std::vector<std::string>> owners;
  for (const std::string& path : paths) {
    HV_ASSIGN(std::vector<std::string> keys, file_path_lookup_variants(conn, path));
    // Inverts the request: a key such as "a.py" can belong to both "/r/a.py" and "a.py", and its
    // rows must then reach both lists.
    for (std::string& key : keys) owners[std::move(key)].push_back(path);
  }
  std::unordered_map<std::string, std::unordered_set<int64_t>> placed;
  std::vector<std::string> keys;
  keys.reserve(owners.size());
  for (const auto& [key, _] : owners) keys.push_back(key);
  HV_TRY(for_each_chunk(std::span<const std::string>(keys), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kNodesByFilePathInSql, chunk));
                          HV_ASSIGN(std::vector<NodeRow> rows, collect_node_rows(stmt));
                          for (NodeRow& r : rows) {
                            auto it = owners.find(r.file_path);
                            if (it == owners.end()) continue;
                            // A path requested twice is listed twice as an owner, and the per-path
                            // id set keeps its nodes from being added again. Rows are copied
                            // because several paths may own them.
                            for (const std::string& path : it->second)
                              if (placed[path].insert(r.id).second) out[path].push_back(r);
                          }
                          return {};
                        }));
  return out;
}

// Tries the keys in order and stops at the first hit, so a node stored under the name as passed
// wins over one stored under the normalised form.
Result<std::optional<NodeRow>> node_by_qualified_name(sql::Connection& conn, std::string_view qualified_name) {
  HV_ASSIGN(std::vector<std::string> keys, qualified_lookup_keys(conn, qualified_name));
  for (const std::string& key : keys) {
    HV_ASSIGN(sql::Statement stmt, conn.cached(kNodeByQualifiedNameSql));
    HV_TRY(stmt.bind_text(1, key));
    HV_ASSIGN(bool row, stmt.step());
    if (!row) continue;
    HV_ASSIGN(NodeRow n, node_from_row(stmt));
    return std::optional<NodeRow>(std::move(n));
  }
  return std::optional<NodeRow>();
}

Result<std::optional<NodeRow>> node_by_id(sql::Connection& conn, int64_t id) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kNodeByIdSql));
  HV_TRY(stmt.bind_int(1, id));
  HV_ASSIGN(bool row, stmt.step());
  // A missing id is an empty optional, not an error, so callers can tell it apart from a failed
  // query.
  if (!row) return std::optional<NodeRow>();
  HV_ASSIGN(NodeRow n, node_from_row(stmt));
  return std::optional<NodeRow>(std::move(n));
}

Result<std::optional<std::string>> node_kind_by_id(sql::Connection& conn, int64_t id) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kNodeKindByIdSql));
  HV_TRY(stmt.bind_int(1, id));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::string>();
  HV_ASSIGN(std::string kind, stmt.get_text(0));
  return std::optional<std::string>(std::move(kind));
}

// Runs one query per key in turn, which puts nodes of the path as passed first. The id set keeps a
// node from being listed twice.
Result<std::vector<NodeRow>> nodes_by_file(sql::Connection& conn, std::string_view path) {
  HV_ASSIGN(std::vector<std::string> keys, file_path_lookup_variants(conn, path));
  std::vector<NodeRow> out;
  std::unordered_set<int64_t> seen;
  for (const std::string& key : keys) {
    HV_ASSIGN(sql::Statement stmt, conn.cached(kNodesByFilePathSql));
    HV_TRY(stmt.bind_text(1, key));
    HV_ASSIGN(std::vector<NodeRow> rows, collect_node_rows(stmt));
    for (NodeRow& r : rows)
      if (seen.insert(r.id).second) out.push_back(std::move(r));
  }
  return out;
}

Result<std::unordered_set<int64_t>> node_ids_by_files(sql::Connection& conn, std::span<const std::string> paths) {
  HV_ASSIGN(std::vector<std::string> keys, normalize_file_path_keys(conn, paths));
  std::unordered_set<int64_t> out;
  HV_TRY(for_each_chunk(std::span<const std::string>(keys), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kNodeIdsByFilePathInSql, chunk));
                          for (;;) {
                            HV_ASSIGN(bool row, stmt.step());
                            // Ends this chunk only; the ids found so far stay in the shared set
                            // and the next chunk adds to them.
                            if (!row) return {};
                            HV_ASSIGN(int64_t id, stmt.get_int(0));
                            out.insert(id);
                          }
                        }));
  return out;
}

// A node whose community_id is NULL is not returned for any id, since SQL equality with NULL is
// not true.
Result<std::vector<NodeRow>> nodes_by_community_id(sql::Connection& conn, int64_t community_id) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kNodesByCommunitySql));
  HV_TRY(stmt.bind_int(1, community_id));
  return collect_node_rows(stmt);
}

}  // namespace holvek
