// flows.h: the flow operations other subsystems call.
//
// A flow is the set of nodes reachable over call edges from one entry point,
// stored in `flows` with one `flow_memberships` row per member. These are
// the store-level entry points: the full rebuild and the incremental
// re-trace (run by post-processing), the affected-flow rule and its flow
// objects (read by the change analysis), and the criticality refresh.
// Every function takes a connection whose store lock the caller holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/flows/flow_records.h"

namespace holvek {

struct FlowGraph;

// Depth bound used when a caller gives none (and for values below 1).
inline constexpr int64_t kDefaultFlowDepth = 15;

// {"count":n}, the result text of the rebuild and the re-trace methods.
std::string count_json(int64_t count);

// Traces every entry point afresh and replaces all stored flows in one
// transaction. Returns the compact JSON {"count":n}. The entry points are
// traced on up to `workers` threads; the flows do not depend on the count.
Result<std::string> rebuild_flows(sql::Connection& conn, int64_t max_depth, bool include_tests,
                                  size_t workers = 1);

// The first half of rebuild_flows: the flows, most critical first, traced
// over the store as `conn` sees it. Reads only, so `conn` may be a reader
// of the store's file on another thread; replace_all_flows
// (flow_records.h) is the second half.
Result<std::vector<FlowInput>> trace_all_flows(sql::Connection& conn, int64_t max_depth, bool include_tests,
                                               size_t workers = 1);

// The flows of every entry point of `graph`, most critical first: the
// tracing of trace_all_flows over a graph already loaded (the whole flow
// graph of the store, build_flow_graph).
std::vector<FlowInput> trace_graph_flows(const FlowGraph& graph, int64_t max_depth, bool include_tests,
                                         size_t workers = 1);

// Re-traces the flows the changed files can have touched, and those of the
// nodes whose callers changed, and stores them; returns the number of flows
// stored. When the change reaches past half of the non-File nodes and most
// of the stored flows, every flow is traced and replaced as rebuild_flows
// does, which costs no more than re-tracing most flows one by one and
// gives the same flows. An empty list does nothing. The entry points are traced on up to
// `workers` threads; the flows do not depend on the count.
Result<int64_t> incremental_trace_flows(sql::Connection& conn, std::span<const std::string> changed_files,
                                        int64_t max_depth, size_t workers = 1);

// The stored flows the changed files affect: distinct ids, ascending.
Result<std::vector<int64_t>> affected_flow_ids(sql::Connection& conn, std::span<const std::string> changed_files);

struct AffectedFlows {
  std::vector<int64_t> ids;           // as affected_flow_ids gives them
  std::vector<int64_t> missing_left;  // flows that miss a node yet are not affected
};
// The same rule, looking for flows that miss a node among `lost` only
// (the flows that lost a member or their entry node since the flows were
// traced, change_record.h), each of which is affected whatever it reaches,
// or, when null, among all stored flows.
Result<AffectedFlows> find_affected_flows(sql::Connection& conn, std::span<const std::string> changed_files,
                                          const std::vector<int64_t>* lost);
// The flows holding the source node of a TESTED_BY edge stored under a
// changed file, each once, in the order first found.
Result<std::vector<int64_t>> tested_flow_ids(sql::Connection& conn, std::span<const std::string> changed_files);
// The flows holding a node of one of `names` (qualified names), each once.
Result<std::vector<int64_t>> flows_of_member_names(sql::Connection& conn, std::span<const std::string> names);
// Deletes the affected flows in one transaction; returns their distinct
// entry point ids.
Result<std::vector<int64_t>> delete_affected_flows(sql::Connection& conn,
                                                   std::span<const std::string> changed_files);
// The flow objects (with `steps`) of the affected flows, most critical
// first (stable).
Result<std::vector<JsonValue>> get_affected_flows_json(sql::Connection& conn,
                                                       std::span<const std::string> changed_files);

// Deletes flows with their memberships and snapshots in one transaction.
Status delete_flows_by_ids(sql::Connection& conn, std::span<const int64_t> flow_ids);
// Recomputes the criticality of the given flows over `graph` and rewrites
// those that moved by more than 1e-9; returns how many were rewritten.
Result<int64_t> refresh_flow_criticalities(sql::Connection& conn, const FlowGraph& graph,
                                           const std::unordered_set<int64_t>& flow_ids);
// Applies a JSON list of [flow id, criticality] pairs in one transaction;
// returns the number of pairs.
Result<int64_t> update_flow_criticalities(sql::Connection& conn, std::string_view updates_json);

// Entry writers for JSON objects under construction (a key given again
// replaces the earlier value).
void write_json_bool_entry(JsonValue& object, std::string_view key, bool value);
void write_json_value_entry(JsonValue& object, std::string_view key, const std::optional<std::string>& value);
void write_json_id_list_entry(JsonValue& object, std::string_view key, std::span<const int64_t> ids);

}  // namespace holvek
