// flow_diff.h: which freshly traced flows differ from the stored ones.
//
// A re-trace of every entry point gives most flows back as they were
// stored. Writing them again costs as much as a full rebuild (the member
// rows are most of the flow tables), so an update sets the traced flows
// against the stored rows and writes only what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/flows/flow_records.h"

namespace holvek {

struct FlowDifference {
  std::vector<int64_t> stale;   // stored flows to delete
  std::vector<size_t> changed;  // the traced flows to insert, by index
  int64_t stored = 0;           // stored flows read
};

// Lists the flows of `traced` that the store does not hold as they are,
// and the stored flows that no traced flow keeps. A stored flow is kept
// when it is the only one of its entry node and every column a trace
// writes (its path among them, whose member rows follow it) equals the
// traced flow's. Node ids are never reused, so a path that names only
// stored nodes has all its member rows.
Result<FlowDifference> differing_flows(sql::Connection& conn, std::span<const FlowInput> traced);

}  // namespace holvek
