// extraction.h: which extraction wrote the rows of a store's files.
//
// What a parse writes for a file (its nodes and edges, their names, tiers
// and extra) changes from one version of the parsers to the next, and a
// file whose content did not change is not parsed again by an update: a
// store written by another version would keep the other version's rows for
// good. So the store records, under the metadata key "extraction", the
// extraction that wrote every file it holds:
//
// - a new store records this module's extraction when it is created, and
//   a write into a store that holds no rows records it too;
// - a write of parsed files into a store that holds rows and records
//   another extraction forgets the record, as the store now holds files of
//   two (a store without a record counts as written by another);
// - before an update compares files (GraphStore.record_files_handed and
//   classify_changed_rust_owned_files), a store that holds files and
//   records another extraction, or none (stores of earlier versions), puts
//   every stored file on the record of files due as waiting for its rows
//   (post_processing_due.h) and records this module's extraction, in one
//   transaction. From then on every update reports those files changed
//   whatever their content, stores or removes them and post-processes
//   them, until each is written: the store ends where a full build ends,
//   for about the parse time of a full build, once.
//
// An older release knows no record and leaves it in place when it writes
// into a store this version wrote. Every write of files inserts nodes, and
// SQLite hands each inserted node a new id (the table is AUTOINCREMENT, so
// sqlite_sequence keeps the highest id ever given). Every write of this
// version that inserts nodes records that highest id with the extraction,
// under "extraction_rows", in its own transaction; a store whose highest
// id is not the recorded one had nodes inserted by another writer, and
// counts as written by another extraction. What another writer changes
// without inserting a node (an older release that only removes files or
// only post-processes) is not seen: the README says what to do then.
#pragma once

#include <string_view>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// The extraction of this module. It must change whenever what a parse
// writes for a file changes (any parser, the records it gives, the names,
// tiers, extra or edges it writes) and whenever what a resolution pass of
// post-processing writes changes (the targets, tiers, confidences or extra
// it gives an edge, the nodes or edges it adds): an update's passes decide
// only the edges that update may change, so a pass that now decides
// otherwise never reaches the edges of unchanged files, and the stores
// written before must be parsed and post-processed again. The derived
// tables (flows, communities, scores, summaries) follow from nodes and
// edges and need no change of their own. tests/python/test_extraction_digest.py
// fails when the digest of a fixture corpus's nodes and edges moves while
// this stays; after changing it, record the digest again with
// tools/record_extraction_digest.sh.
inline constexpr std::string_view kExtractionVersion = "14";

// The metadata key of the recorded extraction.
inline constexpr std::string_view kExtractionKey = "extraction";

// The metadata key of the highest node id as of this version's last write.
inline constexpr std::string_view kExtractionRowsKey = "extraction_rows";

// At the creation of a store (no transaction of its own): records this
// module's extraction and the highest node id.
Status record_own_extraction(sql::Connection& conn);

// Inside the transaction of a write of files, before its rows: records
// this module's extraction when the store held no rows, and forgets one of
// another extraction otherwise.
Status note_extraction_of_write(sql::Connection& conn, bool store_was_empty);

// Inside the transaction of a write of this version that inserted nodes,
// after them: records the highest node id, so that the store still counts
// as written by this version alone (no write of its own without a
// note_extraction_of_write before it).
Status note_own_rows(sql::Connection& conn);

// Before an update compares files: when the store records another
// extraction than this module's, or none, puts every stored file on the
// record of files due as waiting for its rows and records this module's
// extraction, in one transaction of its own. Nothing to do (no write) when
// the store records this module's extraction.
Status redo_files_of_other_extraction(sql::Connection& conn);

}  // namespace holvek
