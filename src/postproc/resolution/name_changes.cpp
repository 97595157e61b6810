// name_changes.cpp: the notes the name passes take on an incremental run,
// and their triggers (see name_changes.h).
#include "postproc/resolution/name_changes.h"

#include <algorithm>
#include <set>

#include "graph/change_record.h"
#include "graph/in_list.h"
#include "graph/kept_triggers.h"

namespace holvek {

namespace {

// `key` has no declared type, so SQLite stores each value as given: edge ids stay integers and the
// JSON arrays stay text. The primary key on (kind, key) is what the counting upsert conflicts on,
// and what turns a repeated edge id or mark into a no-op.
constexpr const char* kCreateNotes =
    "CREATE TABLE IF NOT EXISTS resolution_notes (\n"
    "    kind TEXT NOT NULL,\n"
    "    key NOT NULL,\n"
    "    n INTEGER NOT NULL DEFAULT 0,\n"
    "    PRIMARY KEY (kind, key)\n"
    ") WITHOUT ROWID";

// Gates every insert the triggers make on the marker row: until the first take sets it, writes to
// nodes and edges note nothing, and that take decides every edge anyway.
#define HV_KEPT "EXISTS (SELECT 1 FROM resolution_notes WHERE kind = 'names')"
// Adds `sign` to the count of `key`; a NULL key notes nothing.
#define HV_COUNT(kind, key, sign)                                                                         \
  "INSERT INTO resolution_notes (kind, key, n) SELECT '" kind "', k, " sign " FROM (SELECT " key " AS k) " \
  "WHERE k IS NOT NULL AND " HV_KEPT " ON CONFLICT (kind, key) DO UPDATE SET n = n + excluded.n; "

// A node as the candidate lists see it: with its extra where that marks it
// unguessed from some places (unguessed_definitions.h).
#define HV_NODE(r)                                                                                              \
  "json_array(" r ".kind, " r ".name, " r ".qualified_name, " r ".file_path, " r ".modifiers, CASE WHEN " r   \
  ".extra LIKE '%\"local\"%' OR " r ".extra LIKE '%\"test_run\"%' THEN " r ".extra END)"
// What class lookups, visibility and stated attributes read of a node.
#define HV_NODE_FACT(r)                                                                                     \
  "CASE WHEN " r ".kind = 'Class' THEN json_array('class', " r ".name, " r ".qualified_name, " r              \
  ".file_path, " r ".language, " r ".modifiers, " r ".extra) "                                               \
  "WHEN " r ".kind = 'File' AND " r ".extra LIKE '%namespaces%' THEN json_array('namespaces', " r             \
  ".file_path, " r ".extra) END"
// There is no ELSE branch: a node without a declared result yields NULL, which HV_COUNT drops. The
// leading 'returns' keeps this key apart from the class and namespace facts counted under the same
// kind.
#define HV_RESULT_FACT(r) \
  "CASE WHEN " r ".return_type IS NOT NULL THEN json_array('returns', " r ".qualified_name, " r ".return_type) END"
// A base as written: the name a resolved base keeps in its extra, else
// its target.
#define HV_WRITTEN_BASE(r)                                                                                   \
  "CASE WHEN json_valid(" r ".extra) THEN CASE WHEN json_type(" r ".extra, '$.bare_target') = 'text' THEN " \
  "json_extract(" r ".extra, '$.bare_target') ELSE " r ".target_qualified END ELSE " r ".target_qualified END"
// Keying on the base as written keeps its resolution from counting as a change: if target Foo
// becomes a.py::Foo while extra gains bare_target Foo, the old and new keys are equal and -1 + 1
// leaves 0.
#define HV_EDGE_FACT(r)                                                                                    \
  "CASE WHEN " r ".kind IN ('INHERITS', 'IMPLEMENTS') THEN json_array(" r ".kind, " r ".source_qualified, " \
  r ".file_path, " HV_WRITTEN_BASE(r) ") WHEN " r ".kind = 'IMPORTS_FROM' THEN json_array(" r ".kind, " r     \
  ".file_path, " r ".target_qualified) END"

// A definition deleted and inserted again unchanged ends at -1 + 1 = 0, even when two statements
// do it. Renaming f to g leaves f's key at -1 and g's at 1, so both names are later reported as
// changed.
#define HV_NODE_NOTES(r, sign)                          \
  HV_COUNT("node", HV_NODE(r), sign)                    \
  HV_COUNT("fact", HV_NODE_FACT(r), sign)    \
  HV_COUNT("fact", HV_RESULT_FACT(r), sign)
// A set of ids, not a count: n stays at its default 0. The delete trigger does not take an id out
// again, so a reader may meet ids whose edge is gone.
#define HV_EDGE_NOTE(r) "INSERT OR IGNORE INTO resolution_notes (kind, key) SELECT 'edge', " r ".id WHERE " HV_KEPT "; "

// SQLite fires UPDATE OF when a listed column stands in the SET clause, even if its value stays
// the same. The counts then cancel out, but the edge's id is noted all the same.
constexpr const char* kTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS resolution_node_inserted AFTER INSERT ON nodes BEGIN "
    HV_NODE_NOTES("new", "1") "END",
    "CREATE TRIGGER IF NOT EXISTS resolution_node_deleted AFTER DELETE ON nodes BEGIN "
    HV_NODE_NOTES("old", "-1") "END",
    "CREATE TRIGGER IF NOT EXISTS resolution_node_changed AFTER UPDATE OF kind, name, qualified_name, file_path, "
    "modifiers, language, extra, return_type ON nodes BEGIN "
    HV_NODE_NOTES("old", "-1") HV_NODE_NOTES("new", "1") "END",
    "CREATE TRIGGER IF NOT EXISTS resolution_edge_inserted AFTER INSERT ON edges BEGIN "
    HV_EDGE_NOTE("new") HV_COUNT("fact", HV_EDGE_FACT("new"), "1") "END",
    "CREATE TRIGGER IF NOT EXISTS resolution_edge_deleted AFTER DELETE ON edges BEGIN "
    HV_COUNT("fact", HV_EDGE_FACT("old"), "-1") "END",
    // Not on confidence and tier alone (name_changes.h); a store that has
    // the trigger on every column loses it to a schema step.
    "CREATE TRIGGER IF NOT EXISTS resolution_edge_changed AFTER UPDATE OF kind, source_qualified, "
    "target_qualified, target_name, file_path, line, extra, updated_at ON edges BEGIN "
    HV_EDGE_NOTE("new") HV_COUNT("fact", HV_EDGE_FACT("old"), "-1")
    HV_COUNT("fact", HV_EDGE_FACT("new"), "1") "END",
};

constexpr KeptTriggers kNotesRecord{"resolution_notes", kCreateNotes, kTriggers};

#undef HV_EDGE_NOTE
#undef HV_NODE_NOTES
#undef HV_EDGE_FACT
#undef HV_WRITTEN_BASE
#undef HV_RESULT_FACT
#undef HV_NODE_FACT
#undef HV_NODE
#undef HV_COUNT
#undef HV_KEPT

constexpr const char* kMarked = "SELECT 1 FROM resolution_notes WHERE kind = ? LIMIT 1";
// Keys whose counts cancelled stay as rows with n = 0, so the presence of a row says nothing here
// and the count has to be tested.
constexpr const char* kFactChanged = "SELECT 1 FROM resolution_notes WHERE kind = 'fact' AND n != 0 LIMIT 1";
// Positions 1 and 2 are the name and qualified name in the array HV_NODE builds; reordering that
// array needs the same change here.
constexpr const char* kChangedNodes =
    "SELECT json_extract(key, '$[1]'), json_extract(key, '$[2]') FROM resolution_notes "
    "WHERE kind = 'node' AND n != 0";
// A qualified name a base is written as (path::Name): whether it names a
// node decides the base, whatever the node's kind.
constexpr const char* kBaseNamed =
    "SELECT 1 FROM edges WHERE target_qualified IN (SELECT value FROM json_each(?1)) "
    "AND kind IN ('INHERITS', 'IMPLEMENTS') LIMIT 1";
constexpr const char* kEdgeKeys = "SELECT key FROM resolution_notes WHERE kind = ?";
// The rename would break the primary key if an older taken row held the same key. The dirty mark
// prevents this: it stands as long as taken rows do, and sends take_name_changes to the branch
// that deletes them.
constexpr const char* kTake =
    "UPDATE resolution_notes SET kind = kind || ':taken' WHERE kind IN ('node', 'fact', 'edge')";
constexpr const char* kDropNotes =
    "DELETE FROM resolution_notes WHERE kind IN ('node', 'fact', 'edge', 'node:taken', 'fact:taken', 'edge:taken')";
constexpr const char* kMark = "INSERT OR IGNORE INTO resolution_notes (kind, key) VALUES (?, '')";
// Rows of the plain kinds stay, since they were noted after the take and belong to the next run.
// The 'names' marker and the 'dotted' rows outlive the run too.
constexpr const char* kSettle =
    "DELETE FROM resolution_notes WHERE kind IN ('node:taken', 'fact:taken', 'edge:taken', 'dirty')";
constexpr const char* kDropAllDotted = "DELETE FROM resolution_notes WHERE kind = 'dotted'";
constexpr const char* kDropDotted =
    "DELETE FROM resolution_notes WHERE kind = 'dotted' AND key IN (SELECT value FROM json_each(?1))";
constexpr const char* kAddDotted = "INSERT OR IGNORE INTO resolution_notes (kind, key) VALUES ('dotted', ?)";

Result<bool> marked(sql::Connection& conn, const char* kind) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kMarked));
  HV_TRY(stmt.bind_text(1, kind));
  return stmt.step();
}

Result<std::vector<int64_t>> keys_of(sql::Connection& conn, const char* kind) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kEdgeKeys));
  HV_TRY(stmt.bind_text(1, kind));
  std::vector<int64_t> out;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    // The untyped column would hold text as well; such a key is no edge id and is passed over.
    if (stmt.column_type(0) != SQLITE_INTEGER) continue;
    out.push_back(stmt.raw_int(0));
  }
}

Status mark(sql::Connection& conn, const char* kind) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kMark));
  HV_TRY(stmt.bind_text(1, kind));
  return stmt.run();
}

// The names and qualified names of the definitions that changed; false
// when a change reaches further than names (the whole store is decided).
Result<bool> read_changed_nodes(sql::Connection& conn, NameChanges& out) {
  // Asked first because one changed fact settles the matter: the caller must decide every edge,
  // and the names need not be read.
  HV_ASSIGN(sql::Statement facts, conn.prepare(kFactChanged));
  HV_ASSIGN(bool fact_changed, facts.step());
  if (fact_changed) return false;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kChangedNodes));
  // Definitions in several files may share a name; the sets keep one of each and hand them on
  // sorted.
  std::set<std::string> names, qualified;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    if (stmt.column_type(0) == SQLITE_TEXT) names.emplace(stmt.raw_text(0));
    if (stmt.column_type(1) == SQLITE_TEXT) qualified.emplace(stmt.raw_text(1));
  }
  out.names.assign(names.begin(), names.end());
  out.qualified.assign(qualified.begin(), qualified.end());
  if (out.qualified.empty()) return true;
  // When the node a base names as path::Base appears or goes, the class gets other bases, which
  // touches calls whose names are not in these lists. One such base is enough to ask for a whole
  // run.
  HV_ASSIGN(sql::Statement bases, conn.prepare(kBaseNamed));
  HV_TRY(bases.bind_text(1, json_array_of(out.qualified)));
  HV_ASSIGN(bool base_named, bases.step());
  return !base_named;
}

}  // namespace

Result<bool> ensure_name_change_record(sql::Connection& conn) {
  // What another program's trigger or index on the notes did, or what went
  // unnoted while a trigger was missing, cannot be told: as for any other
  // program's trigger on the store, both records start over and every
  // stored file is due.
  return mend_kept_triggers(conn, kNotesRecord, false, [](sql::Connection& c) { return forget_changes(c); });
}

std::vector<std::string_view> name_change_trigger_names() { return kept_trigger_names(kNotesRecord); }

Result<NameChanges> take_name_changes(sql::Connection& conn, bool whole_store) {
  // The table must exist before the marks are read. On a fresh store it starts empty, so no
  // 'names' row is found and the run is whole.
  HV_TRY(conn.execute(kCreateNotes));
  for (const char* trigger : kTriggers) HV_TRY(conn.execute(trigger));
  NameChanges out;
  // Both marks are read before this call sets them below; read afterwards, they would make a fresh
  // store look kept and each run look unfinished.
  HV_ASSIGN(bool kept, marked(conn, "names"));
  HV_ASSIGN(bool dirty, marked(conn, "dirty"));
  out.whole = whole_store || !kept || dirty;
  if (!out.whole) {
    HV_ASSIGN(bool by_names, read_changed_nodes(conn, out));
    out.whole = !by_names;
  }
  if (out.whole) {
    // read_changed_nodes may have filled both lists before a named base made the run whole, so
    // they are emptied. The delete also clears rows an unfinished run left taken.
    out.names.clear();
    out.qualified.clear();
    HV_TRY(conn.execute(kDropNotes));
  } else {
    // The edge ids are read before the rename, after which no row has the kind 'edge'. The dotted
    // rows keep their kind, and store_dotted_edges replaces them.
    HV_ASSIGN(out.edges, keys_of(conn, "edge"));
    HV_ASSIGN(out.dotted, keys_of(conn, "dotted"));
    HV_TRY(conn.execute(kTake));
  }
  // With the marker set, the triggers also note what is written after a whole take, so the next
  // run can be incremental.
  HV_TRY(mark(conn, "names"));
  HV_TRY(mark(conn, "dirty"));
  out.taken = true;
  return out;
}

Result<std::vector<int64_t>> noted_edges(sql::Connection& conn) {
  HV_ASSIGN(std::vector<int64_t> ids, keys_of(conn, "edge"));
  // An edge taken and then written again stands under both kinds: 'edge' {9, 12} and 'edge:taken'
  // {4, 9} give {4, 9, 12}. Sorting brings the equal ids together for unique.
  HV_ASSIGN(std::vector<int64_t> taken, keys_of(conn, "edge:taken"));
  ids.insert(ids.end(), taken.begin(), taken.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

Status settle_name_changes(sql::Connection& conn) { return conn.execute(kSettle); }

Status store_dotted_edges(sql::Connection& conn, bool whole, std::span<const int64_t> decided,
                          std::span<const int64_t> dotted) {
  // Dropping comes before adding, so a decided edge stays only if it is dotted again: with 3, 5
  // and 8 standing, 5 and 8 decided and 8 dotted, 3 and 8 remain.
  if (whole) {
    HV_TRY(conn.execute(kDropAllDotted));
  } else if (!decided.empty()) {
    HV_ASSIGN(sql::Statement drop, conn.prepare(kDropDotted));
    HV_TRY(drop.bind_text(1, json_array_of(decided)));
    HV_TRY(drop.run());
  }
  HV_ASSIGN(sql::Statement add, conn.prepare(kAddDotted));
  for (int64_t id : dotted) {
    // SQLite refuses a new binding on a statement that was stepped and not reset.
    add.reset();
    HV_TRY(add.bind_int(1, id));
    HV_TRY(add.run());
  }
  return {};
}

}  // namespace holvek
