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
// A path is first recorded as waiting for its rows (value "store"), by the
// writer or, earlier, by an update recording every file it will write
// before its first write (GraphStore.record_files_due); the writing
// transaction marks it written (value "") as it commits. When the
// write fails, its transaction rolls back and the path keeps waiting:
// classify_changed_rust_owned_files then reports such a file changed
// whatever its hash, and post-processing, which cannot make its rows right,
// never takes it off the record, so the next update stores or removes it
// again whatever paths it is handed. A file whose work failed before it
// had rows to give (memory refused to its read or its records,
// ParsedBatch::failed in parser/pipeline.h) is left waiting the same way by
// the store calls, while the other files of the call are marked written.
//
// The paths an update is handed are recorded first, before it looks at
// them, as handed (value "handed"): a path already on the record keeps its
// state. A handed file is compared by its content like any other, so one
// whose bytes are what the store holds is not parsed again;
// classify_changed_rust_owned_files takes such a file off the record, as
// nothing about it is due. One that changed stays handed until the update
// records it as waiting for its rows before it writes. A post-processing
// run leaves handed paths where they are: their content is still to be
// compared.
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

// Adds the paths to the record (no transaction of its own); a path already
// recorded keeps its state.
Status mark_post_processing_due(sql::Connection& conn, std::span<const std::string> paths);

// Before an update looks at the paths it is handed: records those not on
// the record yet as handed, in a transaction of its own that commits at
// once.
Status record_files_handed(sql::Connection& conn, std::span<const std::string> paths);

// After the handed files among `paths` were found to hold what the store
// holds: takes them off the record (no transaction of its own). A path in
// another state stays.
Status settle_unchanged_handed_files(sql::Connection& conn, std::span<const std::string> paths);

// Before a write of the files' rows: records the paths as waiting for
// their rows, in a transaction of its own that commits at once.
Status record_files_before_writing(sql::Connection& conn, std::span<const std::string> paths);

// The same inside the caller's transaction.
Status mark_files_waiting(sql::Connection& conn, std::span<const std::string> paths);

// Inside the writing transaction, after the rows: the paths' rows are
// written (they stay due for post-processing).
Status mark_files_written(sql::Connection& conn, std::span<const std::string> paths);

// The recorded paths whose rows a failed write left waiting, sorted by
// byte value.
Result<std::vector<std::string>> files_waiting_for_rows(sql::Connection& conn);

// The recorded paths, sorted by byte value.
Result<std::vector<std::string>> post_processing_due(sql::Connection& conn);

// Whether the record holds `path` under that very spelling, in any state.
Result<bool> is_on_record(sql::Connection& conn, std::string_view path);

// After a post-processing run: `done` the changed files of a run on the
// incremental road, whose paths (compared by their path keys) leave the
// record; none for a full run, which clears it. Paths waiting for their
// rows, and handed ones, stay either way. One transaction.
Status settle_post_processing_due(sql::Connection& conn, const std::optional<std::vector<std::string>>& done);

// After a post-processing run in which a step failed: the record keeps what
// it holds and gains `paths`, the files the run was to cover. One
// transaction.
Status keep_post_processing_due(sql::Connection& conn, std::span<const std::string> paths);

}  // namespace holvek
