// change_record.h: the store's record of what changed since the summary
// tables were computed and since the flows were traced.
//
// The community summaries, flow snapshots and risk index (summaries.h) are
// derived from nodes, edges, communities, flows and flow memberships; the
// flows from the call edges. Once the summaries were computed whole, or
// the flows traced, triggers on those tables note, in the writing
// transaction itself, what each write can alter. For the summaries:
//
//   'name'       the qualified names at both ends of an edge inserted,
//                deleted or moved, and of a node inserted, deleted or
//                changed (their risk rows and their community's key
//                symbols follow);
//   'node'       the id of a deleted node (its risk row goes);
//   'community'  a community written, and the community a node joins or
//                leaves (its summary row follows);
//   'flow'       a flow written, one that loses a member, and the flows
//                that show a deleted or renamed node (their snapshot
//                follows).
//
// For the flow re-trace:
//
//   'lost'       a flow that lost a member or its entry node;
//   'callee'     the target of a call edge inserted, deleted or moved, or
//                of a cross-artifact edge whose tier changed (it may have
//                gained its first caller or lost its last).
//   'tested'     the tested name (the source) of a TESTED_BY edge
//                inserted, deleted or moved: the flows holding a node of
//                the name are scored again, the edge gone or not.
//
// For the hub rows of the scores:
//
//   'hub'        the qualified names at both ends of an edge inserted,
//                deleted or moved, and of a node inserted, deleted,
//                changed or moved to another community: the names whose
//                hub row (degrees, node columns, community) may differ.
//
// Whichever writer runs (storing, removing, resolution, flows, communities,
// a connection of another program), a rolled-back write leaves no note and
// a committed one leaves its notes, so an update stopped anywhere leaves a
// record that still covers every committed change. Each part is kept only
// while its marker row is there ('summaries', 'flows', 'scores'): a fresh
// store records nothing until its summaries are computed, its flows traced
// and its scores written, and a whole post-processing run stops the
// summaries' part, as the next summary run computes every row. A flow is
// deleted before its member rows, so that rewriting many flows notes each
// once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// The record's table and its triggers (schema step 17); none in a file
// without the tables they watch.
Status create_change_record(sql::Connection& conn);

// Drops the record's triggers and creates them anew (schema step 18): a
// store of an earlier step gets the triggers of this one, keeping its notes
// and markers.
Status renew_change_record(sql::Connection& conn);

// At every open: when the record's table or one of its triggers is missing,
// or differs from what this version creates (another program dropped or
// replaced it), makes them again and empties the record, markers and all,
// and puts every stored file on the record of files due for
// post-processing, in one transaction (joined when one is open). What was
// written while the record was broken is unknown, so no part may be
// trusted: the next summary run computes every row, every hub row is
// checked, and the next post-processing run is handed every file (the
// flows of a member another program deleted unnoted are re-traced, the
// name passes decide every edge). Reads only sqlite_master when all is in
// place; returns whether it made them again.
Result<bool> ensure_change_record(sql::Connection& conn);

// Empties the record, markers and all, and puts every stored file on the
// record of files due for post-processing (no transaction of its own): an
// open found the store changed behind the record (a table of the schema
// made again, another program's trigger dropped), so the next runs look at
// the whole store, as after ensure_change_record made the record again.
Status forget_changes(sql::Connection& conn);

// The names of the record's triggers.
std::vector<std::string_view> change_record_trigger_names();

// Whether the summaries' half is kept (the summary tables were computed
// whole and every change since is noted).
Result<bool> summary_changes_tracked(sql::Connection& conn);

// Empties the summaries' half and starts keeping it (no transaction of its
// own): the summary tables now match the store.
Status start_summary_tracking(sql::Connection& conn);

// Empties the summaries' half and stops keeping it (no transaction of its
// own): the next summary run computes every row.
Status stop_summary_tracking(sql::Connection& conn);

// The noted qualified names, sorted.
Result<std::vector<std::string>> changed_summary_names(sql::Connection& conn);

// The noted ids of one kind ("node", "community", "flow" or "lost"),
// ascending.
Result<std::vector<int64_t>> changed_summary_ids(sql::Connection& conn, const char* kind);

// What the flows' half noted since the flows were last traced.
struct FlowChanges {
  std::vector<int64_t> lost;         // flows that lost a member or their entry node
  std::vector<std::string> callees;  // targets of call edges written or removed
  std::vector<std::string> tested;   // sources of test edges written or removed
};

// The flows' half, or nullopt when it is not kept (the re-trace then reads
// the whole store).
Result<std::optional<FlowChanges>> noted_flow_changes(sql::Connection& conn);

// Empties the flows' half and starts keeping it (no transaction of its
// own): the stored flows now match the call edges, but for `still_lost`,
// flows that miss a node and that the re-trace left as they were (each
// later re-trace looks at them again).
Status start_flow_tracking(sql::Connection& conn, std::span<const int64_t> still_lost = {});

// Empties the flows' half and stops keeping it (no transaction of its own):
// the next re-trace reads the whole store.
Status stop_flow_tracking(sql::Connection& conn);

// The names the scores' half noted since the hub rows were last brought
// in line with the store, sorted, or nullopt when it is not kept (the hub
// rows are then checked whole).
Result<std::optional<std::vector<std::string>>> noted_score_names(sql::Connection& conn);

// Empties the scores' half and starts keeping it (no transaction of its
// own): every hub row now matches the nodes and edges.
Status start_score_tracking(sql::Connection& conn);

// Drops the notes whose key is not of its kind's type (another program's
// write: an id that is no integer, a name that is no text), which no
// reader takes, together with the rest of their part and its marker: what
// they stood for cannot be told, so the part's next reader looks at the
// whole store and keeps the part afresh. One transaction, only when there
// are such notes; returns one message per part dropped, naming its notes,
// for the caller to warn with.
Result<std::vector<std::string>> drop_unreadable_notes(sql::Connection& conn);

}  // namespace holvek
