// pruning.cpp: flow path repair and orphan deletion.
#include "postproc/pruning.h"

#include <array>
#include <optional>
#include <vector>

#include "core/json_reader.h"

namespace holvek {

namespace {

// Cuts stored flows down to the nodes that still exist, then deletes rows whose referenced rows
// are gone. repair_flows goes first, because it can write back memberships whose absence would
// make the flows rule delete the flow. The orphan rules then run in array order, with the caller's
// refresh called just before the summaries rule. Only non-zero counts reach the result, and an
// error ends the run at that point.
constexpr const char* kFlowPaths = "SELECT id, entry_point_id, path_json FROM flows";
// The join drops members whose node is gone, and position order lets the result be compared
// directly with the stored path.
constexpr const char* kSurvivingMembers =
    "SELECT fm.node_id FROM flow_memberships fm JOIN nodes n ON n.id = fm.node_id WHERE fm.flow_id = ? "
    "ORDER BY fm.position";
constexpr const char* kNodeExists = "SELECT 1 FROM nodes WHERE id = ?";
// The path is bound once as a JSON array, so its length is not limited by
// the number of parameters a statement may take.
constexpr const char* kPathFileCount =
    "SELECT COUNT(DISTINCT file_path) FROM nodes WHERE id IN (SELECT value FROM json_each(?))";
constexpr const char* kRepairFlow =
    "UPDATE flows SET path_json = ?, node_count = ?, file_count = ?, entry_point_id = ? WHERE id = ?";
constexpr const char* kClearMemberships = "DELETE FROM flow_memberships WHERE flow_id = ?";
// Snapshots refer to their flow by a foreign key: those of the flows the
// next rule deletes go first, or that deletion would fail as a whole.
constexpr const char* kSnapshotsOfOrphanFlows =
    "DELETE FROM flow_snapshots WHERE flow_id IN (SELECT id FROM flows WHERE "
    "NOT EXISTS (SELECT 1 FROM flow_memberships m WHERE m.flow_id = flows.id))";
// OR IGNORE skips a row that would break a uniqueness constraint instead of failing the whole
// repair.
constexpr const char* kInsertMembership =
    "INSERT OR IGNORE INTO flow_memberships (flow_id, node_id, position) VALUES (?, ?, ?)";

struct OrphanRule {
  const char* table;
  const char* condition;
};

// Order matters: clearing dead memberships first lets the flows rule catch, in the same run, a
// flow that just lost its last member.
constexpr std::array<OrphanRule, 5> kOrphanRules = {{
    {"flow_memberships", "NOT EXISTS (SELECT 1 FROM nodes n WHERE n.id = flow_memberships.node_id)"},
    {"flows", "NOT EXISTS (SELECT 1 FROM flow_memberships m WHERE m.flow_id = flows.id)"},
    {"flow_snapshots", "NOT EXISTS (SELECT 1 FROM flows f WHERE f.id = flow_snapshots.flow_id)"},
    {"community_summaries", "NOT EXISTS (SELECT 1 FROM communities c WHERE c.id = community_summaries.community_id)"},
    {"risk_index", "NOT EXISTS (SELECT 1 FROM nodes n WHERE n.id = risk_index.node_id)"},
}};

struct FlowPath {
  int64_t id = 0;
  int64_t entry_point_id = 0;
  std::string path_json;
};

// Accepts exactly one JSON array of integers. "[]" gives an empty path; a non-integer element or
// trailing text is an error.
Result<std::vector<int64_t>> parse_path(std::string_view text) {
  auto wrap = [](const JsonError& e) { return fail(GraphError::json(e.text())); };
  JsonReader reader(text);
  std::vector<int64_t> path;
  if (auto r = reader.begin_array("a sequence"); !r) return wrap(r.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return wrap(more.error());
    if (!*more) break;
    auto id = reader.read_i64();
    if (!id) return wrap(id.error());
    path.push_back(*id);
  }
  if (auto r = reader.finish(); !r) return wrap(r.error());
  return path;
}

// Shares the caller's prepared statement, so it is reset before binding and again after the step,
// which leaves no read open between calls.
Result<bool> node_exists(sql::Statement& exists, int64_t id) {
  exists.reset();
  HV_TRY(exists.bind_int(1, id));
  HV_ASSIGN(bool row, exists.step());
  exists.reset();
  return row;
}

std::string path_json_text(const std::vector<int64_t>& path) {
  std::string out = "[";
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(path[i]);
  }
  out += ']';
  return out;
}

// Rewrites one flow; when its members came from its path (it had no
// membership rows), the memberships are written from the new path too, so
// that the orphan rule for flows does not delete a flow just repaired.
Status repair_flow(sql::Connection& conn, const FlowPath& flow, const std::vector<int64_t>& path, int64_t entry,
                   bool rewrite_memberships) {
  std::string json = path_json_text(path);
  HV_ASSIGN(sql::Statement count, conn.prepare(kPathFileCount));
  HV_TRY(count.bind_text(1, json));
  HV_ASSIGN(bool has_count, count.step());
  int64_t files = 0;
  // COUNT yields one row even when nothing matches, so the preset 0 is only a fallback.
  if (has_count) {
    HV_ASSIGN(files, count.get_int(0));
  }
  auto write = [&](sql::Connection& c) -> Status {
    HV_ASSIGN(sql::Statement update, c.prepare(kRepairFlow));
    HV_TRY(update.bind_text(1, json));
    HV_TRY(update.bind_int(2, static_cast<int64_t>(path.size())));
    HV_TRY(update.bind_int(3, files));
    HV_TRY(update.bind_int(4, entry));
    HV_TRY(update.bind_int(5, flow.id));
    HV_TRY(update.run());
    if (!rewrite_memberships) return {};
    HV_ASSIGN(sql::Statement clear, c.prepare(kClearMemberships));
    HV_TRY(clear.bind_int(1, flow.id));
    HV_TRY(clear.run());
    HV_ASSIGN(sql::Statement insert, c.prepare(kInsertMembership));
    for (size_t i = 0; i < path.size(); ++i) {
      insert.reset();
      HV_TRY(insert.bind_int(1, flow.id));
      HV_TRY(insert.bind_int(2, path[i]));
      // Positions are renumbered from 0 without gaps, following the new path.
      HV_TRY(insert.bind_int(3, static_cast<int64_t>(i)));
      HV_TRY(insert.run());
    }
    return {};
  };
  // A lone UPDATE is atomic by itself. With memberships, three kinds of statement must succeed
  // together, or a failure could leave the flow with its rows cleared.
  if (!rewrite_memberships) return write(conn);
  return sql::with_transaction(conn, write);
}

Result<int64_t> repair_flows(sql::Connection& conn) {
  // All flows are read before any is repaired, so the SELECT is finished when the loop starts
  // updating the same table.
  std::vector<FlowPath> flows;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kFlowPaths));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      FlowPath f;
      HV_ASSIGN(f.id, stmt.get_int(0));
      HV_ASSIGN(f.entry_point_id, stmt.get_int(1));
      HV_ASSIGN(f.path_json, stmt.get_text(2));
      flows.push_back(std::move(f));
    }
  }
  HV_ASSIGN(sql::Statement members, conn.prepare(kSurvivingMembers));
  HV_ASSIGN(sql::Statement exists, conn.prepare(kNodeExists));
  int64_t repaired = 0;
  for (const FlowPath& flow : flows) {
    // Parsed even when the memberships supply the members, since the comparison below needs it;
    // one unreadable path therefore fails the whole call.
    HV_ASSIGN(std::vector<int64_t> old_path, parse_path(flow.path_json));
    std::vector<int64_t> surviving;
    members.reset();
    HV_TRY(members.bind_int(1, flow.id));
    for (;;) {
      HV_ASSIGN(bool row, members.step());
      if (!row) break;
      HV_ASSIGN(int64_t id, members.get_int(0));
      surviving.push_back(id);
    }
    members.reset();
    // No membership row leads to a living node, so the path itself is filtered, keeping its order.
    bool from_path = surviving.empty();
    if (from_path)
      for (int64_t id : old_path) {
        HV_ASSIGN(bool found, node_exists(exists, id));
        if (found) surviving.push_back(id);
      }
    // Nothing is left to repair: the flow stays untouched here, and the orphan rules remove its
    // dead memberships and then the flow.
    if (surviving.empty()) continue;
    HV_ASSIGN(bool entry_found, node_exists(exists, flow.entry_point_id));
    if (surviving == old_path && entry_found && !from_path) continue;
    if (surviving == old_path && entry_found && from_path) {
      // Unchanged path whose memberships are missing: write them back.
      HV_TRY(repair_flow(conn, flow, surviving, flow.entry_point_id, true));
      ++repaired;
      continue;
    }
    // With path [4,9,12], losing node 9 gives [4,12] and keeps entry 4; losing node 4 gives [9,12]
    // and makes 9 the entry.
    int64_t entry = entry_found ? flow.entry_point_id : surviving.front();
    HV_TRY(repair_flow(conn, flow, surviving, entry, from_path));
    ++repaired;
  }
  return repaired;
}

// Tells an absent table, which the orphan rules tolerate, from other SQLite errors, which end the
// run.
bool missing_table(const GraphError& e) {
  return e.kind == ErrorKind::Sqlite && e.detail.starts_with("no such table");
}

// A key that is absent or holds a non-integer counts as 0, not as an error.
Result<int64_t> json_count(const JsonValue& value, const char* key) {
  auto it = value.find(key);
  if (it == value.end() || !it->is_number_integer()) return 0;
  return it->get<int64_t>();
}

}  // namespace

Result<std::unordered_map<std::string, int64_t>> prune_orphaned_graph_structures(sql::Connection& conn,
                                                                               CommunityStatsRefresh refresh) {
  std::unordered_map<std::string, int64_t> result;
  HV_ASSIGN(int64_t repaired, repair_flows(conn));
  if (repaired > 0) result["flows_repaired"] = repaired;
  for (const OrphanRule& rule : kOrphanRules) {
    // The refresh may delete communities, so it must run before the rule that looks for summaries
    // without one.
    if (std::string_view(rule.table) == "community_summaries") {
      HV_ASSIGN(std::string text, refresh(conn));
      auto parsed = parse_json(text);
      if (!parsed) return fail(GraphError::json(parsed.error().text()));
      int64_t changed = 0;
      if (parsed->is_object()) {
        HV_ASSIGN(int64_t updated, json_count(*parsed, "updated"));
        HV_ASSIGN(int64_t deleted, json_count(*parsed, "deleted"));
        // Updated communities count too, not just removed ones: {"deleted":2,"updated":5} is
        // reported as 7.
        changed = updated + deleted;
      }
      if (changed != 0) result["communities"] = changed;
    }
    if (std::string_view(rule.table) == "flows") {
      Status done = conn.execute(kSnapshotsOfOrphanFlows);
      if (!done && !missing_table(done.error())) return fail(done.error());
      // Added rather than assigned, because the later flow_snapshots rule adds its own deletions
      // under the same key.
      if (done && conn.changes() > 0) result["flow_snapshots"] += conn.changes();
    }
    std::string sql = std::string("DELETE FROM ") + rule.table + " WHERE " + rule.condition;
    Status done = conn.execute(sql);
    if (!done) {
      // An absent table skips only its own rule; the remaining ones still run.
      if (missing_table(done.error())) continue;
      return fail(done.error());
    }
    if (int64_t n = conn.changes(); n > 0) result[rule.table] += n;
  }
  return result;
}

}  // namespace holvek
