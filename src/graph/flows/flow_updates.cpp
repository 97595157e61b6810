// flow_updates.cpp: deleting flows by id and keeping stored criticalities in
// step with the graph.
#include <cmath>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "graph/flows/flow_graph.h"
#include "graph/flows/flow_records.h"
#include "graph/flows/flow_trace.h"
#include "graph/flows/flows.h"
#include "graph/in_list.h"

namespace holvek {

namespace {

// Left open after the parenthesis because prepare_in_list completes it for one chunk of ids; the
// refresh reads the four columns by position, so their order matters.
constexpr const char* kRefreshRowsHead = "SELECT id, depth, path_json, criticality FROM flows WHERE id IN (";
constexpr const char* kUpdateCriticalitySql = "UPDATE flows SET criticality = ?1 WHERE id = ?2";

// A recomputed criticality within this distance of the stored one is kept.
constexpr double kCriticalityTolerance = 1e-9;

struct CriticalityUpdate {
  int64_t id = 0;
  double criticality = 0.0;
};

// Leaves the enclosing function with the reader's error, for steps whose value is not needed; the
// do/while keeps it a single statement.
#define HV_JSON_TRY(expr)                                        \
  do {                                                           \
    auto hv_json_r_ = (expr);                                    \
    if (!hv_json_r_) return std::unexpected(hv_json_r_.error()); \
  } while (0)

constexpr const char* kPair = "a tuple of size 2";

// Reads text such as [[7,0.25],[9,0.5]] into two updates. The first error ends the read, so a
// caller never gets a partial list.
JsonResult<std::vector<CriticalityUpdate>> read_updates(std::string_view text) {
  JsonReader r(text);
  std::vector<CriticalityUpdate> out;
  HV_JSON_TRY(r.begin_array("a sequence"));
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    CriticalityUpdate u;
    HV_JSON_TRY(r.begin_array(kPair));
    HV_JSON_TRY(r.tuple_element(0, kPair));
    auto id = r.read_i64();
    if (!id) return std::unexpected(id.error());
    u.id = *id;
    HV_JSON_TRY(r.tuple_element(1, kPair));
    auto value = read_json_number(r);
    if (!value) return std::unexpected(value.error());
    u.criticality = *value;
    HV_JSON_TRY(r.end_tuple());
    out.push_back(u);
  }
  HV_JSON_TRY(r.finish());
  return out;
}

// Writes the form read_updates accepts: the update {7, 0.25} becomes [[7,0.25]].
std::string updates_to_json(const std::vector<CriticalityUpdate>& updates) {
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  for (const CriticalityUpdate& u : updates) {
    w.begin_array();
    w.int64(u.id);
    w.float64(u.criticality);
    w.end_array();
  }
  w.end_array();
  return out;
}

}  // namespace

Status delete_flows_by_ids(sql::Connection& conn, std::span<const int64_t> flow_ids) {
  if (flow_ids.empty()) return {};
  return sql::with_transaction(conn, [&](sql::Connection& c) { return delete_flow_rows(c, flow_ids); });
}

// Collects the changes of all chunks before writing, so no select is still stepping over flows
// when the updates run.
Result<int64_t> refresh_flow_criticalities(sql::Connection& conn, const FlowGraph& graph,
                                           const std::unordered_set<int64_t>& flow_ids) {
  if (flow_ids.empty()) return 0;
  std::vector<int64_t> ids(flow_ids.begin(), flow_ids.end());
  std::vector<CriticalityUpdate> changes;
  HV_TRY(for_each_chunk(std::span<const int64_t>(ids), kInListChunk, [&](std::span<const int64_t> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kRefreshRowsHead, chunk));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) return {};
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      HV_ASSIGN(int64_t depth, stmt.get_int(1));
      HV_ASSIGN(std::string path_json, stmt.get_text(2));
      HV_ASSIGN(double stored, stmt.get_real(3));
      // A path that cannot be read counts as empty: the flow is scored without members and the
      // refresh goes on.
      std::vector<int64_t> path = read_path_json(path_json).value_or(std::vector<int64_t>{});
      double fresh = flow_criticality(graph, path, depth);
      // Scores carry four decimals, so a real change is about 0.0001 or more: 0.4312 against
      // 0.4313 is rewritten, while floating-point noise is not.
      if (std::fabs(fresh - stored) > kCriticalityTolerance) changes.push_back({id, fresh});
    }
  }));
  if (changes.empty()) return 0;
  return update_flow_criticalities(conn, updates_to_json(changes));
}

// The whole text is parsed before the transaction opens, so malformed input writes nothing.
Result<int64_t> update_flow_criticalities(sql::Connection& conn, std::string_view updates_json) {
  auto updates = read_updates(updates_json);
  if (!updates) return fail(GraphError::json(updates.error().text()));
  if (updates->empty()) return 0;
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Result<int64_t> {
    HV_ASSIGN(sql::Statement stmt, c.prepare(kUpdateCriticalitySql));
    for (const CriticalityUpdate& u : *updates) {
      // The one prepared statement serves every pair; SQLite refuses new bindings on a stepped
      // statement until it is reset.
      stmt.reset();
      HV_TRY(stmt.bind_double(1, u.criticality));
      HV_TRY(stmt.bind_int(2, u.id));
      HV_TRY(stmt.run());
    }
    // Counts pairs, not rows touched: [[7,0.2],[7,0.3]] gives 2, with 0.3 the value that stays,
    // and an id without a stored flow counts too.
    return static_cast<int64_t>(updates->size());
  });
}

}  // namespace holvek
