// store_tables.cpp: each table of a store's recorded version checked at an
// open, and made again when another program dropped, replaced or narrowed
// it (see store_tables.h).
#include "graph/store_tables.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/change_record.h"
#include "graph/metadata.h"
#include "graph/post_processing_due.h"
#include "graph/rows.h"
#include "graph/schema.h"

namespace holvek {

namespace {

// The tables of the store by the step that made them (the base schema's
// nodes and edges: 1; the hub and bridge tables count from the step that
// added them; the full-text index's own tables from the step that gave it
// its present columns). The metadata table holds the version row, whose
// loss check_schema_version refuses; the change record and the name
// passes' notes are checked by their text (kept_triggers.h).
struct StoreTable {
  int64_t step;
  const char* name;
  bool is_virtual;
};
constexpr std::string_view kFts = "nodes_fts";
constexpr StoreTable kTables[] = {
    {1, "nodes", false},
    {1, "edges", false},
    {3, "flows", false},
    {3, "flow_memberships", false},
    {4, "communities", false},
    {5, "nodes_fts", true},
    {6, "community_summaries", false},
    {6, "flow_snapshots", false},
    {6, "risk_index", false},
    {13, "nodes_fts_config", false},
    {13, "nodes_fts_content", false},
    {13, "nodes_fts_data", false},
    {13, "nodes_fts_docsize", false},
    {13, "nodes_fts_idx", false},
    {14, "hub_scores", false},
    {14, "bridge_scores", false},
};

// The full-text index's own tables as SQLite makes them, and the rows it
// reads when it opens the index (its format version; an empty structure),
// so that an index one of whose tables another program dropped can be
// dropped in turn.
constexpr const char* kFtsOwnTables[] = {
    "CREATE TABLE IF NOT EXISTS 'nodes_fts_data'(id INTEGER PRIMARY KEY, block BLOB)",
    "CREATE TABLE IF NOT EXISTS 'nodes_fts_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS 'nodes_fts_content'(id INTEGER PRIMARY KEY, c0, c1, c2, c3, c4, c5)",
    "CREATE TABLE IF NOT EXISTS 'nodes_fts_docsize'(id INTEGER PRIMARY KEY, sz BLOB)",
    "CREATE TABLE IF NOT EXISTS 'nodes_fts_config'(k PRIMARY KEY, v) WITHOUT ROWID",
    "INSERT OR IGNORE INTO nodes_fts_config (k, v) VALUES ('version', 4)",
    "INSERT OR IGNORE INTO nodes_fts_data (id, block) VALUES (1, X''), (10, X'00000000000000')",
};

// The columns of each table by the step that added them, separated by
// spaces. edges.target_name is not among them: every open adds it back and
// fills it from the targets (target_name_upkeep).
struct StoreColumns {
  int64_t step;
  const char* table;
  const char* columns;
};
constexpr const char* kFtsColumns = "name qualified_name file_path signature identifier_tokens doc_text";
constexpr int64_t kFtsColumnsStep = 13;
constexpr StoreColumns kColumns[] = {
    {1, "nodes",
     "id kind name qualified_name file_path line_start line_end language parent_name params return_type "
     "modifiers is_test file_hash extra updated_at"},
    {2, "nodes", "signature"},
    {4, "nodes", "community_id"},
    {11, "nodes", "mtime_ns"},
    {1, "edges", "id kind source_qualified target_qualified file_path line extra updated_at"},
    {9, "edges", "confidence confidence_tier"},
    {3, "flows", "id name entry_point_id depth node_count file_count criticality path_json created_at updated_at"},
    {16, "flows", "kind truncated truncation_reason"},
    {3, "flow_memberships", "flow_id node_id position"},
    {4, "communities", "id name level parent_id cohesion size dominant_language description created_at"},
    {kFtsColumnsStep, "nodes_fts", kFtsColumns},
    {6, "community_summaries", "community_id name purpose key_symbols risk size dominant_language"},
    {6, "flow_snapshots", "flow_id name entry_point critical_path criticality node_count file_count"},
    {6, "risk_index", "node_id qualified_name risk_score caller_count test_coverage security_relevant last_computed"},
    {14, "hub_scores", "qualified_name name kind file_path in_degree out_degree total_degree community_id computed_at"},
    {14, "bridge_scores", "qualified_name name kind file_path betweenness community_id computed_at"},
};

// What sqlite_master holds under a table's name (names are alike whatever
// their case): each row's type, whether it is a virtual table, and the
// statement that drops it.
struct Place {
  std::string type;
  bool is_virtual;
  std::string drop;
};

constexpr const char* kPlacesSql =
    "SELECT type, COALESCE(sql, '') LIKE 'CREATE VIRTUAL TABLE%', "
    "printf('DROP %s IF EXISTS \"%w\"', type, name) FROM sqlite_master "
    "WHERE name = ?1 COLLATE NOCASE AND type IN ('table', 'view', 'index')";

Result<std::vector<Place>> places_of(sql::Connection& conn, std::string_view table) {
  std::vector<Place> places;
  HV_ASSIGN(sql::Statement stmt, conn.cached(kPlacesSql));
  HV_TRY(stmt.bind_text(1, table));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return places;
    places.push_back({std::string(stmt.raw_text(0)), stmt.raw_int(1) != 0, std::string(stmt.raw_text(2))});
  }
}

// Whether the table is there, as a table of its kind.
bool stands(const std::vector<Place>& places, const StoreTable& table) {
  return places.size() == 1 && places[0].type == "table" && places[0].is_virtual == table.is_virtual;
}

constexpr const char* kColumnsSql = "SELECT name FROM pragma_table_info(?1)";

// The first of `columns` (separated by spaces) the table lacks.
Result<std::optional<std::string>> missing_column(sql::Connection& conn, const char* table,
                                                  std::string_view columns) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kColumnsSql));
  HV_TRY(stmt.bind_text(1, table));
  HV_ASSIGN(std::vector<std::string> present, collect_text_rows(stmt));
  while (!columns.empty()) {
    size_t end = columns.find(' ');
    std::string_view column = columns.substr(0, end);
    bool found = false;
    for (const std::string& name : present) found = found || name == column;
    if (!found) return std::optional<std::string>(column);
    columns = end == std::string_view::npos ? std::string_view() : columns.substr(end + 1);
  }
  return std::optional<std::string>();
}

// The recorded version; nullopt for a file without the metadata table.
Result<std::optional<int64_t>> recorded_version(sql::Connection& conn) {
  HV_ASSIGN(bool has_metadata, table_exists(conn, "metadata"));
  if (!has_metadata) return std::optional<int64_t>();
  HV_ASSIGN(int64_t version, read_schema_version(conn));
  return std::optional<int64_t>(version);
}

// The first damage found, in words: a table missing or not a table of its
// kind, or a column missing; nullopt when every table of the version
// stands with its columns.
Result<std::optional<std::string>> first_damage(sql::Connection& conn) {
  HV_ASSIGN(std::optional<int64_t> version, recorded_version(conn));
  if (!version) return std::optional<std::string>();
  for (const StoreTable& table : kTables) {
    if (table.step > *version) continue;
    HV_ASSIGN(std::vector<Place> places, places_of(conn, table.name));
    if (stands(places, table)) continue;
    std::string what = places.empty() ? "is missing" : "is not a " + std::string(table.is_virtual ? "virtual " : "") + "table";
    return std::optional<std::string>("table " + std::string(table.name) + " " + what);
  }
  for (const StoreColumns& columns : kColumns) {
    if (columns.step > *version) continue;
    HV_ASSIGN(std::optional<std::string> column, missing_column(conn, columns.table, columns.columns));
    if (column) return std::optional<std::string>("table " + std::string(columns.table) + " has no column " + *column);
  }
  return std::optional<std::string>();
}

// Every file the nodes or the edges name.
constexpr const char* kStoredPathsSql = "SELECT file_path FROM nodes UNION SELECT file_path FROM edges";

}  // namespace

Result<bool> store_tables_damaged(sql::Connection& conn) {
  HV_ASSIGN(std::optional<std::string> damage, first_damage(conn));
  return damage.has_value();
}

Status clear_table_places(sql::Connection& conn) {
  HV_ASSIGN(std::optional<int64_t> version, recorded_version(conn));
  if (!version) return {};
  bool fts_broken = false;
  for (const StoreTable& table : kTables) {
    if (table.step > *version) continue;
    HV_ASSIGN(std::vector<Place> places, places_of(conn, table.name));
    if (stands(places, table)) continue;
    const bool own_fts_table = std::string_view(table.name).starts_with(kFts);
    fts_broken = fts_broken || own_fts_table;
    for (const Place& place : places) {
      // A view, an index or a table standing for the full-text index holds
      // no row the store wrote; any other table of the wrong kind might.
      if (place.type == "table" && !own_fts_table)
        return sqlite_fail("the store's table " + std::string(table.name) + " is a " +
                           (place.is_virtual ? "virtual table" : "table of another kind") +
                           ": another program replaced it. The store is left as it was: build it afresh");
      if (place.type == "table") continue;  // the full-text index's, dropped below
      HV_TRY(conn.execute(place.drop));
    }
  }
  if (!fts_broken) {
    HV_ASSIGN(std::optional<std::string> column, missing_column(conn, "nodes_fts", kFtsColumns));
    fts_broken = *version >= kFtsColumnsStep && column.has_value();
  }
  if (!fts_broken) return {};
  // The index is made again from the nodes by the steps that make it: what
  // is left of it goes first. SQLite opens an index to drop it, which needs
  // its own tables and their first rows.
  HV_ASSIGN(std::vector<Place> fts, places_of(conn, kFts));
  const bool fts_virtual = fts.size() == 1 && fts[0].type == "table" && fts[0].is_virtual;
  if (fts_virtual) {
    for (const char* statement : kFtsOwnTables) HV_TRY(conn.execute(statement));
    HV_TRY(conn.execute("DROP TABLE nodes_fts"));
  } else {
    for (const Place& place : fts) HV_TRY(conn.execute(place.drop));
    for (const StoreTable& table : kTables) {
      if (!std::string_view(table.name).starts_with("nodes_fts_")) continue;
      HV_TRY(conn.execute(std::string("DROP TABLE IF EXISTS \"") + table.name + "\""));
    }
  }
  return {};
}

Status repair_store_tables(sql::Connection& conn) {
  HV_TRY(remake_step_tables(conn));
  HV_ASSIGN(std::optional<std::string> damage, first_damage(conn));
  if (damage)
    return sqlite_fail("the store's " + *damage + " after the open made its tables again: another program "
                       "changed the table, and making it again would lose its rows. The store is left as it "
                       "was: build it afresh");
  // Every file is parsed again by the next update: those the store still
  // names wait for their rows, and the next update lists the repository,
  // which finds the files of which nothing is left.
  HV_TRY(forget_changes(conn));
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kStoredPathsSql));
  HV_ASSIGN(std::vector<std::string> paths, collect_text_rows(stmt));
  HV_TRY(mark_files_waiting(conn, paths));
  return conn.execute("DELETE FROM metadata WHERE key = 'ignore_rules'");
}

}  // namespace holvek
