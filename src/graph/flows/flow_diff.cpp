// flow_diff.cpp: setting traced flows against the stored rows (see
// flow_diff.h).
#include "graph/flows/flow_diff.h"

#include <string_view>
#include <unordered_map>

namespace holvek {

namespace {

constexpr const char* kStoredFlowsSql =
    "SELECT id, entry_point_id, name, depth, node_count, file_count, criticality, path_json, kind, truncated, "
    "truncation_reason FROM flows";

// What became of the traced flow of an entry node.
enum class Fate : uint8_t { kUnmatched, kKept, kWritten };

// Whether the stored row the statement is on is `flow` as insert_flow
// writes it.
Result<bool> same_flow(const sql::Statement& row, const FlowInput& flow) {
  if (row.raw_text(2) != flow.name) return false;
  HV_ASSIGN(int64_t depth, row.get_int(3));
  HV_ASSIGN(int64_t node_count, row.get_int(4));
  HV_ASSIGN(int64_t file_count, row.get_int(5));
  if (depth != flow.depth || node_count != flow.node_count || file_count != flow.file_count) return false;
  HV_ASSIGN(double criticality, row.get_real(6));
  // Compared as stored: a REAL column gives back the double written.
  if (!(criticality == flow.criticality)) return false;
  std::string_view kind = flow.kind.empty() ? std::string_view(kDefaultFlowKind) : std::string_view(flow.kind);
  if (row.raw_text(8) != kind) return false;
  HV_ASSIGN(int64_t truncated, row.get_int(9));
  if (truncated != (flow.truncated ? 1 : 0)) return false;
  HV_ASSIGN(std::optional<std::string> reason, row.get_opt_text(10));
  if (reason != flow.truncation_reason) return false;
  return row.raw_text(7) == path_to_json(flow.path);
}

}  // namespace

Result<FlowDifference> differing_flows(sql::Connection& conn, std::span<const FlowInput> traced) {
  FlowDifference out;
  // The traced flow of each entry node; an entry traced twice keeps no
  // stored flow.
  std::unordered_map<int64_t, size_t> by_entry;
  std::vector<Fate> fate(traced.size(), Fate::kUnmatched);
  std::vector<int64_t> kept_id(traced.size(), 0);
  by_entry.reserve(traced.size());
  for (size_t i = 0; i < traced.size(); ++i) {
    auto [it, fresh] = by_entry.try_emplace(traced[i].entry_point_id, i);
    if (!fresh) {
      fate[it->second] = Fate::kWritten;
      fate[i] = Fate::kWritten;
    }
  }
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kStoredFlowsSql));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ++out.stored;
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      HV_ASSIGN(int64_t entry, stmt.get_int(1));
      auto it = by_entry.find(entry);
      if (it == by_entry.end()) {
        out.stale.push_back(id);
        continue;
      }
      const size_t i = it->second;
      if (fate[i] == Fate::kUnmatched) {
        HV_ASSIGN(bool same, same_flow(stmt, traced[i]));
        if (same) {
          fate[i] = Fate::kKept;
          kept_id[i] = id;
          continue;
        }
      } else if (fate[i] == Fate::kKept) {
        // A second stored flow of the entry: neither stays.
        out.stale.push_back(kept_id[i]);
      }
      fate[i] = Fate::kWritten;
      out.stale.push_back(id);
    }
  }
  for (size_t i = 0; i < traced.size(); ++i)
    if (fate[i] != Fate::kKept) out.changed.push_back(i);
  return out;
}

}  // namespace holvek
