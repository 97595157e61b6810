// graph_snapshot.h: post-processing's snapshot of the whole graph: the
// non-File nodes and every edge, loaded once, and what community detection
// and the scores derive from them without reading the store.
//
// The snapshot is taken before the flows are traced (by an update too,
// when it detects the communities of the whole graph again); tracing
// writes only the flow tables, so it is the graph the later steps would
// read. Where the store's file allows a second reader (snapshot_reader.h),
// the loading runs on a helper thread through that reader, else on the
// calling thread; the partition and the betweenness are then computed on
// the helper thread.
// Either way the values depend on the stored graph alone.
#pragma once

#include <cstdint>
#include <future>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"
#include "postproc/communities/detected_community.h"
#include "postproc/scores/centrality.h"

namespace holvek {

struct GraphSnapshot {
  std::vector<NodeRow> nodes;  // non-File
  std::vector<EdgeRow> edges;
  std::vector<DetectedCommunity> communities;
  BetweennessValues betweenness;  // over every edge
};

// Starts taking the snapshot. Fails only when it is loaded on the calling
// thread and the loading fails; an error of loading on the helper thread
// is the future's. The caller keeps the connection's lock until the
// future is ready (the reader's transaction started before this returns).
Result<std::future<Result<GraphSnapshot>>> start_graph_snapshot(sql::Connection& conn, int64_t min_community_size,
                                                                size_t workers);

}  // namespace holvek
