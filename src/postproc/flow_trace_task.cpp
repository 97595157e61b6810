// flow_trace_task.cpp: flow tracing beside the other writes of the full
// road (see flow_trace_task.h).
#include "postproc/flow_trace_task.h"

#include <memory>
#include <optional>
#include <utility>

#include "core/helper_task.h"

#include "graph/flows/flows.h"
#include "graph/snapshot_reader.h"

namespace holvek {

// Traces every flow and hands the result over as a future. Tracing runs on a helper through a
// second connection when one can be opened, otherwise at once on the caller's connection, so the
// caller collects both the same way.
Result<std::future<Result<std::vector<FlowInput>>>> start_flow_trace(sql::Connection& conn, int64_t max_depth,
                                                                      size_t workers) {
  if (std::optional<sql::Connection> opened = open_snapshot_reader(conn)) {
    // The task outlives this call, so it shares ownership of the reader instead of referring to a
    // local.
    auto reader = std::make_shared<sql::Connection>(std::move(*opened));
    auto trace = [reader, max_depth, workers] {
      auto flows = trace_all_flows(*reader, max_depth, false, workers);
      reader->close();
      return flows;
    };
    return run_beside(trace);
  }
  HV_ASSIGN(std::vector<FlowInput> flows, trace_all_flows(conn, max_depth, false, workers));
  std::promise<Result<std::vector<FlowInput>>> ready;
  ready.set_value(std::move(flows));
  return ready.get_future();
}

}  // namespace holvek
