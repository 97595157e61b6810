// post_processing_due.h: the store's record of the files whose
// post-processing is due.
//
// Storing or removing files changes nodes and edges that only a
// post-processing run brings in line (resolved calls, demotions, flows,
// communities, scores, full-text rows). The batch writer, the streamed
// batch and the file removals record their files in the metadata table in
// their own transaction, before they write the rows, so an update that
// stops between storing and post-processing leaves a trace the next update
// reads: the paths to hand to the next run. A full run clears the record; a
// run given changed files takes those off it. A run in which a step failed
// takes nothing off and adds the files whose edges it rewrote, so the next
// run given the record does the work again.
//
// Each path is a row of its own, keyed kPostProcessingDuePrefix followed by
// the path as the writer was given it, so recording a file costs the same
// however many are recorded already (a store written file by file stays
// linear).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

inline constexpr std::string_view kPostProcessingDuePrefix = "post_processing_due:";

// Adds the paths to the record (no transaction of its own).
Status mark_post_processing_due(sql::Connection& conn, std::span<const std::string> paths);

// The recorded paths, sorted by byte value.
Result<std::vector<std::string>> post_processing_due(sql::Connection& conn);

// After a post-processing run: `done` the changed files of a run on the
// incremental road, whose paths (compared by their path keys) leave the
// record; none for a full run, which clears it. One transaction.
Status settle_post_processing_due(sql::Connection& conn, const std::optional<std::vector<std::string>>& done);

// After a post-processing run in which a step failed: the record keeps what
// it holds and gains `paths`, the files the run was to cover. One
// transaction.
Status keep_post_processing_due(sql::Connection& conn, std::span<const std::string> paths);

}  // namespace holvek
