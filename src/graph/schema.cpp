// schema.cpp: base schema, migration steps 2 to 21, the check of the
// recorded version against the tables, and the target-name upkeep that runs
// on every open.
#include "graph/schema.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/file_sorting.h"
#include "graph/fts.h"
#include "graph/metadata.h"
#include "graph/change_record.h"

namespace holvek {

namespace {

constexpr const char* kCreateNodes =
    "CREATE TABLE IF NOT EXISTS nodes (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    kind TEXT NOT NULL,\n"
    "    name TEXT NOT NULL,\n"
    "    qualified_name TEXT NOT NULL UNIQUE,\n"
    "    file_path TEXT NOT NULL,\n"
    "    line_start INTEGER,\n"
    "    line_end INTEGER,\n"
    "    language TEXT,\n"
    "    parent_name TEXT,\n"
    "    params TEXT,\n"
    "    return_type TEXT,\n"
    "    modifiers TEXT,\n"
    "    is_test INTEGER DEFAULT 0,\n"
    "    file_hash TEXT,\n"
    "    mtime_ns INTEGER DEFAULT 0,\n"
    "    extra TEXT DEFAULT '{}',\n"
    "    updated_at REAL NOT NULL\n"
    ")";

constexpr const char* kCreateEdges =
    "CREATE TABLE IF NOT EXISTS edges (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    kind TEXT NOT NULL,\n"
    "    source_qualified TEXT NOT NULL,\n"
    "    target_qualified TEXT NOT NULL,\n"
    "    target_name TEXT NOT NULL DEFAULT '',\n"
    "    file_path TEXT NOT NULL,\n"
    "    line INTEGER DEFAULT 0,\n"
    "    extra TEXT DEFAULT '{}',\n"
    "    confidence REAL DEFAULT 1.0,\n"
    "    confidence_tier TEXT DEFAULT 'EXTRACTED',\n"
    "    updated_at REAL NOT NULL\n"
    ")";

constexpr const char* kCreateMetadata =
    "CREATE TABLE IF NOT EXISTS metadata (\n"
    "    key TEXT PRIMARY KEY,\n"
    "    value TEXT NOT NULL\n"
    ")";

constexpr const char* kCreateHubScores =
    "CREATE TABLE IF NOT EXISTS hub_scores (\n"
    "    qualified_name TEXT PRIMARY KEY,\n"
    "    name TEXT NOT NULL,\n"
    "    kind TEXT NOT NULL,\n"
    "    file_path TEXT NOT NULL,\n"
    "    in_degree INTEGER NOT NULL,\n"
    "    out_degree INTEGER NOT NULL,\n"
    "    total_degree INTEGER NOT NULL,\n"
    "    community_id INTEGER,\n"
    "    computed_at REAL NOT NULL\n"
    ")";

constexpr const char* kCreateBridgeScores =
    "CREATE TABLE IF NOT EXISTS bridge_scores (\n"
    "    qualified_name TEXT PRIMARY KEY,\n"
    "    name TEXT NOT NULL,\n"
    "    kind TEXT NOT NULL,\n"
    "    file_path TEXT NOT NULL,\n"
    "    betweenness REAL NOT NULL,\n"
    "    community_id INTEGER,\n"
    "    computed_at REAL NOT NULL\n"
    ")";

constexpr const char* kCreateFlows =
    "CREATE TABLE IF NOT EXISTS flows (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT NOT NULL,\n"
    "    entry_point_id INTEGER NOT NULL,\n"
    "    depth INTEGER NOT NULL,\n"
    "    node_count INTEGER NOT NULL,\n"
    "    file_count INTEGER NOT NULL,\n"
    "    criticality REAL NOT NULL DEFAULT 0.0,\n"
    "    path_json TEXT NOT NULL,\n"
    "    created_at TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "    updated_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
    ")";

constexpr const char* kCreateFlowMemberships =
    "CREATE TABLE IF NOT EXISTS flow_memberships (\n"
    "    flow_id INTEGER NOT NULL,\n"
    "    node_id INTEGER NOT NULL,\n"
    "    position INTEGER NOT NULL,\n"
    "    PRIMARY KEY (flow_id, node_id)\n"
    ")";

constexpr const char* kCreateCommunities =
    "CREATE TABLE IF NOT EXISTS communities (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT NOT NULL,\n"
    "    level INTEGER NOT NULL DEFAULT 0,\n"
    "    parent_id INTEGER,\n"
    "    cohesion REAL NOT NULL DEFAULT 0.0,\n"
    "    size INTEGER NOT NULL DEFAULT 0,\n"
    "    dominant_language TEXT,\n"
    "    description TEXT,\n"
    "    created_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
    ")";

constexpr const char* kCreateCommunitySummaries =
    "CREATE TABLE IF NOT EXISTS community_summaries (\n"
    "    community_id INTEGER PRIMARY KEY,\n"
    "    name TEXT NOT NULL,\n"
    "    purpose TEXT DEFAULT '',\n"
    "    key_symbols TEXT DEFAULT '[]',\n"
    "    risk TEXT DEFAULT 'unknown',\n"
    "    size INTEGER DEFAULT 0,\n"
    "    dominant_language TEXT DEFAULT '',\n"
    "    FOREIGN KEY (community_id) REFERENCES communities(id)\n"
    ")";

constexpr const char* kCreateFlowSnapshots =
    "CREATE TABLE IF NOT EXISTS flow_snapshots (\n"
    "    flow_id INTEGER PRIMARY KEY,\n"
    "    name TEXT NOT NULL,\n"
    "    entry_point TEXT NOT NULL,\n"
    "    critical_path TEXT DEFAULT '[]',\n"
    "    criticality REAL DEFAULT 0.0,\n"
    "    node_count INTEGER DEFAULT 0,\n"
    "    file_count INTEGER DEFAULT 0,\n"
    "    FOREIGN KEY (flow_id) REFERENCES flows(id)\n"
    ")";

constexpr const char* kCreateRiskIndex =
    "CREATE TABLE IF NOT EXISTS risk_index (\n"
    "    node_id INTEGER PRIMARY KEY,\n"
    "    qualified_name TEXT NOT NULL,\n"
    "    risk_score REAL DEFAULT 0.0,\n"
    "    caller_count INTEGER DEFAULT 0,\n"
    "    test_coverage TEXT DEFAULT 'unknown',\n"
    "    security_relevant INTEGER DEFAULT 0,\n"
    "    last_computed TEXT DEFAULT '',\n"
    "    FOREIGN KEY (node_id) REFERENCES nodes(id)\n"
    ")";

constexpr const char* kCreateNodesFts =
    "CREATE VIRTUAL TABLE IF NOT EXISTS nodes_fts USING fts5(\n"
    "    name, qualified_name, file_path, signature, identifier_tokens, doc_text,\n"
    "    tokenize='porter unicode61'\n"
    ")";

// The five indexes on nodes and eight on edges that bulk loads drop.
constexpr const char* kSecondaryIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_nodes_file ON nodes(file_path)",
    "CREATE INDEX IF NOT EXISTS idx_nodes_kind ON nodes(kind)",
    "CREATE INDEX IF NOT EXISTS idx_nodes_qualified ON nodes(qualified_name)",
    "CREATE INDEX IF NOT EXISTS idx_nodes_parent_name ON nodes(parent_name, name)",
    "CREATE INDEX IF NOT EXISTS idx_nodes_community ON nodes(community_id)",
    "CREATE INDEX IF NOT EXISTS idx_edges_source ON edges(source_qualified)",
    "CREATE INDEX IF NOT EXISTS idx_edges_target ON edges(target_qualified)",
    "CREATE INDEX IF NOT EXISTS idx_edges_kind ON edges(kind)",
    "CREATE INDEX IF NOT EXISTS idx_edges_target_kind ON edges(target_qualified, kind)",
    "CREATE INDEX IF NOT EXISTS idx_edges_source_kind ON edges(source_qualified, kind)",
    "CREATE INDEX IF NOT EXISTS idx_edges_file ON edges(file_path)",
    "CREATE INDEX IF NOT EXISTS idx_edges_composite ON edges(kind, source_qualified, target_qualified, file_path, line)",
    "CREATE INDEX IF NOT EXISTS idx_edges_target_name_kind ON edges(target_name, kind)",
};

constexpr const char* kSecondaryIndexNames[] = {
    "idx_nodes_file",        "idx_nodes_kind",        "idx_nodes_qualified",
    "idx_nodes_parent_name", "idx_nodes_community",   "idx_edges_source",
    "idx_edges_target",      "idx_edges_kind",        "idx_edges_target_kind",
    "idx_edges_source_kind", "idx_edges_file",        "idx_edges_composite",
    "idx_edges_target_name_kind",
};

constexpr const char* kBaseIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_nodes_file ON nodes(file_path)",
    "CREATE INDEX IF NOT EXISTS idx_nodes_kind ON nodes(kind)",
    "CREATE INDEX IF NOT EXISTS idx_nodes_qualified ON nodes(qualified_name)",
    "CREATE INDEX IF NOT EXISTS idx_nodes_parent_name ON nodes(parent_name, name)",
    "CREATE INDEX IF NOT EXISTS idx_edges_source ON edges(source_qualified)",
    "CREATE INDEX IF NOT EXISTS idx_edges_target ON edges(target_qualified)",
    "CREATE INDEX IF NOT EXISTS idx_edges_kind ON edges(kind)",
    "CREATE INDEX IF NOT EXISTS idx_edges_target_kind ON edges(target_qualified, kind)",
    "CREATE INDEX IF NOT EXISTS idx_edges_source_kind ON edges(source_qualified, kind)",
    "CREATE INDEX IF NOT EXISTS idx_edges_file ON edges(file_path)",
    "CREATE INDEX IF NOT EXISTS idx_hub_scores_total_degree ON hub_scores(total_degree DESC)",
    "CREATE INDEX IF NOT EXISTS idx_bridge_scores_betweenness ON bridge_scores(betweenness DESC)",
};

Status run_all(sql::Connection& conn, std::initializer_list<const char*> statements) {
  for (const char* s : statements) HV_TRY(conn.execute(s));
  return {};
}

Result<int64_t> count(sql::Connection& conn, const char* sql_text) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(sql_text));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return sqlite_fail("Query returned no rows");
  return stmt.get_int(0);
}

// Step 15: rebuild the full-text documents when their count or content is
// out of step with the nodes.
Status fts_check_and_rebuild(sql::Connection& conn) {
  bool needed = false;
  {
    HV_ASSIGN(sql::Transaction tx, sql::Transaction::begin_or_join(conn, "BEGIN DEFERRED"));
    HV_ASSIGN(int64_t n, count(conn, "SELECT count(*) FROM nodes"));
    HV_ASSIGN(bool has_fts, table_exists(conn, "nodes_fts"));
    int64_t m = 0;
    if (has_fts) {
      HV_ASSIGN(int64_t fts_rows, count(conn, "SELECT count(*) FROM nodes_fts"));
      m = fts_rows;
    }
    if (n != m) {
      needed = true;
    } else if (has_fts && n != 0) {
      HV_ASSIGN(int64_t empty, count(conn,
                "SELECT count(*) FROM nodes_fts WHERE (identifier_tokens = '' OR identifier_tokens "
                "IS NULL) AND (doc_text = '' OR doc_text IS NULL)"));
      needed = empty > 0;
    }
    HV_TRY(tx.commit());
  }
  if (!needed) return {};
  HV_ASSIGN(std::optional<std::string> root, get_metadata(conn, "repo_root"));
  return rebuild_fts_documents_joined(conn, root);
}

// The nodes whose extra names a parse limit (the File nodes a limit
// stopped), which every classification of changed files reads: few, and
// found without reading the others.
constexpr const char* kLimitStoppedIndex =
    "CREATE INDEX IF NOT EXISTS idx_nodes_limit_stopped ON nodes(file_path) WHERE extra LIKE '%parse_limit%'";

// The nodes without a signature, which every post-processing run fills:
// those written since the last run, found without reading the others.
constexpr const char* kUnsignedIndex =
    "CREATE INDEX IF NOT EXISTS idx_nodes_unsigned ON nodes(id) WHERE signature IS NULL";

Status run_step(sql::Connection& conn, int64_t step) {
  switch (step) {
    case 2: {
      HV_ASSIGN(bool has, column_exists(conn, "nodes", "signature"));
      if (!has) HV_TRY(conn.execute("ALTER TABLE nodes ADD COLUMN signature TEXT"));
      return {};
    }
    case 3:
      return run_all(conn, {kCreateFlows, kCreateFlowMemberships,
                            "CREATE INDEX IF NOT EXISTS idx_flows_criticality ON flows(criticality DESC)",
                            "CREATE INDEX IF NOT EXISTS idx_flows_entry ON flows(entry_point_id)",
                            "CREATE INDEX IF NOT EXISTS idx_flow_memberships_node ON flow_memberships(node_id)"});
    case 4: {
      HV_TRY(conn.execute(kCreateCommunities));
      HV_ASSIGN(bool has, column_exists(conn, "nodes", "community_id"));
      if (!has) HV_TRY(conn.execute("ALTER TABLE nodes ADD COLUMN community_id INTEGER"));
      return run_all(conn, {"CREATE INDEX IF NOT EXISTS idx_nodes_community ON nodes(community_id)",
                            "CREATE INDEX IF NOT EXISTS idx_communities_parent ON communities(parent_id)",
                            "CREATE INDEX IF NOT EXISTS idx_communities_cohesion ON communities(cohesion DESC)"});
    }
    case 5: {
      HV_ASSIGN(bool has, table_exists(conn, "nodes_fts"));
      if (!has) HV_TRY(conn.execute(kCreateNodesFts));
      return {};
    }
    case 6:
      return run_all(conn, {kCreateCommunitySummaries, kCreateFlowSnapshots, kCreateRiskIndex,
                            "CREATE INDEX IF NOT EXISTS idx_risk_index_score ON risk_index(risk_score DESC)"});
    case 7:
      return run_all(conn, {kSecondaryIndexes[8], kSecondaryIndexes[9]});
    case 8:
      return conn.execute(kSecondaryIndexes[11]);
    case 9: {
      HV_ASSIGN(bool has_conf, column_exists(conn, "edges", "confidence"));
      if (!has_conf) HV_TRY(conn.execute("ALTER TABLE edges ADD COLUMN confidence REAL DEFAULT 1.0"));
      HV_ASSIGN(bool has_tier, column_exists(conn, "edges", "confidence_tier"));
      if (!has_tier)
        HV_TRY(conn.execute("ALTER TABLE edges ADD COLUMN confidence_tier TEXT DEFAULT 'EXTRACTED'"));
      return {};
    }
    case 10:
      return conn.execute("CREATE INDEX IF NOT EXISTS idx_nodes_parent_name ON nodes(parent_name, name)");
    case 11: {
      HV_ASSIGN(bool has, column_exists(conn, "nodes", "mtime_ns"));
      if (!has) HV_TRY(conn.execute("ALTER TABLE nodes ADD COLUMN mtime_ns INTEGER DEFAULT 0"));
      return {};
    }
    case 12:
      return conn.execute("DELETE FROM edges WHERE kind='CROSS_ARTIFACT'");
    case 13:
      return run_all(conn, {"DROP TABLE IF EXISTS nodes_fts", kCreateNodesFts,
                            "INSERT INTO nodes_fts (rowid, name, qualified_name, file_path, signature, "
                            "identifier_tokens, doc_text) SELECT id, name, qualified_name, file_path, "
                            "COALESCE(signature, ''), '', '' FROM nodes"});
    case 14:
      return run_all(conn, {kCreateHubScores, kCreateBridgeScores, kBaseIndexes[10], kBaseIndexes[11]});
    case 15:
      return fts_check_and_rebuild(conn);
    case 16: {
      HV_ASSIGN(bool has_flows, table_exists(conn, "flows"));
      if (!has_flows) return {};
      HV_ASSIGN(bool has_kind, column_exists(conn, "flows", "kind"));
      if (!has_kind)
        HV_TRY(conn.execute("ALTER TABLE flows ADD COLUMN kind TEXT NOT NULL DEFAULT 'reachable_set'"));
      HV_ASSIGN(bool has_truncated, column_exists(conn, "flows", "truncated"));
      if (!has_truncated)
        HV_TRY(conn.execute("ALTER TABLE flows ADD COLUMN truncated INTEGER NOT NULL DEFAULT 0"));
      HV_ASSIGN(bool has_reason, column_exists(conn, "flows", "truncation_reason"));
      if (!has_reason) HV_TRY(conn.execute("ALTER TABLE flows ADD COLUMN truncation_reason TEXT"));
      return {};
    }
    case 17:
      return create_change_record(conn);
    case 18: {
      HV_TRY(renew_change_record(conn));
      // A file that claims a later version than its columns show (written
      // by hand) gets no index of a column it lacks.
      HV_ASSIGN(bool has_signature, column_exists(conn, "nodes", "signature"));
      if (has_signature) HV_TRY(conn.execute(kUnsignedIndex));
      HV_ASSIGN(bool has_extra, column_exists(conn, "nodes", "extra"));
      if (has_extra) HV_TRY(conn.execute(kLimitStoppedIndex));
      return {};
    }
    case 19:
      // The name passes' trigger on updated edges fired on every column,
      // and noted each edge the demotion pass lowered; the next calls pass
      // creates it anew on the columns those passes read.
      return conn.execute("DROP TRIGGER IF EXISTS resolution_edge_changed");
    case 20:
      // The change record's triggers noted with OR IGNORE, which the node
      // writers' upsert overrode: a write that noted one key twice failed.
      HV_TRY(renew_change_record(conn));
      // Storing a file removes its hub and bridge rows, once for every
      // group of rows written: without these the removal read both tables
      // whole each time, so storing every file cost the square of the store.
      return run_all(conn, {"CREATE INDEX IF NOT EXISTS idx_hub_scores_file ON hub_scores(file_path)",
                            "CREATE INDEX IF NOT EXISTS idx_bridge_scores_file ON bridge_scores(file_path)"});
    case 21:
      // The change record's triggers note the tested names of the test
      // edges written and removed, whose flows are scored again.
      return renew_change_record(conn);
    default:
      return {};
  }
}

// The tables and columns a step adds, by step, latest first: a file that
// holds one ran that step. The base schema's tables and columns (created at
// every open), and the steps that only add indexes, renew triggers or
// rebuild derived rows (which lose nothing when run again), leave no mark.
struct StepMark {
  int64_t step;
  const char* table;
  const char* column;  // nullptr: the table itself
};
constexpr StepMark kStepMarks[] = {
    {17, "change_record", nullptr},
    {16, "flows", "kind"},
    {6, "risk_index", nullptr},
    {6, "flow_snapshots", nullptr},
    {6, "community_summaries", nullptr},
    {5, "nodes_fts", nullptr},
    {4, "communities", nullptr},
    {4, "nodes", "community_id"},
    {3, "flows", nullptr},
    {2, "nodes", "signature"},
};

// The latest step whose table or column the file holds; 0 when none.
Result<int64_t> version_shown_by_tables(sql::Connection& conn) {
  for (const StepMark& mark : kStepMarks) {
    HV_ASSIGN(bool has, mark.column ? column_exists(conn, mark.table, mark.column) : table_exists(conn, mark.table));
    if (has) return mark.step;
  }
  return 0;
}

// The steps that make the tables and columns store_tables.h checks, their
// indexes (18, 20) and their derived rows (15, which reads the nodes'
// signature column of step 2). Each makes only what is missing or rebuilds
// what is out of step, so running one again loses nothing.
constexpr int64_t kTableSteps[] = {2, 3, 4, 5, 6, 9, 11, 14, 15, 16, 18, 20};

constexpr const char* kTargetNameIndex =
    "CREATE INDEX IF NOT EXISTS idx_edges_target_name_kind ON edges(target_name, kind)";

// The part of a target after its last "::" (all of it without one).
std::string_view target_name_of(std::string_view target) {
  size_t pos = target.rfind("::");
  return pos == std::string_view::npos ? target : target.substr(pos + 2);
}

// Every open refills the empty target names (an edge written by another
// program may have none). Once the column has its index, each of the two
// tests is a search of it, so an open costs a look-up and the rows found,
// not a scan of the edges; a file that gains the column fills every edge
// first and builds the index once.
Status target_name_upkeep(sql::Connection& conn) {
  HV_ASSIGN(bool has, column_exists(conn, "edges", "target_name"));
  if (!has) HV_TRY(conn.execute("ALTER TABLE edges ADD COLUMN target_name TEXT NOT NULL DEFAULT ''"));
  if (has) HV_TRY(conn.execute(kTargetNameIndex));
  std::vector<std::pair<int64_t, std::string>> rows;
  {
    HV_ASSIGN(sql::Statement stmt,
              conn.prepare("SELECT id, target_qualified, 0 FROM edges WHERE target_name = '' UNION ALL "
                           "SELECT id, target_qualified, 1 FROM edges WHERE target_name IS NULL"));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      HV_ASSIGN(std::string target, stmt.get_text(1));
      HV_ASSIGN(int64_t null_name, stmt.get_int(2));
      // A target ending in "::" has the empty name it holds already.
      if (null_name == 0 && target_name_of(target).empty()) continue;
      rows.emplace_back(id, std::move(target));
    }
  }
  if (!rows.empty()) {
    HV_ASSIGN(sql::Statement update, conn.prepare("UPDATE edges SET target_name = ? WHERE id = ?"));
    for (const auto& [id, target] : rows) {
      HV_TRY(update.bind_text(1, target_name_of(target)));
      HV_TRY(update.bind_int(2, id));
      HV_TRY(update.run());
      update.reset();
    }
  }
  return conn.execute(kTargetNameIndex);
}

}  // namespace

Status run_base_schema(sql::Connection& conn) {
  HV_TRY(run_all(conn, {kCreateNodes, kCreateEdges, kCreateMetadata, kCreateHubScores, kCreateBridgeScores}));
  for (const char* s : kBaseIndexes) HV_TRY(conn.execute(s));
  return {};
}

Result<int64_t> read_schema_version(sql::Connection& conn) {
  HV_ASSIGN(std::optional<std::string> text, get_metadata(conn, "schema_version"));
  if (!text) return 1;
  std::string_view v = *text;
  bool plus = !v.empty() && v.front() == '+';
  if (plus) v.remove_prefix(1);
  int64_t version = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), version);
  // from_chars takes a leading '-' but no '+'; "+-1" must still fail.
  if (v.empty() || ptr != v.data() + v.size() || (plus && v.front() == '-'))
    return sqlite_fail("Query is not read-only");
  // A decimal integer beyond 64 bits is still a version: a later one than
  // any, or one below every step.
  if (ec == std::errc::result_out_of_range)
    return v.front() == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  if (ec != std::errc()) return sqlite_fail("Query is not read-only");
  return version;
}

Status check_schema_version(sql::Connection& conn) {
  HV_ASSIGN(std::optional<std::string> text, get_metadata(conn, "schema_version"));
  HV_ASSIGN(int64_t version, read_schema_version(conn));
  HV_ASSIGN(int64_t shown, version_shown_by_tables(conn));
  // A file without marks has the first version's tables, whatever its row.
  if (shown == 0 || version >= shown) return {};
  const std::string row = text ? "reads " + *text : "is missing";
  return sqlite_fail("the store's schema_version row " + row + ", but its tables are those of version " +
                     std::to_string(shown) + " or later: another program changed the row. Migrating the store "
                     "from it would delete rows its files' parse wrote, so the store is left as it was: restore "
                     "the row (this version writes " + std::to_string(kSchemaVersion) +
                     ") or build the store afresh");
}

Status migrate_schema(sql::Connection& conn) {
  HV_ASSIGN(int64_t version, read_schema_version(conn));
  // Counted up from the row, never past the latest step: a later version,
  // up to the largest 64-bit row, runs none (version + 1 would overflow).
  for (int64_t step = std::max<int64_t>(version, 1); step < kSchemaVersion;) {
    ++step;
    HV_TRY(run_step(conn, step));
    HV_TRY(set_metadata(conn, "schema_version", std::to_string(step)));
  }
  return target_name_upkeep(conn);
}

Result<bool> later_schema_version(sql::Connection& conn) {
  HV_ASSIGN(bool has_metadata, table_exists(conn, "metadata"));
  if (!has_metadata) return false;
  HV_ASSIGN(int64_t version, read_schema_version(conn));
  return version > kSchemaVersion;
}

Status remake_step_tables(sql::Connection& conn) {
  for (int64_t step : kTableSteps) HV_TRY(run_step(conn, step));
  return {};
}

Result<bool> table_exists(sql::Connection& conn, std::string_view table) {
  HV_ASSIGN(sql::Statement stmt,
            conn.cached("SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?"));
  HV_TRY(stmt.bind_text(1, table));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return false;
  HV_ASSIGN(int64_t n, stmt.get_int(0));
  return n > 0;
}

Result<bool> column_exists(sql::Connection& conn, std::string_view table, std::string_view column) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare("PRAGMA table_info(" + std::string(table) + ")"));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return false;
    if (stmt.raw_text(1) == column) return true;
  }
}

Status drop_secondary_indexes(sql::Connection& conn) {
  for (const char* name : kSecondaryIndexNames)
    HV_TRY(conn.execute(std::string("DROP INDEX IF EXISTS ") + name));
  return {};
}

Status create_secondary_indexes(sql::Connection& conn) {
  // Each build sorts the keys of a whole table: on files the sort's memory
  // stays within the page cache's size (file_sorting.h).
  HV_ASSIGN(FileSorting sorting, FileSorting::begin(conn));
  for (const char* s : kSecondaryIndexes) HV_TRY(conn.execute(s));
  return {};
}

}  // namespace holvek
