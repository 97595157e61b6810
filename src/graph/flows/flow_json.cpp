// flow_json.cpp: flow objects and the two flow readers.
#include "graph/flows/flow_json.h"

#include <unordered_set>

#include "core/json_writer.h"
#include "core/sanitize_text.h"
#include "graph/flows/flow_records.h"
#include "graph/flows/flows.h"
#include "graph/in_list.h"
#include "graph/queries_nodes.h"

namespace holvek {

namespace {

// There is no ORDER BY, so the flows of a chunk come in whatever order SQLite yields them, not in
// the order of the ids asked for.
constexpr const char* kFlowsByIdHead = "SELECT * FROM flows WHERE id IN (";

// The ORDER BY of the listing; the texts are fixed, never the caller's.
const char* listing_order(std::string_view sort_by) {
  // The match is exact and case-sensitive. Names sort ascending and the numeric columns
  // descending, so the largest flows come first. Ties have no second sort key.
  if (sort_by == "name") return "SELECT * FROM flows ORDER BY name ASC LIMIT ?";
  if (sort_by == "depth") return "SELECT * FROM flows ORDER BY depth DESC LIMIT ?";
  if (sort_by == "node_count") return "SELECT * FROM flows ORDER BY node_count DESC LIMIT ?";
  if (sort_by == "file_count") return "SELECT * FROM flows ORDER BY file_count DESC LIMIT ?";
  // An unknown or empty sort_by is no error: it falls back to the criticality order.
  return "SELECT * FROM flows ORDER BY criticality DESC LIMIT ?";
}

// The path stays beside the finished object because flows_by_ids_json still needs the ids to look
// up the steps once all rows are read.
struct FlowRow {
  JsonValue object;
  std::vector<int64_t> path;
};

// The next row's flow object and path, or nullopt at the end.
Result<std::optional<FlowRow>> read_flow_json_row(sql::Statement& stmt) {
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<FlowRow>();
  // The statements select *, so columns are found by name and their position in the table does not
  // matter.
  HV_ASSIGN(int path_col, stmt.column_index("path_json"));
  HV_ASSIGN(int name_col, stmt.column_index("name"));
  HV_ASSIGN(std::string path_json, stmt.get_text(path_col));
  HV_ASSIGN(std::string name, stmt.get_text(name_col));
  FlowRow out;
  // A path_json that cannot be read does not fail the row: the flow is still returned, with empty
  // `members` and `path`, while its node_count still comes from the column.
  out.path = read_path_json(path_json).value_or(std::vector<int64_t>{});
  HV_ASSIGN(out.object, flow_to_json(stmt, name, out.path));
  return std::optional<FlowRow>(std::move(out));
}

JsonValue step_json(const NodeRow& node) {
  JsonValue step = JsonValue::object();
  step["file"] = node.file_path;
  step["kind"] = node.kind;
  step["line_end"] = node.line_end;
  step["line_start"] = node.line_start;
  step["name"] = sanitize_text(node.name);
  step["node_id"] = node.id;
  step["qualified_name"] = sanitize_text(node.qualified_name);
  return step;
}

}  // namespace

void write_json_bool_entry(JsonValue& object, std::string_view key, bool value) {
  object[std::string(key)] = value;
}

// A missing value is written as an explicit null, so the key is present either way.
void write_json_value_entry(JsonValue& object, std::string_view key, const std::optional<std::string>& value) {
  if (value)
    object[std::string(key)] = *value;
  else
    object[std::string(key)] = nullptr;
}

void write_json_id_list_entry(JsonValue& object, std::string_view key, std::span<const int64_t> ids) {
  JsonValue list = JsonValue::array();
  for (int64_t id : ids) list.push_back(id);
  object[std::string(key)] = std::move(list);
}

// Reads the row `row` currently stands on, so call it after a successful step and before the next
// one. Every column is read before the object is built, and the first one that is missing or fails
// to read returns its error. The path comes from the caller, already parsed.
Result<JsonValue> flow_to_json(const sql::Statement& row, std::string_view name, std::span<const int64_t> path) {
  auto int_column = [&](std::string_view column) -> Result<int64_t> {
    HV_ASSIGN(int i, row.column_index(column));
    return row.get_int(i);
  };
  auto text_column = [&](std::string_view column) -> Result<std::string> {
    HV_ASSIGN(int i, row.column_index(column));
    return row.get_text(i);
  };
  HV_ASSIGN(int kind_col, row.column_index("kind"));
  HV_ASSIGN(std::optional<std::string> kind, row.get_opt_text(kind_col));
  HV_ASSIGN(int truncated_col, row.column_index("truncated"));
  HV_ASSIGN(std::optional<int64_t> truncated, row.get_opt_int(truncated_col));
  HV_ASSIGN(int reason_col, row.column_index("truncation_reason"));
  HV_ASSIGN(std::optional<std::string> reason, row.get_opt_text(reason_col));
  HV_ASSIGN(int64_t id, int_column("id"));
  HV_ASSIGN(int64_t entry_point_id, int_column("entry_point_id"));
  HV_ASSIGN(int64_t depth, int_column("depth"));
  HV_ASSIGN(int64_t node_count, int_column("node_count"));
  HV_ASSIGN(int64_t file_count, int_column("file_count"));
  HV_ASSIGN(int crit_col, row.column_index("criticality"));
  HV_ASSIGN(double criticality, row.get_real(crit_col));
  HV_ASSIGN(std::string created_at, text_column("created_at"));
  HV_ASSIGN(std::string updated_at, text_column("updated_at"));

  JsonValue o = JsonValue::object();
  o["created_at"] = std::move(created_at);
  o["criticality"] = criticality;
  o["depth"] = depth;
  o["entry_point_id"] = entry_point_id;
  o["file_count"] = file_count;
  o["id"] = id;
  // A NULL kind and an empty one both become the default kind.
  o["kind"] = (kind && !kind->empty()) ? *kind : std::string(kDefaultFlowKind);
  // `members` and `path` carry the same ids in the same order.
  write_json_id_list_entry(o, "members", path);
  o["name"] = sanitize_text(name);
  o["node_count"] = node_count;
  write_json_id_list_entry(o, "path", path);
  // NULL reads as false, any nonzero number as true.
  write_json_bool_entry(o, "truncated", truncated && *truncated != 0);
  write_json_value_entry(o, "truncation_reason", reason);
  o["updated_at"] = std::move(updated_at);
  return o;
}

// Works in three passes: read all flows, fetch the nodes of all their paths together, then attach
// the steps. Ids that match no flow are left out, so the result can be shorter than flow_ids. An
// id repeated in two chunks gives its flow twice.
Result<std::vector<JsonValue>> flows_by_ids_json(sql::Connection& conn, std::span<const int64_t> flow_ids) {
  std::vector<FlowRow> rows;
  HV_TRY(for_each_chunk(flow_ids, kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kFlowsByIdHead, chunk));
    for (;;) {
      HV_ASSIGN(std::optional<FlowRow> r, read_flow_json_row(stmt));
      if (!r) return {};
      rows.push_back(std::move(*r));
    }
  }));
  std::vector<int64_t> node_ids;
  std::unordered_set<int64_t> seen;
  // Collects each node id once across all flows: paths [1, 2] and [2, 3] ask for 1, 2, 3.
  for (const FlowRow& r : rows)
    for (int64_t id : r.path)
      if (seen.insert(id).second) node_ids.push_back(id);
  HV_ASSIGN(auto nodes, nodes_by_ids(conn, node_ids));
  std::vector<JsonValue> out;
  out.reserve(rows.size());
  for (FlowRow& r : rows) {
    // Steps follow the path order and keep repeats, but an id whose node is not found is skipped.
    // With node 9 gone, path [4, 9, 4] gives two steps, both for node 4, while `path` still lists
    // three ids.
    JsonValue steps = JsonValue::array();
    for (int64_t id : r.path)
      if (auto it = nodes.find(id); it != nodes.end()) steps.push_back(step_json(it->second));
    r.object["steps"] = std::move(steps);
    out.push_back(std::move(r.object));
  }
  return out;
}

// Writes each flow as its row is read, without `steps`. The limit is bound as given: in SQLite 0
// yields no rows and a negative number means no limit. An error on a later row returns the error
// alone, and the text written so far is dropped.
Result<std::string> get_flows_json(sql::Connection& conn, std::string_view sort_by, int64_t limit) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(listing_order(sort_by)));
  HV_TRY(stmt.bind_int(1, limit));
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  for (;;) {
    HV_ASSIGN(std::optional<FlowRow> r, read_flow_json_row(stmt));
    if (!r) break;
    w.value(r->object);
  }
  w.end_array();
  return out;
}

// Uses the list reader with a single id, so the object includes `steps`. An unknown id gives
// nullopt, which keeps it apart from a failed read.
Result<std::optional<std::string>> get_flow_by_id_json(sql::Connection& conn, int64_t flow_id) {
  int64_t ids[] = {flow_id};
  HV_ASSIGN(std::vector<JsonValue> flows, flows_by_ids_json(conn, ids));
  if (flows.empty()) return std::optional<std::string>();
  return std::optional<std::string>(write_json(flows.front()));
}

}  // namespace holvek
