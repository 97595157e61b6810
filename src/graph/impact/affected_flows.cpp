// affected_flows.cpp: flows touched by changed files, read straight from the
// flow tables.
#include "graph/impact/affected_flows.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/sanitize_text.h"
#include "graph/in_list.h"
#include "graph/queries_edges.h"
#include "graph/queries_nodes.h"

namespace holvek {

namespace {

// Finds the stored flows that touch a set of files and turns them into JSON objects. First
// affected_ids gathers flow ids: it scans the flows for an entry point or path node among the
// nodes of the files, then adds flows that have such a node in flow_memberships, with one set of
// seen ids across both passes. flows_touching_files then reads those flows chunk by chunk, shapes
// each row with flow_object and adds the steps from the path nodes. Sorting waits until the chunks
// are joined, because a chunk sees only its own flows.
constexpr const char* kFlowPathsSql = "SELECT id, entry_point_id, path_json FROM flows";
constexpr std::string_view kFlowsOfMembersHeadSql =
    "SELECT DISTINCT flow_id FROM flow_memberships WHERE node_id IN (";
constexpr std::string_view kFlowsByIdsHeadSql = "SELECT * FROM flows WHERE id IN (";

// The node ids of a stored path; empty when the text is no list of integers.
std::vector<int64_t> path_ids(std::string_view path_json) {
  std::vector<int64_t> ids;
  // The false argument turns parse exceptions off, so broken or empty text gives a value that is
  // not an array and ends as an empty list.
  JsonValue path = JsonValue::parse(path_json, nullptr, false);
  if (!path.is_array()) return ids;
  for (const JsonValue& v : path) {
    // One element that is not an integer rejects the whole path: [4, "x", 9] gives no ids, not 4
    // and 9.
    if (!v.is_number_integer()) return {};
    ids.push_back(v.get<int64_t>());
  }
  return ids;
}

Result<std::vector<int64_t>> affected_ids(sql::Connection& conn, std::span<const std::string> files) {
  HV_ASSIGN(std::unordered_set<int64_t> in_files, node_ids_by_files(conn, files));
  std::vector<int64_t> out;
  // Without nodes under the files no flow can match, so the scan of the flows table is skipped.
  if (in_files.empty()) return out;
  std::unordered_set<int64_t> seen;
  HV_ASSIGN(sql::Statement paths, conn.prepare(kFlowPathsSql));
  std::optional<GraphError> failure;
  while (auto row = next_flow_path_row(paths, failure)) {
    bool hit = in_files.contains(row->entry_point_id);
    for (int64_t id : path_ids(row->path_json)) hit = hit || in_files.contains(id);
    if (hit && seen.insert(row->id).second) out.push_back(row->id);
  }
  // A failed read ends the loop just as the last row does; without this check a partial scan would
  // pass for a complete one.
  if (failure) return fail(std::move(*failure));
  // The set is copied because a span needs contiguous storage. Its order is unspecified, so this
  // pass adds its ids in no fixed order.
  std::vector<int64_t> members(in_files.begin(), in_files.end());
  HV_TRY(for_each_chunk(std::span<const int64_t>(members), kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kFlowsOfMembersHeadSql, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      // DISTINCT only holds within one chunk. A flow with members in two chunks, or one already
      // found by the scan, comes up again and is dropped here.
      if (seen.insert(id).second) out.push_back(id);
    }
  }));
  return out;
}

// One flows row as a flow object without its steps.
Result<JsonValue> flow_object(const sql::Statement& row) {
  JsonValue f = JsonValue::object();
  // Columns are looked up by name because SELECT * leaves their positions to the table definition.
  auto int_col = [&](const char* name) -> Result<int64_t> {
    HV_ASSIGN(int c, row.column_index(name));
    return row.get_int(c);
  };
  auto text_col = [&](const char* name) -> Result<std::optional<std::string>> {
    HV_ASSIGN(int c, row.column_index(name));
    return row.get_opt_text(c);
  };
  HV_ASSIGN(f["id"], int_col("id"));
  HV_ASSIGN(std::optional<std::string> name, text_col("name"));
  f["name"] = sanitize_text(name.value_or(""));
  HV_ASSIGN(f["entry_point_id"], int_col("entry_point_id"));
  HV_ASSIGN(f["depth"], int_col("depth"));
  HV_ASSIGN(f["node_count"], int_col("node_count"));
  HV_ASSIGN(f["file_count"], int_col("file_count"));
  HV_ASSIGN(int crit_col, row.column_index("criticality"));
  HV_ASSIGN(std::optional<double> crit, row.get_opt_real(crit_col));
  // JSON has no form for NaN or infinity, so these become null, as a missing value does;
  // criticality_of later ranks null as 0.0.
  f["criticality"] = crit && std::isfinite(*crit) ? JsonValue(*crit) : JsonValue(nullptr);
  // kind, truncated and truncation_reason are optional columns: a table without them still gives a
  // full object with default values, while a failed column_index on the other columns fails the
  // whole row.
  std::optional<int> kind_col = row.find_column("kind");
  std::optional<std::string> kind;
  if (kind_col) {
    HV_ASSIGN(kind, row.get_opt_text(*kind_col));
  }
  f["kind"] = kind && !kind->empty() ? *kind : std::string("reachable_set");
  std::optional<int> trunc_col = row.find_column("truncated");
  std::optional<int64_t> truncated;
  if (trunc_col) {
    HV_ASSIGN(truncated, row.get_opt_int(*trunc_col));
  }
  f["truncated"] = truncated.has_value() && *truncated != 0;
  std::optional<int> reason_col = row.find_column("truncation_reason");
  std::optional<std::string> reason;
  if (reason_col) {
    HV_ASSIGN(reason, row.get_opt_text(*reason_col));
  }
  f["truncation_reason"] = reason ? JsonValue(*reason) : JsonValue(nullptr);
  HV_ASSIGN(std::optional<std::string> path_json, text_col("path_json"));
  std::vector<int64_t> ids = path_ids(path_json.value_or(""));
  // Holds integers only, thanks to path_ids; flows_touching_files relies on that when it reads the
  // elements back as int64_t.
  f["path"] = ids;
  f["members"] = ids;
  HV_ASSIGN(std::optional<std::string> created, text_col("created_at"));
  HV_ASSIGN(std::optional<std::string> updated, text_col("updated_at"));
  f["created_at"] = created ? JsonValue(*created) : JsonValue(nullptr);
  f["updated_at"] = updated ? JsonValue(*updated) : JsonValue(nullptr);
  return f;
}

// The sort key: a null criticality counts as 0.0, so such a flow ties with one stored as 0.0.
double criticality_of(const JsonValue& flow) {
  auto it = flow.find("criticality");
  return it != flow.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

Result<std::vector<JsonValue>> flows_touching_files(sql::Connection& conn, std::span<const std::string> changed_files) {
  std::vector<JsonValue> out;
  if (changed_files.empty()) return out;
  HV_ASSIGN(std::vector<int64_t> ids, affected_ids(conn, changed_files));
  HV_TRY(for_each_chunk(std::span<const int64_t>(ids), kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kFlowsByIdsHeadSql, chunk));
    std::vector<JsonValue> objects;
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      // Leaves only the row loop: the steps of this chunk are still to be built below.
      if (!row) break;
      HV_ASSIGN(JsonValue f, flow_object(stmt));
      objects.push_back(std::move(f));
    }
    // Steps need the path nodes, read once for the chunk.
    std::vector<int64_t> node_ids;
    for (const JsonValue& f : objects)
      for (const JsonValue& id : f["path"]) node_ids.push_back(id.get<int64_t>());
    HV_ASSIGN(auto nodes, nodes_by_ids(conn, node_ids));
    for (JsonValue& f : objects) {
      JsonValue steps = JsonValue::array();
      for (const JsonValue& idv : f["path"]) {
        auto it = nodes.find(idv.get<int64_t>());
        // A path id without a node row is skipped, so steps can be shorter than path: path [1, 2,
        // 3] with node 2 gone gives the steps for 1 and 3.
        if (it == nodes.end()) continue;
        const NodeRow& n = it->second;
        JsonValue s = JsonValue::object();
        s["node_id"] = n.id;
        s["name"] = sanitize_text(n.name);
        s["kind"] = n.kind;
        s["file"] = n.file_path;
        s["line_start"] = n.line_start;
        s["line_end"] = n.line_end;
        s["qualified_name"] = sanitize_text(n.qualified_name);
        steps.push_back(std::move(s));
      }
      f["steps"] = std::move(steps);
      out.push_back(std::move(f));
    }
    return {};
  }));
  // Flows of equal criticality keep the order in which the chunks delivered them.
  std::stable_sort(out.begin(), out.end(),
                   [](const JsonValue& a, const JsonValue& b) { return criticality_of(a) > criticality_of(b); });
  return out;
}

}  // namespace holvek
