// foreign_triggers.cpp: another program's triggers on the store's tables,
// dropped at an open (see foreign_triggers.h).
#include "graph/foreign_triggers.h"

#include <algorithm>
#include <string>
#include <vector>

#include "graph/change_record.h"
#include "graph/schema.h"

namespace holvek {

namespace {

// The triggers on the tables the store writes (the full-text table's own
// tables too), each with the statement that drops it; sqlite_master keeps
// a trigger's table name as the trigger spelled it.
constexpr const char* kTableTriggers =
    "SELECT name, printf('DROP TRIGGER IF EXISTS \"%w\"', name) FROM sqlite_master WHERE type = 'trigger' "
    "AND tbl_name COLLATE NOCASE IN ('nodes', 'edges', 'metadata', 'hub_scores', 'bridge_scores', 'flows', "
    "'flow_memberships', 'communities', 'community_summaries', 'flow_snapshots', 'risk_index', "
    "'change_record', 'resolution_notes', 'nodes_fts_data', 'nodes_fts_idx', 'nodes_fts_content', "
    "'nodes_fts_docsize', 'nodes_fts_config')";

// The statements that drop the triggers none of `own` names.
Result<std::vector<std::string>> foreign_drops(sql::Connection& conn, std::span<const std::string_view> own) {
  std::vector<std::string> drops;
  HV_ASSIGN(sql::Statement stmt, conn.cached(kTableTriggers));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return drops;
    if (std::find(own.begin(), own.end(), stmt.raw_text(0)) == own.end())
      drops.emplace_back(stmt.raw_text(1));
  }
}

}  // namespace

Result<bool> drop_foreign_triggers(sql::Connection& conn, std::span<const std::string_view> own) {
  HV_ASSIGN(std::vector<std::string> first, foreign_drops(conn, own));
  if (first.empty()) return false;
  HV_ASSIGN(sql::Transaction tx, sql::Transaction::begin_or_join(conn));
  HV_ASSIGN(std::vector<std::string> drops, foreign_drops(conn, own));
  for (const std::string& drop : drops) HV_TRY(conn.execute(drop));
  if (!drops.empty()) {
    HV_ASSIGN(bool has_notes, table_exists(conn, "resolution_notes"));
    if (has_notes) HV_TRY(conn.execute("DELETE FROM resolution_notes"));
    HV_TRY(forget_changes(conn));
  }
  HV_TRY(tx.commit());
  return !drops.empty();
}

}  // namespace holvek
