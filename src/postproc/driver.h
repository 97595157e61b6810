// driver.h: the post-processing driver, the one place that knows the
// order of the post-processing steps.
//
// One run brings every derived part of a store up to date after files were
// stored: signatures, the full-text index, bare-name and artifact-reference
// resolution, demotion of unresolved edges, one extractor's manifest
// bridges, flows, communities and hub and bridge scores. Each step commits
// its own writes; a failing step becomes a warning and the next step runs.
// A run without warnings takes the files it covered off the store's record
// of due post-processing (all of them on the full road); a run with one
// leaves the record as it was, plus the files it was to cover and those
// whose edges it rewrote, so that the next run given the record redoes the
// work.
// Given changed files the run takes the incremental road (full-text sync,
// flow re-trace, incremental communities, scoped scores, over the changed
// files and the files whose edges resolution rewrote); otherwise the full
// road, where community detection and scores share one loaded graph. On
// the full road the snapshot and the flow tracing are read on helper
// threads (each through a read-only connection that sees the store as the
// resolution steps left it) while this thread writes communities and
// scores; the flows are stored last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sqlite_db.h"
#include "graph/source_read_bound.h"

namespace holvek {

struct PostProcessingArgs {
  std::string manifest_extractor_id;
  std::string manifest_nodes_json;
  std::string manifest_edges_json;
  int64_t min_community_size = 2;
  std::optional<std::vector<std::string>> changed_files;
  size_t workers = 1;  // threads for the steps whose parts are independent
  // The most of a file a full-text document reads (fts.h).
  uint64_t max_source_bytes = kDefaultSourceReadBytes;
};

// The step names, in run order, as they appear in warnings.
inline constexpr const char* kPostProcessingSteps[] = {
    "Signature computation",
    "FTS index rebuild",
    "Bare-name edge resolution (calls)",
    "Bare-name edge resolution (inheritance)",
    "Markdown artifact ref resolution",
    "Terraform artifact ref resolution",
    "Unresolved endpoint demotion",
    "Manifest bridge extraction",
    "Flow detection",
    "Load graph snapshot",
    "Community detection",
    "Centrality score persistence",
};

// Runs the steps and returns the compact JSON result: the counts of the
// steps that succeeded, in a fixed key order, and "warnings" when a step
// failed. Never fails. `notices`, when given, gains what the run mended
// before its steps and the caller should be told of (notes of the change
// record that could not be read, dropped), none of which fails a step.
std::string run_post_processing_json(sql::Connection& conn, const PostProcessingArgs& args,
                                     std::vector<std::string>* notices = nullptr);

}  // namespace holvek
