// membership.cpp: flow membership lookups.
#include "graph/flows/membership.h"

#include "graph/in_list.h"
#include "graph/rows.h"

namespace holvek {

namespace {

// Reads the flow_memberships table to tell which flows hold a node and which node names make up a
// flow. A lookup for one id prepares a statement, binds the id and steps through the rows; the
// name lookups over many flows run one statement per chunk of ids and merge the rows in a set or
// map. The functions share no state beyond the caller's connection, and a failed step ends the
// call with its error instead of a partial result.
constexpr const char* kCountMembershipsSql = "SELECT COUNT(*) as cnt FROM flow_memberships WHERE node_id = ?";
// The inner join skips a membership whose flow row is gone, so this can yield fewer rows than
// count_flow_memberships reports for the same node.
constexpr const char* kCriticalitiesForNodeSql =
    "SELECT f.criticality FROM flows f JOIN flow_memberships fm ON fm.flow_id = f.id WHERE fm.node_id = ?";
constexpr const char* kFlowIdsByNodesHead = "SELECT DISTINCT flow_id FROM flow_memberships WHERE node_id IN (";
constexpr const char* kFlowQualifiedNamesSql =
    "SELECT n.qualified_name FROM flow_memberships fm JOIN nodes n ON fm.node_id = n.id WHERE fm.flow_id = ?";
constexpr const char* kFlowQualifiedNamesForFlowsHead =
    "SELECT fm.flow_id, n.qualified_name FROM flow_memberships fm JOIN nodes n ON fm.node_id = n.id "
    "WHERE fm.flow_id IN (";
constexpr const char* kMemberAndEntryNamesHead =
    "SELECT n.qualified_name FROM flow_memberships fm JOIN nodes n ON n.id = fm.node_id WHERE fm.flow_id IN (";
// The entry point comes from flows itself, so its name is found even when it has no membership
// row; UNION drops the repeat when it has one.
constexpr const char* kMemberAndEntryNamesMiddle =
    " UNION SELECT n.qualified_name FROM flows f JOIN nodes n ON n.id = f.entry_point_id WHERE f.id IN (";

}  // namespace

Result<int64_t> count_flow_memberships(sql::Connection& conn, int64_t node_id) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kCountMembershipsSql));
  HV_TRY(stmt.bind_int(1, node_id));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return 0;
  return stmt.get_int(0);
}

Result<std::vector<double>> get_flow_criticalities_for_node(sql::Connection& conn, int64_t node_id) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kCriticalitiesForNodeSql));
  HV_TRY(stmt.bind_int(1, node_id));
  std::vector<double> out;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    HV_ASSIGN(double c, stmt.get_real(0));
    out.push_back(c);
  }
}

Result<std::vector<int64_t>> get_flow_ids_by_node_ids(sql::Connection& conn, std::span<const int64_t> node_ids) {
  return distinct_ids_in_chunks(conn, kFlowIdsByNodesHead, node_ids);
}

Result<std::unordered_set<std::string>> get_flow_qualified_names(sql::Connection& conn, int64_t flow_id) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kFlowQualifiedNamesSql));
  HV_TRY(stmt.bind_int(1, flow_id));
  HV_ASSIGN(std::vector<std::string> names, collect_text_rows(stmt));
  return std::unordered_set<std::string>(names.begin(), names.end());
}

Result<std::unordered_map<int64_t, std::unordered_set<std::string>>> get_flow_qualified_names_for_flows(
    sql::Connection& conn, std::span<const int64_t> flow_ids) {
  std::unordered_map<int64_t, std::unordered_set<std::string>> out;
  std::vector<int64_t> distinct;
  // try_emplace gives each id its empty set and also tells whether the id is new: 7, 7, 9 makes
  // two keys and queries 7 and 9 once each.
  for (int64_t id : flow_ids)
    if (out.try_emplace(id).second) distinct.push_back(id);
  HV_TRY(for_each_chunk(std::span<const int64_t>(distinct), kInListChunk,
                        [&](std::span<const int64_t> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kFlowQualifiedNamesForFlowsHead, chunk));
                          for (;;) {
                            HV_ASSIGN(bool row, stmt.step());
                            if (!row) return {};
                            HV_ASSIGN(int64_t id, stmt.get_int(0));
                            HV_ASSIGN(std::string qn, stmt.get_text(1));
                            out[id].insert(std::move(qn));
                          }
                        }));
  return out;
}

Result<std::unordered_set<std::string>> flow_member_qualified_names(sql::Connection& conn,
                                                                    std::span<const int64_t> flow_ids) {
  std::unordered_set<std::string> out;
  // Repeated flow ids are not filtered here: UNION removes equal names only within one chunk, and
  // the set removes them across chunks.
  HV_TRY(for_each_chunk(flow_ids, kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    std::string sql = in_list_sql(kMemberAndEntryNamesHead, chunk.size(), kMemberAndEntryNamesMiddle);
    sql += placeholder_list(chunk.size());
    sql += ')';
    HV_ASSIGN(sql::Statement stmt, prepare_counted(conn, sql, chunk.size() * 2));
    HV_TRY(bind_list(stmt, 1, chunk));
    // The ids are bound twice, once per IN-list: three ids take parameters 1 to 3 for the members
    // and 4 to 6 for the entry points, hence the doubled count above.
    HV_TRY(bind_list(stmt, static_cast<int>(chunk.size()) + 1, chunk));
    HV_ASSIGN(std::vector<std::string> names, collect_text_rows(stmt));
    for (std::string& n : names) out.insert(std::move(n));
    return {};
  }));
  return out;
}

}  // namespace holvek
