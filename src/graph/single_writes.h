// single_writes.h: one-row writes (a node by qualified name, an edge by its
// identity key) and the signature fill of nodes that have none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/source_read_bound.h"
#include "graph/write_records.h"

namespace holvek {

// Inserts or replaces the node (keeping its id, signature and community)
// and refreshes its full-text row (reading at most `max_source_bytes` of
// its file); returns the row id.
Result<int64_t> upsert_node(sql::Connection& conn, const NodeInput& node, const std::string& file_hash,
                            int64_t mtime_ns, uint64_t max_source_bytes = kDefaultSourceReadBytes);

// Binds the sixteen parameters of a node upsert, in the nodes table's
// column order (kind, name, qualified_name, file_path, line_start,
// line_end, language, parent_name, params, return_type, modifiers,
// is_test, file_hash, mtime_ns, extra, updated_at).
Status bind_node_upsert(sql::Statement& st, const NodeInput& node, const std::string& qualified,
                        std::string_view file_hash, int64_t mtime_ns, std::string_view extra, double updated_at);

struct EdgeConfidence;

// Binds the ten parameters of an edge update: target_name, extra,
// confidence, confidence_tier and updated_at set on the rows whose kind,
// source_qualified, target_qualified, file_path and line are the edge's.
Status bind_edge_update(sql::Statement& st, const EdgeInput& edge, std::string_view target_name,
                        std::string_view extra, const EdgeConfidence& conf, double updated_at);
// Binds the ten parameters of an edge insert, in the edges table's column
// order (kind, source_qualified, target_qualified, target_name, file_path,
// line, extra, confidence, confidence_tier, updated_at).
Status bind_edge_insert(sql::Statement& st, const EdgeInput& edge, std::string_view target_name,
                        std::string_view extra, const EdgeConfidence& conf, double updated_at);

// Updates every row with the edge's identity key, or inserts one; returns
// the (first) row id.
Result<int64_t> upsert_edge(sql::Connection& conn, const EdgeInput& edge);

// Fills every NULL signature from kind, name, params and return type in one
// statement; returns how many rows got one.
Result<int64_t> compute_missing_signatures(sql::Connection& conn);

}  // namespace holvek
