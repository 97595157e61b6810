// name_changes.h: the store's record of what the name passes must decide
// again on the next incremental run.
//
// A bare call's answer depends on its own row, on the definitions of its
// name anywhere, and on less local things: imports, declared namespaces,
// classes and their bases, declared results and stated attributes. Triggers
// on nodes and edges note, in the writing transaction, what each write
// alters (table `resolution_notes`, created by the first whole run of the
// calls pass):
//
//   'node'    every node as the passes see it (kind, name, qualified name,
//             file, modifiers; its extra where it marks a Kotlin function
//             local or run by a test framework), counted +1 when it appears
//             and -1 when it goes: a count other than 0 is a definition
//             that changed;
//   'fact'    the same count for what the passes read beyond names: Class
//             nodes, File nodes that declare namespaces, declared results,
//             IMPORTS_FROM edges and the bases as written (the name a
//             resolved base keeps in its extra);
//   'edge'    the id of an edge inserted, or updated in a column other
//             than its confidence and tier: those two are the demotion
//             pass's own answer, which it decides again from the other
//             notes, so its writes (one per demoted edge) note nothing.
//
// The calls pass takes the notes ('node' -> 'node:taken', ...) and sets a
// 'dirty' mark; the demotion pass, the last reader, drops the taken notes
// and the mark. A run that stops between leaves the mark, and the next run
// decides every edge. While the 'names' marker row is there, every change
// since the last whole decision is noted; a fresh store has none, and its
// first run decides every edge.
//
// 'dotted' rows hold the CALLS edges reached through an import whose name
// goes on past a module (path::X.m): their answer follows names no index
// finds them by, so every incremental run decides them again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// What the notes say an incremental run must look at.
struct NameChanges {
  // Set once the calls pass took the notes in its transaction: the later
  // passes may then use them, and the demotion pass settles them.
  bool taken = false;
  // Every edge is decided again: the store had no usable record, or a
  // change reaches beyond the definitions' names.
  bool whole = true;
  std::vector<std::string> names;      // names of definitions that changed
  std::vector<std::string> qualified;  // their qualified names
  std::vector<int64_t> edges;          // edges inserted or updated
  std::vector<int64_t> dotted;         // the standing 'dotted' edges
};

// At every open: when the record's table or one of its triggers is missing
// or differs from what this version creates (another program dropped or
// replaced it: every write of nodes or edges would fail, or go unnoted),
// makes them again and empties the record, marker and all, so that the
// next run decides every edge (kept_triggers.h); and, as for another
// program's trigger on any table of the store (foreign_triggers.h), empties
// the change record and puts every stored file due (forget_changes), all in
// one transaction. A store whose first whole
// run has not created the record is left as it is. Returns whether it made
// them again.
Result<bool> ensure_name_change_record(sql::Connection& conn);

// The names of the record's triggers.
std::vector<std::string_view> name_change_trigger_names();

// Creates the record, its triggers and its marker when missing, and moves
// the notes aside for this run (no transaction of its own). `whole_store`
// asks for every edge whatever the notes say.
Result<NameChanges> take_name_changes(sql::Connection& conn, bool whole_store);

// The edges noted since the last settled run, taken or not.
Result<std::vector<int64_t>> noted_edges(sql::Connection& conn);

// Drops the taken notes and the dirty mark (no transaction of its own):
// every name pass of the run completed.
Status settle_name_changes(sql::Connection& conn);

// Replaces the standing 'dotted' edges: all of them after a whole run,
// else those among `decided` (no transaction of its own).
Status store_dotted_edges(sql::Connection& conn, bool whole, std::span<const int64_t> decided,
                          std::span<const int64_t> dotted);

}  // namespace holvek
