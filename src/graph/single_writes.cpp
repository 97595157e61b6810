// single_writes.cpp: upsert_node, upsert_edge and compute_missing_signatures,
// each one BEGIN IMMEDIATE transaction rolled back on any error.
#include "graph/single_writes.h"

#include "core/wall_clock.h"
#include "graph/batch_writer.h"
#include "graph/extraction.h"
#include "graph/fts.h"
#include "graph/metadata.h"

namespace holvek {

namespace {

// Inserts a node or, when its qualified_name is already stored, overwrites the listed columns in
// place. The row keeps its id in that case, and RETURNING id yields it on both paths, so the
// caller needn't know which one was taken.
constexpr const char* kUpsertNode =
    "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, language, parent_name, "
    "params, return_type, modifiers, is_test, file_hash, mtime_ns, extra, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(qualified_name) DO UPDATE SET kind=excluded.kind, name=excluded.name, "
    "file_path=excluded.file_path, line_start=excluded.line_start, line_end=excluded.line_end, "
    "language=excluded.language, parent_name=excluded.parent_name, params=excluded.params, "
    "return_type=excluded.return_type, modifiers=excluded.modifiers, is_test=excluded.is_test, "
    "file_hash=excluded.file_hash, mtime_ns=excluded.mtime_ns, extra=excluded.extra, "
    "updated_at=excluded.updated_at RETURNING id";

constexpr const char* kUpdateEdge =
    "UPDATE edges SET target_name=?, extra=?, confidence=?, confidence_tier=?, updated_at=? "
    "WHERE kind=? AND source_qualified=? AND target_qualified=? AND file_path=? AND line=? RETURNING id";

constexpr const char* kInsertEdge =
    "INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
    "confidence, confidence_tier, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id";

// Fills only rows whose signature is NULL, so a repeated run leaves earlier results alone. A
// Function add with params "a, b" and return type "int" gets "def add(a, b) -> int"; with both
// NULL it gets "def add()". COALESCE and the inner CASE are needed because || with a NULL operand
// gives NULL, which would leave the signature unfilled. Each form is cut to its first 512
// characters.
constexpr const char* kFillSignatures =
    "UPDATE nodes SET signature = CASE "
    "WHEN kind IN ('Function', 'Test') THEN substr('def ' || name || '(' || COALESCE(params, '') || ')' || "
    "CASE WHEN return_type IS NOT NULL THEN ' -> ' || return_type ELSE '' END, 1, 512) "
    "WHEN kind = 'Class' THEN substr('class ' || name, 1, 512) "
    "ELSE substr(name, 1, 512) END WHERE signature IS NULL";

// Counts the rows of the connection's latest completed INSERT, UPDATE or DELETE, so no other write
// may come between the counted statement and this one.
constexpr const char* kChanges = "SELECT changes()";

// Steps a RETURNING statement; the id of its first row, if any. The
// statement is stepped to its end so that every matching row is written.
Result<std::optional<int64_t>> run_returning_id(sql::Statement& st) {
  // Stays empty when the statement returned no row. upsert_edge takes that as "no such edge yet"
  // after its update, while after an insert or upsert it is an error.
  std::optional<int64_t> id;
  for (;;) {
    HV_ASSIGN(bool row, st.step());
    if (!row) break;
    if (!id) {
      HV_ASSIGN(int64_t value, st.get_int(0));
      id = value;
    }
  }
  return id;
}

}  // namespace

// Positions 1 to 16 follow the column list of kUpsertNode; a column added or moved there must be
// changed here too. The ON CONFLICT part reads excluded.*, so it needs no bindings of its own.
Status bind_node_upsert(sql::Statement& st, const NodeInput& node, const std::string& qualified,
                        std::string_view file_hash, int64_t mtime_ns, std::string_view extra, double updated_at) {
  HV_TRY(st.bind_text(1, node.kind));
  HV_TRY(st.bind_text(2, node.name));
  HV_TRY(st.bind_text(3, qualified));
  HV_TRY(st.bind_text(4, node.file_path));
  HV_TRY(st.bind_int(5, node.line_start));
  HV_TRY(st.bind_int(6, node.line_end));
  HV_TRY(st.bind_text(7, node.language));
  HV_TRY(st.bind_opt_text(8, node.parent_name));
  HV_TRY(st.bind_opt_text(9, node.params));
  HV_TRY(st.bind_opt_text(10, node.return_type));
  HV_TRY(st.bind_opt_text(11, node.modifiers));
  HV_TRY(st.bind_int(12, node.is_test ? 1 : 0));
  HV_TRY(st.bind_text(13, file_hash));
  HV_TRY(st.bind_int(14, mtime_ns));
  HV_TRY(st.bind_text(15, extra));
  return st.bind_double(16, updated_at);
}

// Prepares the qualified name, JSON text, time and repo_root before the transaction begins, so a
// failure to get the time or the metadata returns with nothing to roll back. Returns the node's
// id, new or existing.
Result<int64_t> upsert_node(sql::Connection& conn, const NodeInput& node, const std::string& file_hash,
                            int64_t mtime_ns, uint64_t max_source_bytes) {
  std::string qualified = node_qualified_name(node.kind, node.name, node.file_path, node.parent_name);
  std::string extra = extra_json_text(node.extra);
  HV_ASSIGN(double updated_at, unix_time_now());
  HV_ASSIGN(std::optional<std::string> repo_root, get_metadata(conn, "repo_root"));
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Result<int64_t> {
    // A node written here is this version's write: the extraction record
    // keeps its highest node id (extraction.h).
    HV_TRY(note_extraction_of_write(c, false));
    HV_ASSIGN(sql::Statement st, c.cached(kUpsertNode));
    HV_TRY(bind_node_upsert(st, node, qualified, file_hash, mtime_ns, extra, updated_at));
    HV_ASSIGN(auto id, run_returning_id(st));
    // Insert and conflict update both return a row, so a missing id is treated as a failure and
    // undoes the transaction.
    if (!id) return sqlite_fail("query returned no rows");
    HV_TRY(note_own_rows(c));
    // Runs inside the same transaction and needs the id from the upsert: if the refresh fails, the
    // node write is rolled back with it.
    HV_TRY(refresh_fts_row_for_node(c, *id, repo_root, max_source_bytes));
    return *id;
  });
}

// The SET values of kUpdateEdge come first (1 to 5), then the five key columns of its WHERE (6 to
// 10). The order differs from bind_edge_insert, although both take the same arguments.
Status bind_edge_update(sql::Statement& st, const EdgeInput& edge, std::string_view target_name,
                        std::string_view extra, const EdgeConfidence& conf, double updated_at) {
  HV_TRY(st.bind_text(1, target_name));
  HV_TRY(st.bind_text(2, extra));
  HV_TRY(st.bind_double(3, conf.confidence));
  HV_TRY(st.bind_text(4, tier_name(conf.tier)));
  HV_TRY(st.bind_double(5, updated_at));
  HV_TRY(st.bind_text(6, edge.kind));
  HV_TRY(st.bind_text(7, edge.source));
  HV_TRY(st.bind_text(8, edge.target));
  HV_TRY(st.bind_text(9, edge.file_path));
  return st.bind_int(10, edge.line);
}

// Follows the column list of kInsertEdge, where the key columns and the values are mixed: line is
// 6 here but 10 in the update, and updated_at is 10 here but 5 there.
Status bind_edge_insert(sql::Statement& st, const EdgeInput& edge, std::string_view target_name,
                        std::string_view extra, const EdgeConfidence& conf, double updated_at) {
  HV_TRY(st.bind_text(1, edge.kind));
  HV_TRY(st.bind_text(2, edge.source));
  HV_TRY(st.bind_text(3, edge.target));
  HV_TRY(st.bind_text(4, target_name));
  HV_TRY(st.bind_text(5, edge.file_path));
  HV_TRY(st.bind_int(6, edge.line));
  HV_TRY(st.bind_text(7, extra));
  HV_TRY(st.bind_double(8, conf.confidence));
  HV_TRY(st.bind_text(9, tier_name(conf.tier)));
  return st.bind_double(10, updated_at);
}

// Tries the update first and inserts only if no row matched. Both statements share one immediate
// transaction, so no other connection can add the same edge between them.
Result<int64_t> upsert_edge(sql::Connection& conn, const EdgeInput& edge) {
  std::string extra = extra_json_text(edge.extra);
  // Read from the serialized text that is stored in extra, so the confidence columns derive from
  // the same data. An error here returns before the transaction starts.
  HV_ASSIGN(EdgeConfidence conf, edge_confidence_from_extra(extra));
  conf = demote_unresolved(conf, edge.source, edge.target);
  std::string_view target_name = edge_target_name(edge.target);
  HV_ASSIGN(double updated_at, unix_time_now());
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Result<int64_t> {
    {
      // The enclosing block ends this statement's lifetime before the insert statement is fetched.
      HV_ASSIGN(sql::Statement st, c.cached(kUpdateEdge));
      HV_TRY(bind_edge_update(st, edge, target_name, extra, conf, updated_at));
      HV_ASSIGN(auto id, run_returning_id(st));
      // If several stored rows share the key, all of them were updated, and the id returned is the
      // first one reported.
      if (id) return *id;
    }
    HV_ASSIGN(sql::Statement st, c.cached(kInsertEdge));
    HV_TRY(bind_edge_insert(st, edge, target_name, extra, conf, updated_at));
    HV_ASSIGN(auto id, run_returning_id(st));
    if (!id) return sqlite_fail("query returned no rows");
    return *id;
  });
}

// Returns how many nodes received a signature, 0 when none was missing one. The count is read
// within the transaction, straight after the update on the same connection.
Result<int64_t> compute_missing_signatures(sql::Connection& conn) {
  return sql::with_transaction(conn, [&](sql::Connection& c) -> Result<int64_t> {
    HV_TRY(c.execute(kFillSignatures));
    HV_ASSIGN(sql::Statement st, c.cached(kChanges));
    HV_ASSIGN(bool row, st.step());
    if (!row) return sqlite_fail("query returned no rows");
    return st.get_int(0);
  });
}

}  // namespace holvek
