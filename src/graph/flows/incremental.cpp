// incremental.cpp: re-tracing only the flows that changed files can touch.
//
// Phase one chooses the graph: when the names the re-trace can look at
// (everything upstream of the changed code, the members of the flows being
// replaced, the nodes whose standing as entry points may have changed
// (entry_changes.h), and everything the entry points reach within the
// depth bound) stay within half of the non-File nodes, a flow subgraph of
// those names is loaded; otherwise the whole flow graph. Phase two decides
// which flows to replace and which entry points to trace, traces them on
// the worker threads, and writes. A stored flow whose entry point no
// longer starts one is deleted and not traced again, so flows appear and
// disappear as in a full rebuild also when only a node's callers changed.
#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/parallel_for.h"
#include "graph/change_record.h"
#include "graph/flows/entry_changes.h"
#include "graph/flows/entry_points.h"
#include "graph/flows/flow_diff.h"
#include "graph/flows/flow_graph.h"
#include "graph/flows/flow_records.h"
#include "graph/flows/flow_trace.h"
#include "graph/flows/flows.h"
#include "graph/flows/membership.h"
#include "graph/in_list.h"
#include "graph/non_file_count.h"
#include "graph/queries_filters.h"
#include "graph/queries_nodes.h"

namespace holvek {

namespace {

using NameSet = std::unordered_set<std::string>;

constexpr const char* kNamesInFilesHead = "SELECT qualified_name FROM nodes WHERE file_path IN (";
// The stored flows of given entry names, and of given ids, each with its
// entry node's id and name.
// Both bind their whole list once, as a JSON array.
constexpr const char* kFlowsOfEntryNamesSql =
    "SELECT f.id, f.entry_point_id, n.qualified_name FROM nodes n JOIN flows f ON f.entry_point_id = n.id "
    "WHERE n.qualified_name IN (SELECT value FROM json_each(?1))";
constexpr const char* kFlowsOfIdsSql =
    "SELECT f.id, f.entry_point_id, n.qualified_name FROM flows f JOIN nodes n ON n.id = f.entry_point_id "
    "WHERE f.id IN (SELECT value FROM json_each(?1))";
// Flows whose entry point is no longer stored: the entry was removed from
// a changed file, whose nodes (and the flow's memberships in it) the store
// replaced before this re-trace ran.
constexpr const char* kFlowsWithoutEntryIdsSql =
    "SELECT f.id FROM flows f LEFT JOIN nodes n ON n.id = f.entry_point_id WHERE n.id IS NULL";
constexpr const char* kLostFlowWithoutEntrySql =
    "SELECT 1 FROM flows f WHERE f.id = ? AND NOT EXISTS (SELECT 1 FROM nodes n WHERE n.id = f.entry_point_id)";
constexpr const char* kCallersOfHead =
    "SELECT kind, source_qualified, target_qualified, confidence_tier, extra FROM edges "
    "WHERE kind IN ('CALLS', 'CROSS_ARTIFACT') AND target_qualified IN (";
constexpr const char* kCalleesOfHead =
    "SELECT kind, source_qualified, target_qualified, confidence_tier, extra FROM edges "
    "WHERE kind IN ('CALLS', 'CROSS_ARTIFACT') AND source_qualified IN (";
constexpr const char* kCalledAmongHead =
    "SELECT kind, target_qualified, confidence_tier, extra FROM edges "
    "WHERE kind IN ('CALLS', 'CROSS_ARTIFACT') AND target_qualified IN (";

// Whether a set of `size` names holds more than half of the non-File
// nodes (at least one name; none on an empty graph), asking the store only
// as far as `size` needs.
Result<bool> past_half(NonFileCount& count, size_t size) {
  if (size <= 1) return false;
  HV_ASSIGN(bool any, count.at_least(1));
  if (!any) return false;
  HV_ASSIGN(bool twice, count.at_least(2 * static_cast<int64_t>(size)));
  return !twice;
}

struct FlowEntry {
  int64_t flow_id = 0;
  int64_t entry_id = 0;
  std::string entry_name;
};

Result<NameSet> qualified_names_in_files(sql::Connection& conn, std::span<const std::string> keys) {
  NameSet out;
  HV_TRY(for_each_chunk(keys, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kNamesInFilesHead, chunk));
    HV_ASSIGN(std::vector<std::string> names, collect_text_rows(stmt));
    for (std::string& n : names) out.insert(std::move(n));
    return {};
  }));
  return out;
}

// The flows `sql_text` finds for the keys, each once, in the order of the
// entry index (entry node, then flow id), as a read of all flows meets them.
template <class Key>
Status add_flow_entries(sql::Connection& conn, const char* sql_text, std::span<const Key> keys,
                        std::vector<FlowEntry>& out) {
  std::unordered_set<int64_t> seen;
  for (const FlowEntry& e : out) seen.insert(e.flow_id);
  if (!keys.empty()) {
    HV_ASSIGN(sql::Statement stmt, conn.cached(sql_text));
    HV_TRY(stmt.bind_text(1, json_array_of(keys)));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      FlowEntry e;
      HV_ASSIGN(e.flow_id, stmt.get_int(0));
      HV_ASSIGN(e.entry_id, stmt.get_int(1));
      HV_ASSIGN(e.entry_name, stmt.get_text(2));
      if (seen.insert(e.flow_id).second) out.push_back(std::move(e));
    }
  }
  std::sort(out.begin(), out.end(), [](const FlowEntry& a, const FlowEntry& b) {
    return a.entry_id != b.entry_id ? a.entry_id < b.entry_id : a.flow_id < b.flow_id;
  });
  return {};
}

// The stored flows whose entry node has one of the names, or whose id is
// one of `ids`.
Result<std::vector<FlowEntry>> flows_of(sql::Connection& conn, const NameSet& names,
                                        std::span<const int64_t> ids = {}) {
  std::vector<FlowEntry> out;
  std::vector<std::string> list(names.begin(), names.end());
  HV_TRY(add_flow_entries(conn, kFlowsOfEntryNamesSql, std::span<const std::string>(list), out));
  HV_TRY(add_flow_entries(conn, kFlowsOfIdsSql, ids, out));
  return out;
}

// The stored flows whose entry node is gone: among `lost` (the noted flows
// that lost a member or their entry) when given, else among all.
Result<std::vector<int64_t>> flows_without_entry(sql::Connection& conn, const std::vector<int64_t>* lost) {
  std::vector<int64_t> out;
  if (lost) {
    for (int64_t id : *lost) {
      HV_ASSIGN(sql::Statement stmt, conn.cached(kLostFlowWithoutEntrySql));
      HV_TRY(stmt.bind_int(1, id));
      HV_ASSIGN(bool row, stmt.step());
      if (row) out.push_back(id);
    }
    return out;
  }
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kFlowsWithoutEntryIdsSql));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    out.push_back(id);
  }
}

// The names whose standing as entry points the noted changes can have
// moved: the targets of call edges written or removed, and the callers of
// the changed files' nodes (which may now call a stored node).
Result<std::vector<std::string>> entry_candidates(sql::Connection& conn, const FlowChanges& noted,
                                                  const NameSet& changed_names) {
  NameSet out(noted.callees.begin(), noted.callees.end());
  std::vector<std::string> list(changed_names.begin(), changed_names.end());
  HV_TRY(for_each_chunk(std::span<const std::string>(list), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kCallersOfHead, chunk));
                          for (;;) {
                            HV_ASSIGN(bool row, stmt.step());
                            if (!row) return {};
                            HV_ASSIGN(std::string source, stmt.get_text(1));
                            out.insert(std::move(source));
                          }
                        }));
  return std::vector<std::string>(out.begin(), out.end());
}

// Whether an edge row read by the closure queries counts as a flow edge.
Result<bool> counted_edge(const sql::Statement& stmt, int kind_col, int target_col) {
  HV_ASSIGN(std::string kind, stmt.get_text(kind_col));
  if (kind == "CALLS") return true;
  if (kind != "CROSS_ARTIFACT") return false;
  HV_ASSIGN(std::string target, stmt.get_text(target_col));
  HV_ASSIGN(std::optional<std::string> tier, stmt.get_opt_text(target_col + 1));
  HV_ASSIGN(std::optional<std::string> extra, stmt.get_opt_text(target_col + 2));
  return is_flow_edge(target, tier, extra);
}

// The names that reach `seeds` (backwards) or that the seeds reach within
// `levels` steps (forwards) over flow edges, the seeds included; nullopt
// once they hold more than half of the non-File nodes.
Result<std::optional<NameSet>> bounded_call_closure(sql::Connection& conn, const NameSet& seeds, bool backwards,
                                                    std::optional<int64_t> levels, NonFileCount& count) {
  NameSet visited = seeds;
  std::vector<std::string> frontier(seeds.begin(), seeds.end());
  for (int64_t level = 0;; ++level) {
    HV_ASSIGN(bool too_big, past_half(count, visited.size()));
    if (too_big) return std::optional<NameSet>();
    if (levels && level >= *levels) return std::optional<NameSet>(std::move(visited));
    if (frontier.empty()) return std::optional<NameSet>(std::move(visited));
    std::vector<std::string> next;
    HV_TRY(for_each_chunk(std::span<const std::string>(frontier), kInListChunk,
                          [&](std::span<const std::string> chunk) -> Status {
                            HV_ASSIGN(sql::Statement stmt,
                                      prepare_in_list(conn, backwards ? kCallersOfHead : kCalleesOfHead, chunk));
                            for (;;) {
                              HV_ASSIGN(bool row, stmt.step());
                              if (!row) return {};
                              HV_ASSIGN(bool counted, counted_edge(stmt, 0, 2));
                              if (!counted) continue;
                              HV_ASSIGN(std::string name, stmt.get_text(backwards ? 1 : 2));
                              if (visited.insert(name).second) next.push_back(std::move(name));
                            }
                          }));
    frontier = std::move(next);
  }
}

// The changed names that are targets of a flow edge.
Result<NameSet> called_among(sql::Connection& conn, const NameSet& names) {
  std::vector<std::string> list(names.begin(), names.end());
  NameSet called;
  HV_TRY(for_each_chunk(std::span<const std::string>(list), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kCalledAmongHead, chunk));
                          for (;;) {
                            HV_ASSIGN(bool row, stmt.step());
                            if (!row) return {};
                            HV_ASSIGN(bool counted, counted_edge(stmt, 0, 1));
                            if (!counted) continue;
                            HV_ASSIGN(std::string target, stmt.get_text(1));
                            called.insert(std::move(target));
                          }
                        }));
  return called;
}

// Phase one: the subgraph of every name the re-trace can look at, or
// nullopt when those are too many and the whole graph is wanted.
Result<std::optional<NameSet>> retrace_name_set(sql::Connection& conn, const NameSet& changed_names,
                                                std::span<const int64_t> affected, std::span<const int64_t> tested,
                                                int64_t max_depth, const EntryChanges& entry_changes) {
  NonFileCount count(conn);

  HV_ASSIGN(std::optional<NameSet> upstream, bounded_call_closure(conn, changed_names, true, std::nullopt, count));
  if (!upstream) return std::optional<NameSet>();

  // Entry points whose flows the re-trace can store.
  NameSet starts;
  HV_ASSIGN(std::vector<FlowEntry> upstream_flows, flows_of(conn, *upstream));
  for (const FlowEntry& e : upstream_flows) starts.insert(e.entry_name);
  HV_ASSIGN(NameSet called, called_among(conn, changed_names));
  std::vector<std::string> changed_list(changed_names.begin(), changed_names.end());
  HV_ASSIGN(std::vector<NodeRow> changed_nodes, nodes_by_exact_qualified_names(conn, changed_list));
  for (const NodeRow& n : changed_nodes)
    if (qualifies_as_entry_point(n, called, false)) starts.insert(n.qualified_name);
  starts.insert(entry_changes.uncalled_without_flow.begin(), entry_changes.uncalled_without_flow.end());
  // A called entry point is only looked at (its callers come with it).
  upstream->insert(entry_changes.called_entries.begin(), entry_changes.called_entries.end());

  std::vector<int64_t> replaced(affected.begin(), affected.end());
  replaced.insert(replaced.end(), tested.begin(), tested.end());
  HV_ASSIGN(NameSet member_names, flow_member_qualified_names(conn, replaced));
  upstream->insert(member_names.begin(), member_names.end());
  HV_ASSIGN(bool too_big, past_half(count, upstream->size()));
  if (too_big) return std::optional<NameSet>();
  // The entry points of affected flows are traced again too.
  HV_ASSIGN(std::vector<FlowEntry> affected_flows, flows_of(conn, {}, affected));
  for (const FlowEntry& e : affected_flows) starts.insert(e.entry_name);

  int64_t levels = max_depth < 1 ? kDefaultFlowDepth : max_depth;
  HV_ASSIGN(std::optional<NameSet> downstream, bounded_call_closure(conn, starts, false, levels, count));
  if (!downstream) return std::optional<NameSet>();
  upstream->insert(downstream->begin(), downstream->end());
  upstream->insert(changed_names.begin(), changed_names.end());
  HV_ASSIGN(too_big, past_half(count, upstream->size()));
  if (too_big) return std::optional<NameSet>();
  return upstream;
}

constexpr const char* kFlowCountSql = "SELECT COUNT(*) FROM flows";

Result<int64_t> flow_count(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kFlowCountSql));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return 0;
  return stmt.get_int(0);
}

// Whether a re-trace that replaces `replaced` of the `stored` flows reaches
// more than half of them.
bool reaches_most_flows(size_t replaced, int64_t stored) {
  return stored > 0 && 2 * static_cast<int64_t>(replaced) > stored;
}

// Deletes `replaced` and stores `flows` in one transaction, so a failure
// leaves the old flows in place.
Status replace_flows(sql::Connection& conn, std::span<const int64_t> replaced, std::span<const FlowInput> flows) {
  if (replaced.empty() && flows.empty()) return {};
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Status {
    HV_TRY(delete_flow_rows(c, replaced));
    if (flows.empty()) return {};
    HV_TRY(replace_flows_by_entry_point(c, flows));
    return insert_flow(c, flows);
  });
}

// Traces every entry point of `whole`, the store's whole flow graph, and
// brings the stored flows to those a full run stores. A change that reaches
// most flows leaves most of them as they were: only the flows that differ
// are deleted and written again. When those are most of the stored ones,
// deleting every flow at once and inserting them afresh costs less.
Result<int64_t> retrace_every_flow(sql::Connection& conn, const FlowGraph& whole, int64_t max_depth,
                                   size_t workers) {
  std::vector<FlowInput> flows = trace_graph_flows(whole, max_depth, false, workers);
  HV_ASSIGN(FlowDifference diff, differing_flows(conn, flows));
  const auto count = static_cast<int64_t>(flows.size());
  if (reaches_most_flows(diff.stale.size(), diff.stored)) {
    HV_TRY(replace_all_flows(conn, flows));
  } else {
    std::vector<FlowInput> changed;
    changed.reserve(diff.changed.size());
    for (size_t i : diff.changed) changed.push_back(std::move(flows[i]));
    HV_TRY(replace_flows(conn, diff.stale, changed));
  }
  // Every flow matches the call edges again: none is left lost.
  HV_TRY(sql::with_transaction(conn, [](sql::Connection& c) { return start_flow_tracking(c); }));
  return count;
}

}  // namespace

Result<int64_t> incremental_trace_flows(sql::Connection& conn, std::span<const std::string> changed_files,
                                        int64_t max_depth, size_t workers) {
  if (changed_files.empty()) return 0;
  HV_ASSIGN(std::vector<std::string> keys, normalize_file_path_keys(conn, changed_files));
  // The changed names and the affected flows, read once: nothing writes
  // before the replacement.
  HV_ASSIGN(NameSet changed_names, qualified_names_in_files(conn, keys));
  // What the store noted since the flows were traced, when it kept the
  // record: then only the noted flows and names are looked at.
  HV_ASSIGN(std::optional<FlowChanges> noted, noted_flow_changes(conn));
  const std::vector<int64_t>* lost = noted ? &noted->lost : nullptr;
  HV_ASSIGN(AffectedFlows found, find_affected_flows(conn, changed_files, lost));
  const std::vector<int64_t>& affected = found.ids;
  // The flows whose members gained or lost a test, read before anything
  // here writes. With the record, those holding a node whose TESTED_BY
  // edges were written or removed, noted as the writes ran: a test that
  // stopped calling a member took its edge along, which no read of the
  // stored edges finds any more. Without it, those holding the source of
  // a test edge stored under a changed file.
  std::vector<int64_t> tested;
  if (noted) {
    HV_ASSIGN(tested, flows_of_member_names(conn, noted->tested));
  } else {
    HV_ASSIGN(tested, tested_flow_ids(conn, changed_files));
  }
  EntryChanges changes;
  if (noted) {
    HV_ASSIGN(std::vector<std::string> candidates, entry_candidates(conn, *noted, changed_names));
    HV_ASSIGN(changes, entry_changes(conn, &candidates));
  } else {
    HV_ASSIGN(changes, entry_changes(conn));
  }

  HV_ASSIGN(std::optional<NameSet> names,
            retrace_name_set(conn, changed_names, affected, tested, max_depth, changes));
  FlowGraph graph;
  if (names) {
    HV_ASSIGN(graph, build_flow_subgraph(conn, *names));
  } else {
    HV_ASSIGN(graph, build_flow_graph(conn));
  }

  NameSet changed_keys(keys.begin(), keys.end());

  // Stored entry points upstream of the changed code: the changed names and
  // every name that reaches one over flow edges.
  NameSet retrace;
  {
    NameSet visited(changed_names.begin(), changed_names.end());
    std::vector<bool> met(graph.name_count(), false);
    std::vector<uint32_t> queue;
    for (const std::string& name : changed_names)
      if (std::optional<uint32_t> slot = graph.name_slot(name); slot && !met[*slot]) {
        met[*slot] = true;
        queue.push_back(*slot);
      }
    for (size_t head = 0; head < queue.size(); ++head)
      for (uint32_t source : graph.callers_of(queue[head]))
        if (!met[source]) {
          met[source] = true;
          queue.push_back(source);
          visited.emplace(graph.name_text(source));
        }
    HV_ASSIGN(std::vector<FlowEntry> upstream_flows, flows_of(conn, visited));
    for (const FlowEntry& e : upstream_flows) retrace.insert(e.entry_name);
  }
  // New entry points: in the changed files, and the nodes elsewhere that
  // lost their last caller.
  EntryPointRule rule(graph, false);
  std::vector<uint8_t> changed_file(graph.file_count(), 0);  // 0 not yet known, 1 no, 2 yes
  for (const FlowNode& n : graph.nodes) {
    uint8_t& changed = changed_file[n.file];
    if (changed == 0) changed = changed_keys.contains(std::string(n.file_path)) ? 2 : 1;
    if (changed == 2 && rule.qualifies(n)) retrace.emplace(n.qualified_name);
  }
  for (const std::string& name : changes.uncalled_without_flow)
    if (const FlowNode* node = graph.node_by_qn(name); node && rule.qualifies(*node)) retrace.insert(name);

  std::unordered_set<int64_t> replaced(affected.begin(), affected.end());
  std::unordered_set<int64_t> affected_set = replaced;
  // A flow without its entry point can never be traced again: it goes too.
  HV_ASSIGN(std::vector<int64_t> orphans, flows_without_entry(conn, lost));
  replaced.insert(orphans.begin(), orphans.end());
  // A replaced flow is traced again when its entry still starts a flow; a
  // flow whose entry point gained a caller goes. Only the flows of the
  // entries named so far, of the called entry points and the affected
  // flows can be either.
  NameSet looked_at = retrace;
  looked_at.insert(changes.called_entries.begin(), changes.called_entries.end());
  HV_ASSIGN(std::vector<FlowEntry> affected_flows, flows_of(conn, {}, affected));
  for (const FlowEntry& e : affected_flows) looked_at.insert(e.entry_name);
  HV_ASSIGN(std::vector<FlowEntry> stored, flows_of(conn, looked_at, affected));
  for (const FlowEntry& e : stored) {
    bool in_scope = retrace.contains(e.entry_name) || affected_set.contains(e.flow_id);
    if (!in_scope && !changes.called_entries.contains(e.entry_name)) continue;
    const FlowNode* node = graph.node_by_qn(e.entry_name);
    bool starts = node && rule.starts_flow(*node);
    if (starts && !in_scope) continue;
    replaced.insert(e.flow_id);
    if (starts) {
      retrace.insert(e.entry_name);
    } else {
      retrace.erase(e.entry_name);
    }
  }

  // On the whole graph (the change reaches past half of the nodes), a
  // re-trace that reaches most flows traces them all, at a full run's cost.
  if (!names) {
    HV_ASSIGN(int64_t stored_count, flow_count(conn));
    if (reaches_most_flows(replaced.size(), stored_count)) return retrace_every_flow(conn, graph, max_depth, workers);
  }

  // Each entry point is traced on its own over the read-only graph.
  std::vector<const FlowNode*> entries;
  for (const std::string& name : retrace)
    if (const FlowNode* node = graph.node_by_qn(name)) entries.push_back(node);
  std::vector<std::optional<FlowInput>> traced(entries.size());
  parallel_for(entries.size(), workers, [&](size_t i) { traced[i] = trace_flow(graph, *entries[i], max_depth); });
  std::vector<FlowInput> flows;
  for (std::optional<FlowInput>& flow : traced)
    if (flow) flows.push_back(std::move(*flow));
  std::vector<int64_t> replaced_list(replaced.begin(), replaced.end());
  HV_TRY(replace_flows(conn, replaced_list, flows));
  int64_t count = static_cast<int64_t>(flows.size());

  // The flows replaced were scored as they were traced.
  std::unordered_set<int64_t> rescore;
  for (int64_t id : tested)
    if (!replaced.contains(id)) rescore.insert(id);
  if (count >= 1) {
    HV_ASSIGN(std::vector<FlowEntry> fresh, flows_of(conn, retrace));
    for (const FlowEntry& e : fresh)
      if (retrace.contains(e.entry_name)) rescore.insert(e.flow_id);
  }
  HV_TRY(refresh_flow_criticalities(conn, graph, rescore));
  // The flows match the call edges again, but for those that miss a node
  // and were left as they were: the next re-trace looks at them again.
  std::vector<int64_t> still_lost;
  for (int64_t id : found.missing_left)
    if (!replaced.contains(id)) still_lost.push_back(id);
  HV_TRY(sql::with_transaction(conn, [&](sql::Connection& c) { return start_flow_tracking(c, still_lost); }));
  return count;
}

}  // namespace holvek
