// summary_changes.h: the store's record of what changed since the summary
// tables were last computed.
//
// The community summaries, flow snapshots and risk index (summaries.h) are
// derived from nodes, edges, communities, flows and flow memberships. Once
// the summaries were computed whole, triggers on those tables note, in the
// writing transaction itself, what each write can alter:
//
//   'name'       the qualified names at both ends of an edge inserted,
//                deleted or moved, and of a node inserted, deleted or
//                changed (their risk rows and their community's key
//                symbols follow);
//   'node'       the id of a deleted node (its risk row goes);
//   'community'  a community written, and the community a node joins or
//                leaves (its summary row follows);
//   'flow'       a flow written, one that loses a member, and the flows
//                that hold a deleted or changed node (their snapshot
//                follows).
//
// Whichever writer runs (storing, removing, resolution, flows, communities,
// a connection of another program), a rolled-back write leaves no note and
// a committed one leaves its notes, so an update stopped anywhere leaves a
// record that still covers every committed change. The record is kept
// only while the marker row is there: a fresh store, or one whose whole
// post-processing was run again, records nothing, and its next summary run
// computes every row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// The record's table and its triggers (schema step 17); none in a file
// without the tables they watch.
Status create_summary_change_record(sql::Connection& conn);

// Whether the record is kept (the summary tables were computed whole and
// every change since is noted).
Result<bool> summary_changes_tracked(sql::Connection& conn);

// Empties the record and starts keeping it (no transaction of its own):
// the summary tables now match the store.
Status start_summary_tracking(sql::Connection& conn);

// Empties the record and stops keeping it (no transaction of its own): the
// next summary run computes every row.
Status stop_summary_tracking(sql::Connection& conn);

// The noted qualified names, sorted.
Result<std::vector<std::string>> changed_summary_names(sql::Connection& conn);

// The noted ids of one kind ("node", "community" or "flow"), ascending.
Result<std::vector<int64_t>> changed_summary_ids(sql::Connection& conn, const char* kind);

}  // namespace holvek
