// summary_changes.cpp: the record of changes the summary tables have yet to
// take in, and its triggers (see summary_changes.h).
#include "graph/summary_changes.h"

#include "graph/rows.h"
#include "graph/schema.h"

namespace holvek {

namespace {

// One row per note; the key is a qualified name (text) or an id (integer).
// The marker row ('tracking', '') says the record is kept.
constexpr const char* kCreateRecord =
    "CREATE TABLE IF NOT EXISTS summary_changes (\n"
    "    kind TEXT NOT NULL,\n"
    "    key NOT NULL,\n"
    "    PRIMARY KEY (kind, key)\n"
    ") WITHOUT ROWID";

// The WHEN test of the triggers below: with no marker row the body does not run, so writes made
// before tracking starts leave no notes. It is a macro because adjacent string literals are joined
// at compile time into each trigger's text.
#define HV_TRACKED "EXISTS (SELECT 1 FROM summary_changes WHERE kind = 'tracking')"
// The table's primary key is (kind, key), so OR IGNORE drops a note that is already there instead
// of failing the write that fired the trigger. An edge from f to f asks for ('name', f) twice and
// leaves one row.
#define HV_NOTE "INSERT OR IGNORE INTO summary_changes (kind, key) "

// The flows that show a node by its id: as entry point or as member.
#define HV_FLOWS_OF(id)                                                   \
  HV_NOTE "SELECT 'flow', id FROM flows WHERE entry_point_id = " id "; " \
  HV_NOTE "SELECT 'flow', flow_id FROM flow_memberships WHERE node_id = " id "; "

// UPDATE OF fires when a listed column is in the SET list, even if its value stays the same, so
// names, kinds and edge ends are compared old against new. IS NOT also works where a side is NULL,
// which <> would not. Renaming a node from a to b in community 3 notes both names, community 3
// once, and the flows showing the node; moving it from community 3 to 5 notes just those two
// communities. The old one counts too, since it loses the node.
constexpr const char* kTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS summary_edge_inserted AFTER INSERT ON edges WHEN " HV_TRACKED " BEGIN "
    HV_NOTE "VALUES ('name', new.source_qualified), ('name', new.target_qualified); END",
    "CREATE TRIGGER IF NOT EXISTS summary_edge_deleted AFTER DELETE ON edges WHEN " HV_TRACKED " BEGIN "
    HV_NOTE "VALUES ('name', old.source_qualified), ('name', old.target_qualified); END",
    "CREATE TRIGGER IF NOT EXISTS summary_edge_moved AFTER UPDATE OF kind, source_qualified, target_qualified "
    "ON edges WHEN (old.kind IS NOT new.kind OR old.source_qualified IS NOT new.source_qualified "
    "OR old.target_qualified IS NOT new.target_qualified) AND " HV_TRACKED " BEGIN "
    HV_NOTE "VALUES ('name', old.source_qualified), ('name', old.target_qualified), "
    "('name', new.source_qualified), ('name', new.target_qualified); END",
    "CREATE TRIGGER IF NOT EXISTS summary_node_inserted AFTER INSERT ON nodes WHEN " HV_TRACKED " BEGIN "
    HV_NOTE "VALUES ('name', new.qualified_name); "
    HV_NOTE "SELECT 'community', new.community_id WHERE new.community_id IS NOT NULL; END",
    "CREATE TRIGGER IF NOT EXISTS summary_node_deleted AFTER DELETE ON nodes WHEN " HV_TRACKED " BEGIN "
    HV_NOTE "VALUES ('name', old.qualified_name), ('node', old.id); "
    HV_NOTE "SELECT 'community', old.community_id WHERE old.community_id IS NOT NULL; "
    HV_FLOWS_OF("old.id") "END",
    "CREATE TRIGGER IF NOT EXISTS summary_node_changed AFTER UPDATE OF qualified_name, name, kind, file_path, "
    "community_id ON nodes WHEN " HV_TRACKED " BEGIN "
    HV_NOTE "SELECT 'name', old.qualified_name WHERE old.qualified_name IS NOT new.qualified_name "
    "OR old.name IS NOT new.name OR old.kind IS NOT new.kind; "
    HV_NOTE "SELECT 'name', new.qualified_name WHERE old.qualified_name IS NOT new.qualified_name "
    "OR old.name IS NOT new.name OR old.kind IS NOT new.kind; "
    HV_NOTE "SELECT 'community', old.community_id WHERE old.community_id IS NOT NULL; "
    HV_NOTE "SELECT 'community', new.community_id WHERE new.community_id IS NOT NULL; "
    HV_NOTE "SELECT 'flow', id FROM flows WHERE entry_point_id = old.id "
    "AND old.qualified_name IS NOT new.qualified_name; "
    HV_NOTE "SELECT 'flow', flow_id FROM flow_memberships WHERE node_id = old.id "
    "AND old.qualified_name IS NOT new.qualified_name; END",
    "CREATE TRIGGER IF NOT EXISTS summary_community_inserted AFTER INSERT ON communities WHEN " HV_TRACKED
    " BEGIN " HV_NOTE "VALUES ('community', new.id); END",
    "CREATE TRIGGER IF NOT EXISTS summary_community_deleted AFTER DELETE ON communities WHEN " HV_TRACKED
    " BEGIN " HV_NOTE "VALUES ('community', old.id); END",
    "CREATE TRIGGER IF NOT EXISTS summary_community_changed AFTER UPDATE ON communities WHEN " HV_TRACKED
    " BEGIN " HV_NOTE "VALUES ('community', old.id), ('community', new.id); END",
    "CREATE TRIGGER IF NOT EXISTS summary_flow_inserted AFTER INSERT ON flows WHEN " HV_TRACKED " BEGIN "
    HV_NOTE "VALUES ('flow', new.id); END",
    "CREATE TRIGGER IF NOT EXISTS summary_flow_deleted AFTER DELETE ON flows WHEN " HV_TRACKED " BEGIN "
    HV_NOTE "VALUES ('flow', old.id); END",
    "CREATE TRIGGER IF NOT EXISTS summary_flow_changed AFTER UPDATE ON flows WHEN " HV_TRACKED " BEGIN "
    HV_NOTE "VALUES ('flow', old.id), ('flow', new.id); END",
    "CREATE TRIGGER IF NOT EXISTS summary_member_deleted AFTER DELETE ON flow_memberships WHEN " HV_TRACKED
    " BEGIN " HV_NOTE "VALUES ('flow', old.flow_id); END",
};

#undef HV_FLOWS_OF
#undef HV_NOTE
#undef HV_TRACKED

constexpr const char* kTracked = "SELECT 1 FROM summary_changes WHERE kind = 'tracking'";
// This removes the marker along with the notes, so clearing also turns the triggers off.
constexpr const char* kClear = "DELETE FROM summary_changes";
// A plain INSERT: a marker already there would violate the primary key, so kClear has to run
// first.
constexpr const char* kMark = "INSERT INTO summary_changes (kind, key) VALUES ('tracking', '')";
constexpr const char* kNames = "SELECT key FROM summary_changes WHERE kind = 'name' ORDER BY key";
constexpr const char* kIds = "SELECT key FROM summary_changes WHERE kind = ? ORDER BY key";

}  // namespace

Status create_summary_change_record(sql::Connection& conn) {
  // A file that lacks a table the triggers watch (written by hand with a
  // later version number) gets no record: its summaries are always
  // computed whole.
  for (const char* table : {"nodes", "edges", "communities", "flows", "flow_memberships"}) {
    HV_ASSIGN(bool has, table_exists(conn, table));
    // This is success, not an error; SQLite would refuse to create a trigger on a missing table.
    if (!has) return {};
  }
  HV_TRY(conn.execute(kCreateRecord));
  // IF NOT EXISTS lets this run again on the same file, but it goes by name: an existing trigger
  // keeps its old text, so an edit to kTriggers does not reach files that already have that
  // trigger.
  for (const char* trigger : kTriggers) HV_TRY(conn.execute(trigger));
  return {};
}

Result<bool> summary_changes_tracked(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kTracked));
  return stmt.step();
}

Status start_summary_tracking(sql::Connection& conn) {
  // Clearing first drops the notes that the finished computation already covers, and any earlier
  // marker. If the marking then fails outside a transaction, no marker is left and the next run
  // computes everything.
  HV_TRY(conn.execute(kClear));
  return conn.execute(kMark);
}

Status stop_summary_tracking(sql::Connection& conn) { return conn.execute(kClear); }

// An empty list can mean that nothing changed or that nothing is tracked, so
// summary_changes_tracked has to be asked as well.
Result<std::vector<std::string>> changed_summary_names(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kNames));
  return collect_text_rows(stmt);
}

// The kind is bound as a value, so a misspelled one gives an empty list, not an error. The kind
// "name" does not belong here, as its keys are text.
Result<std::vector<int64_t>> changed_summary_ids(sql::Connection& conn, const char* kind) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kIds));
  HV_TRY(stmt.bind_text(1, kind));
  std::vector<int64_t> ids;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return ids;
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    ids.push_back(id);
  }
}

}  // namespace holvek
