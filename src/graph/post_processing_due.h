// post_processing_due.h: the store's record of the files whose
// post-processing is due.
//
// Storing or removing files changes nodes and edges that only a
// post-processing run brings in line (resolved calls, demotions, flows,
// communities, scores, full-text rows). The batch writer, the streamed
// batch and the file removals record their files' paths in the metadata
// key "post_processing_due" in their own transaction, before they write
// the rows, so an update that stops between storing and post-processing
// leaves a trace the next update reads: the paths to hand to the next run.
// A full run clears the record; a run given changed files takes those off
// it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// The metadata key; its value is a JSON array of paths, sorted by byte
// value, each once. The key is absent when nothing is due.
inline constexpr std::string_view kPostProcessingDueKey = "post_processing_due";

// Adds the paths to the record (one statement, no transaction of its own).
Status mark_post_processing_due(sql::Connection& conn, std::span<const std::string> paths);

// After a post-processing run: `done` the changed files of a run on the
// incremental road, whose paths (compared by their path keys) leave the
// record; none for a full run, which clears it.
Status settle_post_processing_due(sql::Connection& conn, const std::optional<std::vector<std::string>>& done);

}  // namespace holvek
