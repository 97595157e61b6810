// flow_records.cpp: reading FlowInput lists and writing flows.
#include "graph/flows/flow_records.h"

#include <array>
#include <unordered_set>

#include "core/file_sorting.h"
#include "core/json_reader.h"
#include "core/page_cache.h"
#include "graph/batch_rows.h"
#include "graph/change_record.h"
#include "graph/in_list.h"
#include "graph/rows.h"

namespace holvek {

namespace {

constexpr std::string_view kInsertFlowsHead =
    "INSERT INTO flows (name, entry_point_id, depth, node_count, file_count, criticality, path_json, kind, "
    "truncated, truncation_reason) VALUES ";
constexpr int kFlowWidth = 10;
constexpr std::string_view kInsertMembershipsHead =
    "INSERT OR IGNORE INTO flow_memberships (flow_id, node_id, position) VALUES ";
// Flows and their member rows go in multi-row INSERTs of this many rows, as
// the node and edge writers' rows do (batch_writer.h).
constexpr size_t kFlowRowsPerInsert = 64;
constexpr size_t kMemberRowsPerInsert = 64;
constexpr const char* kEntryNamesByIdHead = "SELECT qualified_name FROM nodes WHERE id IN (";
constexpr const char* kFlowsByEntryNameHead =
    "SELECT f.id FROM flows f JOIN nodes n ON n.id = f.entry_point_id WHERE n.qualified_name IN (";
// A flow goes after its snapshot (which refers to it) and before its member
// rows: the record of changes then notes it once (change_record.h).
constexpr const char* kDeleteSnapshotsHead = "DELETE FROM flow_snapshots WHERE flow_id IN (";
constexpr const char* kDeleteFlowsHead = "DELETE FROM flows WHERE id IN (";
constexpr const char* kDeleteMembershipsHead = "DELETE FROM flow_memberships WHERE flow_id IN (";
constexpr const char* kDeleteAllSnapshotsSql = "DELETE FROM flow_snapshots";
constexpr const char* kDeleteAllMembershipsSql = "DELETE FROM flow_memberships";
constexpr const char* kDeleteAllFlowsSql = "DELETE FROM flows";
// The schema's index of member rows by node. Writing every flow drops it
// and builds it again after the inserts: sorting the keys once costs a
// fraction of inserting millions of rows into it in node order.
constexpr const char* kDropMembersByNodeSql = "DROP INDEX IF EXISTS idx_flow_memberships_node";
constexpr const char* kCreateMembersByNodeSql =
    "CREATE INDEX IF NOT EXISTS idx_flow_memberships_node ON flow_memberships(node_id)";

constexpr const char* kSequence = "a sequence";
constexpr const char* kRecord = "struct FlowInput";
constexpr const char* kRecordLength = "struct FlowInput with 10 elements";
constexpr std::array<std::string_view, 10> kFieldNames = {
    "name",     "entry_point_id", "depth", "node_count", "file_count", "criticality",
    "path",     "kind",           "truncated", "truncation_reason"};
constexpr size_t kRequiredFields = 6;

// The connection's triggers left out of the statements prepared in this
// scope (SQLite reads the setting when it prepares a statement). Only
// fresh statements that run within the scope are prepared in it, never
// cached ones, which would keep the setting.
class TriggersOff {
 public:
  explicit TriggersOff(sql::Connection& conn) : conn_(conn) {
    sqlite3_db_config(conn_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &previous_);
    sqlite3_db_config(conn_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  }
  ~TriggersOff() { sqlite3_db_config(conn_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, previous_, nullptr); }
  TriggersOff(const TriggersOff&) = delete;
  TriggersOff& operator=(const TriggersOff&) = delete;

 private:
  sql::Connection& conn_;
  int previous_ = 1;
};

// Deletes the member rows of `flow_ids` (all member rows when none are
// given), whose flows are deleted already. The record of changes notes
// nothing for such a row (its trigger looks for the flow,
// change_record.h), so the statement runs without triggers: SQLite then
// deletes the rows alone (the whole table at once for the statement
// without WHERE) instead of running the trigger's test for each of
// millions of rows.
Status delete_members_of_deleted_flows(sql::Connection& conn,
                                       std::optional<std::span<const int64_t>> flow_ids = std::nullopt) {
  TriggersOff off(conn);
  if (!flow_ids) return conn.execute(kDeleteAllMembershipsSql);
  HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kDeleteMembershipsHead, *flow_ids));
  return stmt.run();
}

std::string insert_flows_sql(size_t rows) {
  return std::string(kInsertFlowsHead) + batch_rows::placeholder_groups(rows, kFlowWidth);
}

// Member rows go in kMemberRowsPerInsert at a time (a short tail last), in
// the order they are added.
class MemberWriter {
 public:
  explicit MemberWriter(sql::Connection& conn) : conn_(conn) { pending_.reserve(kMemberRowsPerInsert); }

  Status add(int64_t flow_id, int64_t node_id, int64_t position) {
    pending_.push_back({flow_id, node_id, position});
    if (pending_.size() < kMemberRowsPerInsert) return {};
    if (!full_) {
      HV_ASSIGN(sql::Statement stmt, conn_.prepare(members_sql(kMemberRowsPerInsert)));
      full_ = std::move(stmt);
    }
    return flush(*full_);
  }

  Status finish() {
    if (pending_.empty()) return {};
    HV_ASSIGN(sql::Statement tail, conn_.prepare(members_sql(pending_.size())));
    return flush(tail);
  }

 private:
  struct Row {
    int64_t flow_id, node_id, position;
  };

  static std::string members_sql(size_t rows) {
    return std::string(kInsertMembershipsHead) + batch_rows::placeholder_groups(rows, 3);
  }

  Status flush(sql::Statement& stmt) {
    stmt.reset();
    int at = 1;
    for (const Row& r : pending_) {
      HV_TRY(stmt.bind_int(at++, r.flow_id));
      HV_TRY(stmt.bind_int(at++, r.node_id));
      HV_TRY(stmt.bind_int(at++, r.position));
    }
    pending_.clear();
    return stmt.run();
  }

  sql::Connection& conn_;
  std::optional<sql::Statement> full_;
  std::vector<Row> pending_;
};

#define HV_JSON_TRY(expr)                                        \
  do {                                                           \
    auto hv_json_r_ = (expr);                                    \
    if (!hv_json_r_) return std::unexpected(hv_json_r_.error()); \
  } while (0)

JsonResult<std::vector<int64_t>> read_id_array(JsonReader& r) {
  std::vector<int64_t> out;
  HV_JSON_TRY(r.begin_array(kSequence));
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    auto v = r.read_i64();
    if (!v) return std::unexpected(v.error());
    out.push_back(*v);
  }
}

// Reads field `index` of a record into `flow`.
JsonResult<void> read_field(JsonReader& r, size_t index, FlowInput& flow) {
  auto take_int = [&](int64_t& field) -> JsonResult<void> {
    auto v = r.read_i64();
    if (!v) return std::unexpected(v.error());
    field = *v;
    return {};
  };
  switch (index) {
    case 0: {
      auto v = r.read_string();
      if (!v) return std::unexpected(v.error());
      flow.name = std::move(*v);
      return {};
    }
    case 1: return take_int(flow.entry_point_id);
    case 2: return take_int(flow.depth);
    case 3: return take_int(flow.node_count);
    case 4: return take_int(flow.file_count);
    case 5: {
      auto v = read_json_number(r);
      if (!v) return std::unexpected(v.error());
      flow.criticality = *v;
      return {};
    }
    case 6: {
      auto v = read_id_array(r);
      if (!v) return std::unexpected(v.error());
      flow.path = std::move(*v);
      return {};
    }
    case 7: {
      auto v = r.read_string();
      if (!v) return std::unexpected(v.error());
      flow.kind = std::move(*v);
      return {};
    }
    case 8: {
      auto v = r.read_bool();
      if (!v) return std::unexpected(v.error());
      flow.truncated = *v;
      return {};
    }
    default: {
      auto v = r.read_opt_string();
      if (!v) return std::unexpected(v.error());
      flow.truncation_reason = std::move(*v);
      return {};
    }
  }
}

JsonResult<FlowInput> read_record_object(JsonReader& r) {
  FlowInput flow;
  std::array<bool, 10> seen{};
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    size_t index = kFieldNames.size();
    for (size_t i = 0; i < kFieldNames.size(); ++i)
      if (kFieldNames[i] == **key) index = i;
    if (index == kFieldNames.size()) {
      HV_JSON_TRY(r.skip_value());
      continue;
    }
    if (seen[index]) return std::unexpected(r.duplicate_field(kFieldNames[index]));
    seen[index] = true;
    HV_JSON_TRY(read_field(r, index, flow));
  }
  for (size_t i = 0; i < kRequiredFields; ++i)
    if (!seen[i]) return std::unexpected(r.missing_field(kFieldNames[i]));
  return flow;
}

JsonResult<FlowInput> read_record_array(JsonReader& r) {
  FlowInput flow;
  for (size_t i = 0; i < kRequiredFields; ++i) {
    HV_JSON_TRY(r.tuple_element(i, kRecordLength));
    HV_JSON_TRY(read_field(r, i, flow));
  }
  for (size_t i = kRequiredFields; i < kFieldNames.size(); ++i) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return flow;
    HV_JSON_TRY(read_field(r, i, flow));
  }
  HV_JSON_TRY(r.end_tuple());
  return flow;
}

JsonResult<FlowInput> read_record(JsonReader& r) {
  auto object = r.begin_object(kRecord);
  if (object) return read_record_object(r);
  // Only an array is left where it stood; any other value was read by the
  // type error, which is then the answer.
  if (!object.error().message.starts_with("invalid type: sequence")) return std::unexpected(object.error());
  HV_JSON_TRY(r.begin_array(kRecord));
  return read_record_array(r);
}

}  // namespace

JsonResult<double> read_json_number(JsonReader& r) {
  JsonError at = r.error_here("");
  auto v = r.read_value();
  if (!v) return std::unexpected(v.error());
  if (v->is_number()) return v->get<double>();
  std::string found = "map";
  if (v->is_null()) {
    found = "null";
  } else if (v->is_boolean()) {
    found = std::string("boolean `") + (v->get<bool>() ? "true" : "false") + "`";
  } else if (v->is_string()) {
    found = "string \"" + v->get<std::string>() + "\"";
  } else if (v->is_array()) {
    found = "sequence";
  }
  at.message = "invalid type: " + found + ", expected f64";
  return std::unexpected(at);
}

Result<std::vector<FlowInput>> parse_flow_inputs(std::string_view text) {
  JsonReader r(text);
  std::vector<FlowInput> flows;
  auto read_all = [&]() -> JsonResult<void> {
    HV_JSON_TRY(r.begin_array(kSequence));
    for (;;) {
      auto more = r.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto flow = read_record(r);
      if (!flow) return std::unexpected(flow.error());
      flows.push_back(std::move(*flow));
    }
    return r.finish();
  };
  if (auto ok = read_all(); !ok) return fail(GraphError::json(ok.error().text()));
  return flows;
}

std::string path_to_json(std::span<const int64_t> path) {
  std::string out = "[";
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(path[i]);
  }
  out += ']';
  return out;
}

std::optional<std::vector<int64_t>> read_path_json(std::string_view text) {
  JsonReader r(text);
  auto ids = read_id_array(r);
  if (!ids || !r.finish()) return std::nullopt;
  return std::move(*ids);
}

Status delete_flow_rows(sql::Connection& conn, std::span<const int64_t> flow_ids) {
  return for_each_chunk(flow_ids, kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    for (const char* head : {kDeleteSnapshotsHead, kDeleteFlowsHead}) {
      HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, head, chunk));
      HV_TRY(stmt.run());
    }
    return delete_members_of_deleted_flows(conn, chunk);
  });
}

Status insert_flow(sql::Connection& conn, std::span<const FlowInput> flows) {
  if (flows.empty()) return {};
  // Declared first, the path texts outlive the statements bound to them.
  std::vector<std::string> paths;
  std::optional<sql::Statement> full;
  MemberWriter members(conn);
  for (size_t first = 0; first < flows.size(); first += kFlowRowsPerInsert) {
    std::span<const FlowInput> chunk = flows.subspan(first, std::min(kFlowRowsPerInsert, flows.size() - first));
    std::optional<sql::Statement> tail;
    if (chunk.size() == kFlowRowsPerInsert && !full) {
      HV_ASSIGN(sql::Statement stmt, conn.prepare(insert_flows_sql(kFlowRowsPerInsert)));
      full = std::move(stmt);
    } else if (chunk.size() < kFlowRowsPerInsert) {
      HV_ASSIGN(sql::Statement stmt, conn.prepare(insert_flows_sql(chunk.size())));
      tail = std::move(stmt);
    }
    sql::Statement& insert = tail ? *tail : *full;
    // Reset first (which clears the bindings): the texts are bound without
    // copies and stay until the statement has run.
    insert.reset();
    paths.clear();
    for (const FlowInput& f : chunk) paths.push_back(path_to_json(f.path));
    int at = 1;
    for (size_t i = 0; i < chunk.size(); ++i) {
      const FlowInput& f = chunk[i];
      HV_TRY(insert.bind_text_ref(at++, f.name));
      HV_TRY(insert.bind_int(at++, f.entry_point_id));
      HV_TRY(insert.bind_int(at++, f.depth));
      HV_TRY(insert.bind_int(at++, f.node_count));
      HV_TRY(insert.bind_int(at++, f.file_count));
      HV_TRY(insert.bind_double(at++, f.criticality));
      HV_TRY(insert.bind_text_ref(at++, paths[i]));
      std::string_view kind = f.kind.empty() ? std::string_view(kDefaultFlowKind) : std::string_view(f.kind);
      HV_TRY(insert.bind_text_ref(at++, kind));
      HV_TRY(insert.bind_int(at++, f.truncated ? 1 : 0));
      HV_TRY(insert.bind_opt_text_ref(at++, f.truncation_reason));
    }
    HV_TRY(insert.run());
    // The rows of one statement take consecutive ids (AUTOINCREMENT gives
    // each row one more than the largest so far), the last one reported.
    const int64_t first_id = conn.last_insert_rowid() - static_cast<int64_t>(chunk.size() - 1);
    for (size_t i = 0; i < chunk.size(); ++i)
      for (size_t p = 0; p < chunk[i].path.size(); ++p)
        HV_TRY(members.add(first_id + static_cast<int64_t>(i), chunk[i].path[p], static_cast<int64_t>(p)));
  }
  return members.finish();
}

Status replace_flows_by_entry_point(sql::Connection& conn, std::span<const FlowInput> flows) {
  std::vector<int64_t> entry_ids;
  std::unordered_set<int64_t> seen;
  for (const FlowInput& f : flows)
    if (seen.insert(f.entry_point_id).second) entry_ids.push_back(f.entry_point_id);
  if (entry_ids.empty()) return {};

  std::vector<std::string> names;
  HV_TRY(for_each_chunk(std::span<const int64_t>(entry_ids), kInListChunk,
                        [&](std::span<const int64_t> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kEntryNamesByIdHead, chunk));
                          HV_ASSIGN(std::vector<std::string> part, collect_text_rows(stmt));
                          for (std::string& n : part) names.push_back(std::move(n));
                          return {};
                        }));
  std::vector<int64_t> flow_ids;
  HV_TRY(for_each_chunk(std::span<const std::string>(names), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kFlowsByEntryNameHead, chunk));
                          for (;;) {
                            HV_ASSIGN(bool row, stmt.step());
                            if (!row) return {};
                            HV_ASSIGN(int64_t id, stmt.get_int(0));
                            flow_ids.push_back(id);
                          }
                        }));
  return delete_flow_rows(conn, flow_ids);
}

Result<int64_t> replace_all_flows(sql::Connection& conn, std::span<const FlowInput> flows) {
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Result<int64_t> {
    HV_TRY(c.execute(kDeleteAllSnapshotsSql));
    HV_TRY(c.execute(kDeleteAllFlowsSql));
    HV_TRY(delete_members_of_deleted_flows(c));
    HV_TRY(c.execute(kDropMembersByNodeSql));
    HV_TRY(insert_flow(c, flows));
    // The build sorts on temporary files when SQLite allows it, in blocks
    // of the page cache's size (file_sorting.h), narrowed as a first load
    // narrows it for its index builds (page_cache.h): a sort of millions
    // of keys in 64 MB blocks takes three times as long as in 16 MB ones.
    HV_ASSIGN(PassPageCache narrowed, PassPageCache::narrow(c, kFirstLoadPageCacheKib));
    HV_ASSIGN(FileSorting sorting, FileSorting::begin(c));
    HV_TRY(c.execute(kCreateMembersByNodeSql));
    return static_cast<int64_t>(flows.size());
  });
}

Result<int64_t> insert_flows_in_transaction(sql::Connection& conn, std::span<const FlowInput> flows) {
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Result<int64_t> {
    HV_TRY(replace_flows_by_entry_point(c, flows));
    HV_TRY(insert_flow(c, flows));
    return static_cast<int64_t>(flows.size());
  });
}

// Flows handed from outside need not match the call edges: the next
// re-trace reads the whole store (change_record.h).
Result<int64_t> store_flows_json(sql::Connection& conn, std::string_view flows_json) {
  HV_ASSIGN(std::vector<FlowInput> flows, parse_flow_inputs(flows_json));
  HV_TRY(sql::with_transaction(conn, stop_flow_tracking));
  return replace_all_flows(conn, flows);
}

Result<int64_t> insert_flows_json(sql::Connection& conn, std::string_view flows_json) {
  HV_ASSIGN(std::vector<FlowInput> flows, parse_flow_inputs(flows_json));
  HV_TRY(sql::with_transaction(conn, stop_flow_tracking));
  return insert_flows_in_transaction(conn, flows);
}

}  // namespace holvek
