// change_record.cpp: the record of changes the summary tables have yet to
// take in, and its triggers (see change_record.h).
#include "graph/change_record.h"

#include <algorithm>

#include "graph/kept_triggers.h"
#include "graph/post_processing_due.h"
#include "graph/queries_filters.h"
#include "graph/rows.h"
#include "graph/schema.h"

namespace holvek {

namespace {

// One row per note; the key is a qualified name (text) or an id (integer).
// The marker rows ('summaries', '') and ('flows', '') say which of the two
// records is kept.
constexpr const char* kCreateRecord =
    "CREATE TABLE IF NOT EXISTS change_record (\n"
    "    kind TEXT NOT NULL,\n"
    "    key NOT NULL,\n"
    "    PRIMARY KEY (kind, key)\n"
    ") WITHOUT ROWID";

#define HV_SUMMARIES "EXISTS (SELECT 1 FROM change_record WHERE kind = 'summaries')"
#define HV_FLOWS "EXISTS (SELECT 1 FROM change_record WHERE kind = 'flows')"
#define HV_SCORES "EXISTS (SELECT 1 FROM change_record WHERE kind = 'scores')"
#define HV_ANY "(" HV_SUMMARIES " OR " HV_FLOWS " OR " HV_SCORES ")"
#define HV_NAMES "(" HV_SUMMARIES " OR " HV_SCORES ")"
#define HV_EITHER "(" HV_SUMMARIES " OR " HV_FLOWS ")"
// A note already there is kept. The statement says so with its own
// ON CONFLICT clause, not with OR IGNORE: an outer upsert (the node
// writers' ON CONFLICT ... DO UPDATE) sets the conflict handling of the
// triggers it fires, so an OR IGNORE note would abort the write as soon as
// one write notes the same key twice (two nodes of one qualified name).
#define HV_NOTE "INSERT INTO change_record (kind, key) "
#define HV_DONE " ON CONFLICT DO NOTHING; "
#define HV_CALL(e) e ".kind IN ('CALLS', 'CROSS_ARTIFACT')"
// The tested name of a test edge, for the flows: its flows' criticality
// counts whether each member is tested.
#define HV_TESTED(e) "SELECT 'tested', " e ".source_qualified WHERE " e ".kind = 'TESTED_BY' AND " HV_FLOWS
// The names at both ends of an edge, for the summaries and for the scores.
#define HV_ENDS(e)                                                                                       \
  "SELECT 'name', " e ".source_qualified WHERE " HV_SUMMARIES " UNION ALL "                              \
  "SELECT 'name', " e ".target_qualified WHERE " HV_SUMMARIES " UNION ALL "                              \
  "SELECT 'hub', " e ".source_qualified WHERE " HV_SCORES " UNION ALL "                                  \
  "SELECT 'hub', " e ".target_qualified WHERE " HV_SCORES

// The flows that show a node by its id: as entry point or as member.
#define HV_FLOWS_OF(id)                                                                      \
  HV_NOTE "SELECT 'flow', id FROM flows WHERE entry_point_id = " id " AND " HV_SUMMARIES HV_DONE \
  HV_NOTE "SELECT 'flow', flow_id FROM flow_memberships WHERE node_id = " id " AND " HV_SUMMARIES HV_DONE

constexpr const char* kTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS record_edge_inserted AFTER INSERT ON edges WHEN " HV_ANY " BEGIN "
    HV_NOTE HV_ENDS("new") HV_DONE
    HV_NOTE "SELECT 'callee', new.target_qualified WHERE " HV_CALL("new") " AND " HV_FLOWS " UNION ALL "
    HV_TESTED("new") HV_DONE "END",
    "CREATE TRIGGER IF NOT EXISTS record_edge_deleted AFTER DELETE ON edges WHEN " HV_ANY " BEGIN "
    HV_NOTE HV_ENDS("old") HV_DONE
    HV_NOTE "SELECT 'callee', old.target_qualified WHERE " HV_CALL("old") " AND " HV_FLOWS " UNION ALL "
    HV_TESTED("old") HV_DONE "END",
    "CREATE TRIGGER IF NOT EXISTS record_edge_moved AFTER UPDATE OF kind, source_qualified, target_qualified "
    "ON edges WHEN (old.kind IS NOT new.kind OR old.source_qualified IS NOT new.source_qualified "
    "OR old.target_qualified IS NOT new.target_qualified) AND " HV_ANY " BEGIN "
    HV_NOTE HV_ENDS("old") " UNION ALL " HV_ENDS("new") HV_DONE
    HV_NOTE "SELECT 'callee', old.target_qualified WHERE " HV_CALL("old") " AND " HV_FLOWS " UNION ALL "
    "SELECT 'callee', new.target_qualified WHERE " HV_CALL("new") " AND " HV_FLOWS " UNION ALL "
    HV_TESTED("old") " UNION ALL " HV_TESTED("new") HV_DONE "END",
    // A cross-artifact edge counts as a call by its tier (column or extra).
    "CREATE TRIGGER IF NOT EXISTS record_edge_tier_changed AFTER UPDATE OF confidence_tier, extra ON edges "
    "WHEN new.kind = 'CROSS_ARTIFACT' AND (old.confidence_tier IS NOT new.confidence_tier "
    "OR old.extra IS NOT new.extra) AND " HV_FLOWS " BEGIN "
    HV_NOTE "VALUES ('callee', new.target_qualified)" HV_DONE "END",
    "CREATE TRIGGER IF NOT EXISTS record_node_inserted AFTER INSERT ON nodes WHEN " HV_NAMES " BEGIN "
    HV_NOTE "SELECT 'name', new.qualified_name WHERE " HV_SUMMARIES " UNION ALL "
    "SELECT 'community', new.community_id WHERE new.community_id IS NOT NULL AND " HV_SUMMARIES " UNION ALL "
    "SELECT 'hub', new.qualified_name WHERE " HV_SCORES HV_DONE "END",
    "CREATE TRIGGER IF NOT EXISTS record_node_deleted AFTER DELETE ON nodes WHEN " HV_ANY " BEGIN "
    HV_NOTE "SELECT 'name', old.qualified_name WHERE " HV_SUMMARIES " UNION ALL "
    "SELECT 'node', old.id WHERE " HV_SUMMARIES " UNION ALL "
    "SELECT 'community', old.community_id WHERE old.community_id IS NOT NULL AND " HV_SUMMARIES " UNION ALL "
    "SELECT 'hub', old.qualified_name WHERE " HV_SCORES HV_DONE
    HV_FLOWS_OF("old.id")
    HV_NOTE "SELECT 'lost', id FROM flows WHERE entry_point_id = old.id AND " HV_FLOWS HV_DONE
    HV_NOTE "SELECT 'lost', flow_id FROM flow_memberships WHERE node_id = old.id AND " HV_FLOWS HV_DONE "END",
    // A node moved to another community: only the two summaries and the
    // node's hub row follow.
    "CREATE TRIGGER IF NOT EXISTS record_node_regrouped AFTER UPDATE OF community_id ON nodes "
    "WHEN old.community_id IS NOT new.community_id AND " HV_NAMES " BEGIN "
    HV_NOTE "SELECT 'community', old.community_id WHERE old.community_id IS NOT NULL AND " HV_SUMMARIES
    " UNION ALL SELECT 'community', new.community_id WHERE new.community_id IS NOT NULL AND " HV_SUMMARIES
    " UNION ALL SELECT 'hub', new.qualified_name WHERE " HV_SCORES HV_DONE "END",
    "CREATE TRIGGER IF NOT EXISTS record_node_changed AFTER UPDATE OF qualified_name, name, kind, file_path "
    "ON nodes WHEN (old.qualified_name IS NOT new.qualified_name OR old.name IS NOT new.name "
    "OR old.kind IS NOT new.kind OR old.file_path IS NOT new.file_path) AND " HV_NAMES " BEGIN "
    HV_NOTE "SELECT 'name', old.qualified_name WHERE " HV_SUMMARIES " UNION ALL "
    "SELECT 'name', new.qualified_name WHERE " HV_SUMMARIES " UNION ALL "
    "SELECT 'hub', old.qualified_name WHERE " HV_SCORES " UNION ALL "
    "SELECT 'hub', new.qualified_name WHERE " HV_SCORES HV_DONE
    HV_NOTE "SELECT 'community', new.community_id WHERE new.community_id IS NOT NULL AND " HV_SUMMARIES HV_DONE
    HV_NOTE "SELECT 'flow', id FROM flows WHERE entry_point_id = old.id "
    "AND old.qualified_name IS NOT new.qualified_name AND " HV_SUMMARIES HV_DONE
    HV_NOTE "SELECT 'flow', flow_id FROM flow_memberships WHERE node_id = old.id "
    "AND old.qualified_name IS NOT new.qualified_name AND " HV_SUMMARIES HV_DONE "END",
    "CREATE TRIGGER IF NOT EXISTS record_community_inserted AFTER INSERT ON communities WHEN " HV_SUMMARIES
    " BEGIN " HV_NOTE "VALUES ('community', new.id)" HV_DONE "END",
    "CREATE TRIGGER IF NOT EXISTS record_community_deleted AFTER DELETE ON communities WHEN " HV_SUMMARIES
    " BEGIN " HV_NOTE "VALUES ('community', old.id)" HV_DONE "END",
    "CREATE TRIGGER IF NOT EXISTS record_community_changed AFTER UPDATE ON communities WHEN " HV_SUMMARIES
    " BEGIN " HV_NOTE "VALUES ('community', old.id), ('community', new.id)" HV_DONE "END",
    "CREATE TRIGGER IF NOT EXISTS record_flow_inserted AFTER INSERT ON flows WHEN " HV_SUMMARIES " BEGIN "
    HV_NOTE "VALUES ('flow', new.id)" HV_DONE "END",
    "CREATE TRIGGER IF NOT EXISTS record_flow_deleted AFTER DELETE ON flows WHEN " HV_SUMMARIES " BEGIN "
    HV_NOTE "VALUES ('flow', old.id)" HV_DONE "END",
    "CREATE TRIGGER IF NOT EXISTS record_flow_changed AFTER UPDATE ON flows WHEN " HV_SUMMARIES " BEGIN "
    HV_NOTE "VALUES ('flow', old.id), ('flow', new.id)" HV_DONE "END",
    // A member row of a flow that is gone already (the writers delete a
    // flow before its members) notes nothing: the flow's own deletion was
    // noted, and a flow that no longer exists is no lost flow. So a flow
    // rewritten whole is noted once, not once per member.
    "CREATE TRIGGER IF NOT EXISTS record_member_deleted AFTER DELETE ON flow_memberships WHEN "
    "EXISTS (SELECT 1 FROM flows WHERE id = old.flow_id) AND " HV_EITHER
    " BEGIN " HV_NOTE "SELECT 'flow', old.flow_id WHERE " HV_SUMMARIES " UNION ALL "
    "SELECT 'lost', old.flow_id WHERE " HV_FLOWS HV_DONE "END",
};

#undef HV_FLOWS_OF
#undef HV_ENDS
#undef HV_CALL
#undef HV_TESTED
#undef HV_NOTE
#undef HV_DONE
#undef HV_EITHER
#undef HV_NAMES
#undef HV_ANY
#undef HV_SCORES
#undef HV_FLOWS
#undef HV_SUMMARIES

constexpr const char* kTracked = "SELECT 1 FROM change_record WHERE kind = ?";
constexpr const char* kClearSummaries =
    "DELETE FROM change_record WHERE kind IN ('summaries', 'name', 'node', 'community', 'flow')";
constexpr const char* kMarkSummaries = "INSERT INTO change_record (kind, key) VALUES ('summaries', '')";
constexpr const char* kClearFlows = "DELETE FROM change_record WHERE kind IN ('flows', 'lost', 'callee', 'tested')";
constexpr const char* kMarkFlows = "INSERT INTO change_record (kind, key) VALUES ('flows', '')";
constexpr const char* kClearScores = "DELETE FROM change_record WHERE kind IN ('scores', 'hub')";
constexpr const char* kMarkScores = "INSERT INTO change_record (kind, key) VALUES ('scores', '')";
constexpr const char* kOwnTriggers = "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'record\\_%' ESCAPE '\\'";
constexpr const char* kNoteLost = "INSERT OR IGNORE INTO change_record (kind, key) VALUES ('lost', ?)";
// A note is read by its kind's type: an id of 'node', 'community', 'flow'
// and 'lost', a name of 'name', 'callee', 'tested' and 'hub'. A note of
// another type (written by another program) is never read:
// drop_unreadable_notes drops it, with the part it belongs to.
constexpr const char* kIdKeys = "SELECT key FROM change_record WHERE kind = ? AND typeof(key) = 'integer' ORDER BY key";
constexpr const char* kNameKeys = "SELECT key FROM change_record WHERE kind = ? AND typeof(key) = 'text' ORDER BY key";
constexpr const char* kUnreadableNotes =
    "SELECT kind, quote(key) FROM change_record WHERE "
    "(kind IN ('node', 'community', 'flow', 'lost') AND typeof(key) <> 'integer') OR "
    "(kind IN ('name', 'callee', 'tested', 'hub') AND typeof(key) <> 'text') ORDER BY kind, key";

// The record's three parts: the kinds of each, the statement that empties
// it, and what a run does without it.
struct RecordPart {
  std::string_view kinds[4];
  const char* clear;
  const char* without;
};
constexpr RecordPart kParts[] = {
    {{"name", "node", "community", "flow"}, kClearSummaries, "the next compute_summaries writes every row"},
    {{"lost", "callee", "tested"}, kClearFlows, "the flows are re-traced over the whole store"},
    {{"hub"}, kClearScores, "every hub row is checked"},
};

Result<bool> tracked(sql::Connection& conn, const char* marker) {
  HV_ASSIGN(bool has, table_exists(conn, "change_record"));
  if (!has) return false;
  HV_ASSIGN(sql::Statement stmt, conn.cached(kTracked));
  HV_TRY(stmt.bind_text(1, marker));
  return stmt.step();
}

Result<std::vector<std::string>> noted_names(sql::Connection& conn, const char* kind) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kNameKeys));
  HV_TRY(stmt.bind_text(1, kind));
  return collect_text_rows(stmt);
}

// Whether the file holds every table the triggers watch. One that lacks
// one (written by hand with a later version number) gets no record: its
// summaries are always computed whole.
Result<bool> watched_tables_exist(sql::Connection& conn) {
  for (const char* table : {"nodes", "edges", "communities", "flows", "flow_memberships"}) {
    HV_ASSIGN(bool has, table_exists(conn, table));
    if (!has) return false;
  }
  return true;
}

constexpr KeptTriggers kRecord{"change_record", kCreateRecord, kTriggers};

// A write the record missed may have touched any file's derived rows
// (resolved calls, flows, communities, scores): every stored file is due
// for post-processing, so that the next run looks at the whole store.
Status mark_every_file_due(sql::Connection& conn) {
  HV_ASSIGN(std::vector<std::string> files, all_file_paths(conn));
  return mark_post_processing_due(conn, files);
}

}  // namespace

Status create_change_record(sql::Connection& conn) {
  HV_ASSIGN(bool watched, watched_tables_exist(conn));
  if (!watched) return {};
  HV_TRY(conn.execute(kCreateRecord));
  for (const char* trigger : kTriggers) HV_TRY(conn.execute(trigger));
  return {};
}

Status renew_change_record(sql::Connection& conn) {
  HV_ASSIGN(bool has, table_exists(conn, "change_record"));
  if (has) {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kOwnTriggers));
    HV_ASSIGN(std::vector<std::string> names, collect_text_rows(stmt));
    for (const std::string& name : names) HV_TRY(conn.execute("DROP TRIGGER IF EXISTS \"" + name + "\""));
  }
  return create_change_record(conn);
}

Result<bool> ensure_change_record(sql::Connection& conn) {
  HV_ASSIGN(bool watched, watched_tables_exist(conn));
  if (!watched) return false;
  // Every store of this schema has the record: one without it lost it.
  return mend_kept_triggers(conn, kRecord, true, mark_every_file_due);
}

Status forget_changes(sql::Connection& conn) {
  HV_ASSIGN(bool has, table_exists(conn, "change_record"));
  if (has) HV_TRY(conn.execute("DELETE FROM change_record"));
  return mark_every_file_due(conn);
}

std::vector<std::string_view> change_record_trigger_names() { return kept_trigger_names(kRecord); }

Result<bool> summary_changes_tracked(sql::Connection& conn) { return tracked(conn, "summaries"); }

Status start_summary_tracking(sql::Connection& conn) {
  HV_TRY(conn.execute(kClearSummaries));
  return conn.execute(kMarkSummaries);
}

Status stop_summary_tracking(sql::Connection& conn) {
  HV_ASSIGN(bool has, table_exists(conn, "change_record"));
  return has ? conn.execute(kClearSummaries) : Status{};
}

Result<std::vector<std::string>> changed_summary_names(sql::Connection& conn) { return noted_names(conn, "name"); }

Result<std::vector<int64_t>> changed_summary_ids(sql::Connection& conn, const char* kind) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kIdKeys));
  HV_TRY(stmt.bind_text(1, kind));
  std::vector<int64_t> ids;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return ids;
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    ids.push_back(id);
  }
}

Result<std::optional<FlowChanges>> noted_flow_changes(sql::Connection& conn) {
  HV_ASSIGN(bool kept, tracked(conn, "flows"));
  if (!kept) return std::optional<FlowChanges>();
  FlowChanges out;
  HV_ASSIGN(out.lost, changed_summary_ids(conn, "lost"));
  HV_ASSIGN(out.callees, noted_names(conn, "callee"));
  HV_ASSIGN(out.tested, noted_names(conn, "tested"));
  return std::optional<FlowChanges>(std::move(out));
}

Status stop_flow_tracking(sql::Connection& conn) {
  HV_ASSIGN(bool has, table_exists(conn, "change_record"));
  return has ? conn.execute(kClearFlows) : Status{};
}

Status start_flow_tracking(sql::Connection& conn, std::span<const int64_t> still_lost) {
  HV_ASSIGN(bool has, table_exists(conn, "change_record"));
  if (!has) return {};
  HV_TRY(conn.execute(kClearFlows));
  HV_TRY(conn.execute(kMarkFlows));
  for (int64_t id : still_lost) {
    HV_ASSIGN(sql::Statement stmt, conn.cached(kNoteLost));
    HV_TRY(stmt.bind_int(1, id));
    HV_TRY(stmt.run());
  }
  return {};
}

}  // namespace holvek

namespace holvek {

Result<std::optional<std::vector<std::string>>> noted_score_names(sql::Connection& conn) {
  HV_ASSIGN(bool kept, tracked(conn, "scores"));
  if (!kept) return std::optional<std::vector<std::string>>();
  HV_ASSIGN(std::vector<std::string> names, noted_names(conn, "hub"));
  return std::optional<std::vector<std::string>>(std::move(names));
}

Status start_score_tracking(sql::Connection& conn) {
  HV_ASSIGN(bool has, table_exists(conn, "change_record"));
  if (!has) return {};
  HV_TRY(conn.execute(kClearScores));
  return conn.execute(kMarkScores);
}

Result<std::vector<std::string>> drop_unreadable_notes(sql::Connection& conn) {
  std::vector<std::string> dropped;
  HV_ASSIGN(bool has, table_exists(conn, "change_record"));
  if (!has) return dropped;
  // Read first: a store without such notes (nearly every one) is not
  // written to.
  std::vector<std::pair<std::string, std::string>> notes;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kUnreadableNotes));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(std::string kind, stmt.get_text(0));
      // A text note that is not UTF-8 quotes as such.
      Result<std::string> key = stmt.get_text(1);
      notes.emplace_back(std::move(kind), key ? std::move(*key) : std::string("a text not UTF-8"));
    }
  }
  if (notes.empty()) return dropped;
  HV_TRY(sql::with_transaction(conn, [&](sql::Connection& c) -> Status {
    for (const RecordPart& part : kParts) {
      std::string listed;
      size_t count = 0;
      for (const auto& [kind, key] : notes) {
        if (std::find(std::begin(part.kinds), std::end(part.kinds), kind) == std::end(part.kinds)) continue;
        if (count++ < 3) listed += (listed.empty() ? "" : ", ") + ("('" + kind + "', " + key + ")");
      }
      if (count == 0) continue;
      HV_TRY(c.execute(part.clear));
      dropped.push_back("The store's change record held " + std::to_string(count) + " note" +
                        (count == 1 ? "" : "s") + " of a type it cannot read (" + listed +
                        (count > 3 ? ", ..." : "") + "): dropped with the notes of its part, so " + part.without);
    }
    return {};
  }));
  return dropped;
}

}  // namespace holvek
