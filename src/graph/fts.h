// fts.h: upkeep of the full-text table nodes_fts.
//
// nodes_fts holds one document per node (rowid = the node's id), built by
// fts_documents. No trigger keeps it in step: the writers call these
// functions, and every change ends by rewriting the three metadata records
// fts_indexed_node_count, fts_indexed_at and fts_segmenter.
//
// A document reads its node's source from the file under `repo_root`, no
// more than `max_source_bytes` of it (SourceFiles, fts_documents.h): the
// callers in src/py pass the parse size cap in force, so no document reads
// more of a file than a parse could have taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/source_read_bound.h"

namespace holvek {

// Drops and recreates nodes_fts, writes the document of every node and the
// metadata, in one transaction of the connection's default kind. On any
// error the transaction is rolled back: the old table and metadata stay.
// Returns the number of documents written. FTS5 merges the new index once,
// at the end, into one segment.
Result<int64_t> rebuild_fts_documents(sql::Connection& conn, const std::optional<std::string>& repo_root,
                                      uint64_t max_source_bytes = kDefaultSourceReadBytes);
// The same, for callers that want no count (migrations).
// The same rebuild as a savepoint of the caller's open transaction (the
// schema set-up of an open), or in its own when none is open.
Status rebuild_fts_documents_joined(sql::Connection& conn, const std::optional<std::string>& repo_root,
                                    uint64_t max_source_bytes = kDefaultSourceReadBytes);
Status rebuild_fts_index(sql::Connection& conn, const std::optional<std::string>& repo_root,
                         uint64_t max_source_bytes = kDefaultSourceReadBytes);

// Replaces the documents of the nodes of `file_paths` and rewrites the
// metadata; creates nodes_fts when missing. No transaction of its own. An
// empty list does nothing and returns 0. When no other documents remain
// (the first load of a store) the index is merged as by a rebuild.
Result<int64_t> refresh_fts_rows(sql::Connection& conn, const std::vector<std::string>& file_paths,
                                 const std::optional<std::string>& repo_root,
                                 uint64_t max_source_bytes = kDefaultSourceReadBytes);
// refresh_fts_rows for the batch writers, inside their transaction, with
// the repo_root read from metadata.
Status refresh_fts_for_files(sql::Connection& conn, const std::vector<std::string>& file_paths,
                             uint64_t max_source_bytes = kDefaultSourceReadBytes);

// Deletes the documents of the nodes that still exist under `file_paths`.
// Callers that delete node rows call this first. No transaction of its own.
Status delete_fts_rows_for_files(sql::Connection& conn, const std::vector<std::string>& file_paths);

// Replaces the document of the node with this id (single-node upserts).
// Creates nodes_fts when missing; rewrites the metadata. No transaction.
Status refresh_fts_row_for_node(sql::Connection& conn, int64_t node_id, const std::optional<std::string>& repo_root,
                                uint64_t max_source_bytes = kDefaultSourceReadBytes);

// Writes fts_indexed_node_count (`known_count`, else the table's row
// count, read from FTS5's table of document sizes), fts_indexed_at and
// fts_segmenter.
Status write_fts_metadata(sql::Connection& conn, std::optional<int64_t> known_count);

// Refreshes the documents of `file_paths` in one "BEGIN IMMEDIATE"
// transaction; rebuilds the whole index instead when nodes_fts is missing.
// An empty list returns 0 without touching the database.
Result<int64_t> sync_fts_for_file_paths(sql::Connection& conn, const std::vector<std::string>& file_paths,
                                        uint64_t max_source_bytes = kDefaultSourceReadBytes);

// Seconds since the epoch as the shortest decimal text that reads back to
// the same double, without exponent and without ".0" for whole seconds.
std::string format_epoch_seconds(double seconds);

}  // namespace holvek
