// affected.cpp: which stored flows a list of changed files affects, the
// flows their test edges lead into, and deleting or listing the affected
// flows.
//
// The changed-file keys can be many; every statement of the affected-flow
// rule binds them once, as one JSON array read through json_each, so no
// statement can exceed SQLite's limit on bound parameters.
#include <algorithm>
#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "graph/flows/flow_graph.h"
#include "graph/flows/flow_json.h"
#include "graph/flows/flow_records.h"
#include "graph/flows/flows.h"
#include "graph/in_list.h"
#include "graph/queries_nodes.h"

namespace holvek {

namespace {

constexpr const char* kMembersInFilesSql =
    "SELECT DISTINCT fm.flow_id FROM flow_memberships fm JOIN nodes n ON n.id = fm.node_id "
    "WHERE n.file_path IN (SELECT value FROM json_each(?1))";
constexpr const char* kEntriesInFilesSql =
    "SELECT f.id FROM flows f JOIN nodes n ON n.id = f.entry_point_id "
    "WHERE n.file_path IN (SELECT value FROM json_each(?1))";
constexpr const char* kPathsInFilesSql =
    "SELECT DISTINCT f.id FROM flows f, json_each(f.path_json) AS je JOIN nodes n ON n.id = CAST(je.value AS INTEGER) "
    "WHERE n.file_path IN (SELECT value FROM json_each(?1))";
constexpr const char* kFlowsWithoutEntrySql =
    "SELECT f.id, f.name FROM flows f LEFT JOIN nodes n ON n.id = f.entry_point_id WHERE n.id IS NULL";
constexpr const char* kNamesInFilesSql =
    "SELECT name, qualified_name FROM nodes WHERE file_path IN (SELECT value FROM json_each(?1))";
constexpr const char* kFlowsWithMissingNodeSql =
    "SELECT DISTINCT f.id, f.entry_point_id, f.path_json FROM flows f WHERE EXISTS (SELECT 1 FROM "
    "json_each(f.path_json) AS je LEFT JOIN nodes n ON n.id = CAST(je.value AS INTEGER) WHERE n.id IS NULL)";
constexpr const char* kNodeNameOfIdSql = "SELECT qualified_name FROM nodes WHERE id = ?";
constexpr const char* kFirstMemberNameSql =
    "SELECT n.qualified_name FROM flow_memberships fm JOIN nodes n ON n.id = fm.node_id WHERE fm.flow_id = ? "
    "ORDER BY fm.position LIMIT 1";
constexpr const char* kTestedFlowsHead =
    "SELECT DISTINCT fm.flow_id FROM edges e JOIN nodes n ON n.qualified_name = e.source_qualified "
    "JOIN flow_memberships fm ON fm.node_id = n.id WHERE +e.kind = 'TESTED_BY' AND e.file_path IN (";
constexpr const char* kFlowsOfMemberNamesSql =
    "SELECT DISTINCT fm.flow_id FROM nodes n JOIN flow_memberships fm ON fm.node_id = n.id "
    "WHERE n.qualified_name IN (SELECT value FROM json_each(?1))";
constexpr const char* kEntryPointsOfFlowsHead = "SELECT entry_point_id FROM flows WHERE id IN (";

constexpr const char* kLostFlowSql =
    "SELECT f.name, EXISTS (SELECT 1 FROM nodes n WHERE n.id = f.entry_point_id), "
    "EXISTS (SELECT 1 FROM json_each(f.path_json) AS je LEFT JOIN nodes n ON n.id = CAST(je.value AS INTEGER) "
    "WHERE n.id IS NULL) FROM flows f WHERE f.id = ?";

// Names up to this many call steps from a flow's anchor are looked at.
constexpr int kReachSteps = 15;

Status collect_ids(sql::Connection& conn, const char* sql_text, const std::string& keys, std::set<int64_t>& out) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(sql_text));
  HV_TRY(stmt.bind_text(1, keys));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    out.insert(id);
  }
}

// The text before the first "::", or the whole name.
std::string_view file_part(std::string_view qn) {
  size_t at = qn.find("::");
  return at == std::string_view::npos ? qn : qn.substr(0, at);
}

// The qualified name of the node with id `id`, if it is stored.
Result<std::optional<std::string>> node_name_of_id(sql::Connection& conn, int64_t id) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kNodeNameOfIdSql));
  HV_TRY(stmt.bind_int(1, id));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::string>();
  HV_ASSIGN(std::string qn, stmt.get_text(0));
  return std::optional<std::string>(std::move(qn));
}

// The qualified name a flow with missing nodes is walked from: its entry
// node, else its first member row, else its first stored path node.
Result<std::optional<std::string>> first_flow_member_name(sql::Connection& conn, int64_t flow_id,
                                                          int64_t entry_point_id, std::span<const int64_t> path) {
  HV_ASSIGN(std::optional<std::string> entry, node_name_of_id(conn, entry_point_id));
  if (entry) return entry;
  {
    HV_ASSIGN(sql::Statement stmt, conn.cached(kFirstMemberNameSql));
    HV_TRY(stmt.bind_int(1, flow_id));
    HV_ASSIGN(bool row, stmt.step());
    if (row) {
      HV_ASSIGN(std::string qn, stmt.get_text(0));
      return std::optional<std::string>(std::move(qn));
    }
  }
  for (int64_t id : path) {
    HV_ASSIGN(std::optional<std::string> name, node_name_of_id(conn, id));
    if (name) return name;
  }
  return std::optional<std::string>();
}

// Whether a name within kReachSteps call steps of `start` is a changed
// name or lies in a changed file; `callees_of(name)` gives a name's flow
// edge targets (a pointer into storage that outlives the walk, or null).
template <class CalleesOf>
Result<bool> reaches_changed_code(CalleesOf&& callees_of, const std::string& start,
                                  const std::unordered_set<std::string>& changed_keys,
                                  const std::unordered_set<std::string>& changed_names) {
  auto hits = [&](const std::string& name) {
    return changed_names.contains(name) || changed_keys.contains(std::string(file_part(name)));
  };
  if (hits(start)) return true;
  std::unordered_set<std::string_view> visited;
  std::deque<std::pair<std::string_view, int>> queue{{start, 0}};
  while (!queue.empty()) {
    auto [name, depth] = queue.front();
    queue.pop_front();
    if (!visited.insert(name).second) continue;
    std::string key(name);
    if (hits(key)) return true;
    if (depth >= kReachSteps) continue;
    HV_ASSIGN(const std::vector<std::string>* targets, callees_of(key));
    if (targets)
      for (const std::string& t : *targets) queue.emplace_back(t, depth + 1);
  }
  return false;
}

}  // namespace

Result<AffectedFlows> find_affected_flows(sql::Connection& conn, std::span<const std::string> changed_files,
                                         const std::vector<int64_t>* lost) {
  HV_ASSIGN(std::vector<std::string> keys, normalize_file_path_keys(conn, changed_files));
  AffectedFlows out;
  if (keys.empty()) return out;
  std::string keys_text = json_array_of(std::span<const std::string>(keys));
  std::set<int64_t> affected;

  HV_TRY(collect_ids(conn, kMembersInFilesSql, keys_text, affected));
  HV_TRY(collect_ids(conn, kEntriesInFilesSql, keys_text, affected));
  // A flow's path holds its members, so with the noted flows the members
  // found above are all there is.
  if (!lost) HV_TRY(collect_ids(conn, kPathsInFilesSql, keys_text, affected));

  // The bare and the qualified names of the nodes in the changed files,
  // read once: a flow without an entry node is affected when a node of a
  // changed file bears its name, which every such flow asks.
  std::unordered_set<std::string> changed_bare_names;
  std::unordered_set<std::string> changed_names;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kNamesInFilesSql));
    HV_TRY(stmt.bind_text(1, keys_text));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(std::string name, stmt.get_text(0));
      HV_ASSIGN(std::string qualified_name, stmt.get_text(1));
      changed_bare_names.insert(std::move(name));
      changed_names.insert(std::move(qualified_name));
    }
  }
  std::unordered_set<std::string> changed_keys(keys.begin(), keys.end());

  // A flow that misses a node (deleted since it was traced) is affected
  // when its anchor still reaches changed code.
  struct Missing {
    int64_t id;
    int64_t entry_point_id;
    std::vector<int64_t> path;
  };
  std::vector<Missing> missing;
  if (lost) {
    // Only the noted flows can miss a node, and such a flow lost it to a
    // write, whoever made it (another program's connection too): it is
    // affected whatever its anchor reaches, as a full run traces it afresh.
    for (int64_t id : *lost) {
      HV_ASSIGN(sql::Statement stmt, conn.cached(kLostFlowSql));
      HV_TRY(stmt.bind_int(1, id));
      HV_ASSIGN(bool row, stmt.step());
      if (!row) continue;
      HV_ASSIGN(std::string name, stmt.get_text(0));
      HV_ASSIGN(int64_t has_entry, stmt.get_int(1));
      HV_ASSIGN(int64_t misses, stmt.get_int(2));
      if ((has_entry == 0 && changed_bare_names.contains(name)) || misses != 0) affected.insert(id);
    }
  } else {
    {
      HV_ASSIGN(sql::Statement outer, conn.prepare(kFlowsWithoutEntrySql));
      for (;;) {
        HV_ASSIGN(bool row, outer.step());
        if (!row) break;
        HV_ASSIGN(int64_t id, outer.get_int(0));
        HV_ASSIGN(std::string name, outer.get_text(1));
        if (changed_bare_names.contains(name)) affected.insert(id);
      }
    }
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kFlowsWithMissingNodeSql));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      HV_ASSIGN(int64_t entry_point_id, stmt.get_int(1));
      HV_ASSIGN(std::string path_json, stmt.get_text(2));
      missing.push_back({id, entry_point_id, read_path_json(path_json).value_or(std::vector<int64_t>{})});
    }
  }

  // The walks of the flows that miss a node go over the flow graph, loaded
  // once.
  std::optional<FlowAdjacencyMap> calls_out;
  auto from_map = [&](const std::string& name) -> Result<const std::vector<std::string>*> {
    auto it = calls_out->find(name);
    return it == calls_out->end() ? nullptr : &it->second;
  };
  for (const Missing& m : missing) {
    if (affected.contains(m.id)) continue;
    HV_ASSIGN(std::optional<std::string> anchor, first_flow_member_name(conn, m.id, m.entry_point_id, m.path));
    if (!anchor) {
      affected.insert(m.id);
      continue;
    }
    if (!calls_out) {
      HV_ASSIGN(FlowEdges edges, load_flow_edges(conn));
      calls_out = std::move(edges.adjacency);
    }
    HV_ASSIGN(bool reaches, reaches_changed_code(from_map, *anchor, changed_keys, changed_names));
    if (reaches) {
      affected.insert(m.id);
    } else {
      out.missing_left.push_back(m.id);
    }
  }
  out.ids.assign(affected.begin(), affected.end());
  return out;
}

Result<std::vector<int64_t>> affected_flow_ids(sql::Connection& conn, std::span<const std::string> changed_files) {
  HV_ASSIGN(AffectedFlows found, find_affected_flows(conn, changed_files, nullptr));
  return std::move(found.ids);
}

Result<std::vector<int64_t>> tested_flow_ids(sql::Connection& conn, std::span<const std::string> changed_files) {
  HV_ASSIGN(std::vector<std::string> keys, normalize_file_path_keys(conn, changed_files));
  return distinct_ids_in_chunks(conn, kTestedFlowsHead, std::span<const std::string>(keys));
}

Result<std::vector<int64_t>> flows_of_member_names(sql::Connection& conn, std::span<const std::string> names) {
  std::vector<int64_t> out;
  if (names.empty()) return out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kFlowsOfMemberNamesSql));
  HV_TRY(stmt.bind_text(1, json_array_of(names)));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    out.push_back(id);
  }
}

Result<std::vector<int64_t>> delete_affected_flows(sql::Connection& conn,
                                                   std::span<const std::string> changed_files) {
  if (changed_files.empty()) return std::vector<int64_t>{};
  HV_ASSIGN(std::vector<int64_t> ids, affected_flow_ids(conn, changed_files));
  if (ids.empty()) return std::vector<int64_t>{};
  std::vector<int64_t> entries;
  std::unordered_set<int64_t> seen;
  HV_TRY(for_each_chunk(std::span<const int64_t>(ids), kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kEntryPointsOfFlowsHead, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      if (seen.insert(id).second) entries.push_back(id);
    }
  }));
  HV_TRY(sql::with_transaction(conn, [&](sql::Connection& c) { return delete_flow_rows(c, ids); }));
  return entries;
}

Result<std::vector<JsonValue>> get_affected_flows_json(sql::Connection& conn,
                                                       std::span<const std::string> changed_files) {
  if (changed_files.empty()) return std::vector<JsonValue>{};
  HV_ASSIGN(std::vector<int64_t> ids, affected_flow_ids(conn, changed_files));
  if (ids.empty()) return std::vector<JsonValue>{};
  HV_ASSIGN(std::vector<JsonValue> flows, flows_by_ids_json(conn, ids));
  auto criticality = [](const JsonValue& o) {
    auto it = o.find("criticality");
    return (it != o.end() && it->is_number()) ? it->get<double>() : 0.0;
  };
  if (flows.size() >= 2)
    std::stable_sort(flows.begin(), flows.end(),
                     [&](const JsonValue& a, const JsonValue& b) { return criticality(a) > criticality(b); });
  return flows;
}

}  // namespace holvek
