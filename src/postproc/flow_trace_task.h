// flow_trace_task.h: the full post-processing road's flow tracing, started
// before the communities and scores are written and stored after them.
//
// Tracing reads only. Where the store's file allows a second reader
// (snapshot_reader.h) it runs on a helper thread through one, opened now,
// so it sees the store as it is now whatever the calling thread writes
// meanwhile (the community and score tables, which tracing does not read);
// else it runs on the calling thread before this returns.
#pragma once

#include <cstdint>
#include <future>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/flows/flow_records.h"

namespace holvek {

// Fails only when the tracing runs on the calling thread and fails; an
// error on the helper thread is the future's.
Result<std::future<Result<std::vector<FlowInput>>>> start_flow_trace(sql::Connection& conn, int64_t max_depth,
                                                                      size_t workers);

}  // namespace holvek
