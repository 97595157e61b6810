// batch_writer.h: the file batch writer, the rules it shares with the other
// node and edge writers (qualified names, target names, edge confidence,
// stored extra text) and the bulk-load switch of the secondary indexes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"
#include "graph/compact_batch.h"
#include "graph/rows.h"
#include "graph/store.h"
#include "graph/write_records.h"

namespace holvek {

// Multi-row inserts flush at these row counts. SQLite compiles each row of
// a VALUES list into code of its own, so a statement of thousands of rows
// runs through a program too large to stay in the processor's caches;
// at a few dozen rows the program stays there and the cost of a statement
// is spread over enough rows.
inline constexpr size_t kNodeRowsPerInsert = 64;
inline constexpr size_t kEdgeRowsPerInsert = 64;
// A batch of this many files into an empty store rebuilds the secondary
// indexes once after its inserts.
inline constexpr size_t kBulkLoadMinFiles = 64;

// Replaces the stored rows of the entries' files in one BEGIN IMMEDIATE
// transaction (rolled back on any error). The full-text documents of the
// files read at most `max_source_bytes` of each (fts.h).
Status write_file_batch(StoreConnection& conn, const std::vector<FileBatchEntry>& entries,
                        uint64_t max_source_bytes = kDefaultSourceReadBytes);
// The same for entries read from a compact JSON batch (extra kept as text).
Status write_compact_file_batch(StoreConnection& conn, const std::vector<RawCompactFileInput>& entries,
                                uint64_t max_source_bytes = kDefaultSourceReadBytes);

// "File" nodes: the path; members: path::parent.name; others: path::name.
// An empty parent name counts as no parent.
std::string node_qualified_name(std::string_view kind, std::string_view name, std::string_view file_path,
                                const std::optional<std::string>& parent_name);

// The part of `target` after its last "::" (all of it without one).
std::string_view edge_target_name(std::string_view target);

// The stored extra text: null and {} give "{}", anything else its compact
// JSON text.
std::string extra_json_text(const JsonValue& extra);

struct EdgeConfidence {
  double confidence = 1.0;
  ConfidenceTier tier = ConfidenceTier::Extracted;
};

// "confidence" (a number) and "confidence_tier" (a text) of an object.
EdgeConfidence edge_confidence_from_value(const JsonValue& extra);
// The same from stored extra text; text that is not JSON is a Json error.
Result<EdgeConfidence> edge_confidence_from_extra(std::string_view extra_text);
// Unresolved endpoints demote EXTRACTED and UNKNOWN to LOW with at most 0.2.
EdgeConfidence demote_unresolved(EdgeConfidence c, std::string_view source, std::string_view target);

// True when nodes and edges are both empty.
Result<bool> graph_tables_empty(sql::Connection& conn);

// Drop the 13 secondary indexes until finish_bulk_load; each is a no-op when
// the flag already has the wanted state.
Status begin_bulk_load(StoreConnection& conn);
Status finish_bulk_load(StoreConnection& conn);

}  // namespace holvek
