// summaries.cpp: community summaries, flow snapshots and the risk index.
#include "postproc/summaries.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <unordered_set>

#include "core/json_reader.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "graph/in_list.h"
#include "graph/schema.h"
#include "graph/change_record.h"

namespace holvek {

namespace {

// Community summaries.
constexpr const char* kClearCommunitySummaries = "DELETE FROM community_summaries";
// Degrees and caller counts take each key of an edge (kind, ends, file,
// line) once (graph/counted_edges.h): one row per key, in the order of the
// composite index, which the grouping reads as it goes, with no sort; the
// rows' ends are counted as they come.
constexpr const char* kEdgeEnds =
    "SELECT source_qualified, target_qualified FROM edges "
    "GROUP BY kind, source_qualified, target_qualified, file_path, line";
// File nodes are no members and so can't become key symbols, while the query for paths below does
// take them in.
constexpr const char* kCommunityMembers =
    "SELECT community_id, name, qualified_name FROM nodes WHERE community_id IS NOT NULL AND kind != 'File'";
constexpr const char* kCommunityPaths =
    "SELECT community_id, file_path FROM nodes WHERE community_id IS NOT NULL";
constexpr const char* kCommunities = "SELECT id, name, size, dominant_language FROM communities";
constexpr const char* kInsertCommunitySummary =
    "INSERT OR REPLACE INTO community_summaries (community_id, name, purpose, key_symbols, size, "
    "dominant_language) VALUES (?, ?, ?, ?, ?, ?)";

// Flow snapshots.
constexpr const char* kClearFlowSnapshots = "DELETE FROM flow_snapshots";
constexpr const char* kFlows =
    "SELECT id, name, entry_point_id, criticality, node_count, file_count, path_json FROM flows";
// Left open after the bracket: prepare_in_list completes it with the ids of one chunk.
constexpr const char* kNodeNamesHead = "SELECT id, qualified_name FROM nodes WHERE id IN (";
constexpr const char* kInsertFlowSnapshot =
    "INSERT OR REPLACE INTO flow_snapshots (flow_id, name, entry_point, critical_path, criticality, node_count, "
    "file_count) VALUES (?, ?, ?, ?, ?, ?, ?)";

// Risk index.
constexpr const char* kClearRiskIndex = "DELETE FROM risk_index";
constexpr const char* kCallers =
    "SELECT target_qualified FROM edges WHERE kind = 'CALLS' "
    "GROUP BY source_qualified, target_qualified, file_path, line";
// Repeated rows are not merged here, since only whether the count is above zero is used.
constexpr const char* kTests =
    "SELECT source_qualified, COUNT(*) FROM edges WHERE kind = 'TESTED_BY' GROUP BY source_qualified";
constexpr const char* kRiskCandidates =
    "SELECT id, qualified_name, name FROM nodes WHERE kind IN ('Function', 'Class', 'Test')";
constexpr const char* kInsertRisk =
    "INSERT OR REPLACE INTO risk_index (node_id, qualified_name, risk_score, caller_count, test_coverage, "
    "security_relevant, last_computed) VALUES (?, ?, ?, ?, ?, ?, datetime('now'))";

// The rows the record of changes (change_record.h) names.
constexpr const char* kCommunityOfName =
    "SELECT community_id FROM nodes WHERE qualified_name = ? AND community_id IS NOT NULL";
constexpr const char* kCommunityById = "SELECT id, name, size, dominant_language FROM communities WHERE id = ?";
// Takes File nodes too, because their paths belong to the purpose; the kind column lets the reader
// keep them out of the members.
constexpr const char* kCommunityNodes =
    "SELECT kind, name, qualified_name, file_path FROM nodes WHERE community_id = ? ORDER BY id";
// This and kInDegree must agree with kEdgeEnds, or an updated summary would differ from a
// recomputed one. With one end fixed by the condition, the other four key columns tell the edges
// apart. An edge from a node to itself is found by both queries and adds two, as it does when both
// ends of its row are counted.
constexpr const char* kOutDegree =
    "SELECT COUNT(*) FROM (SELECT DISTINCT kind, target_qualified, file_path, line FROM edges "
    "WHERE source_qualified = ?)";
constexpr const char* kInDegree =
    "SELECT COUNT(*) FROM (SELECT DISTINCT kind, source_qualified, file_path, line FROM edges "
    "WHERE target_qualified = ?)";
constexpr const char* kDeleteCommunitySummary = "DELETE FROM community_summaries WHERE community_id = ?";
constexpr const char* kFlowById =
    "SELECT id, name, entry_point_id, criticality, node_count, file_count, path_json FROM flows WHERE id = ?";
constexpr const char* kDeleteFlowSnapshot = "DELETE FROM flow_snapshots WHERE flow_id = ?";
// Has no condition on the kind, unlike kRiskCandidateByName, so that the row of a node whose kind
// no longer qualifies can still be found and dropped.
constexpr const char* kNodeIdByName = "SELECT id FROM nodes WHERE qualified_name = ?";
constexpr const char* kRiskCandidateByName =
    "SELECT id, qualified_name, name FROM nodes WHERE qualified_name = ? AND kind IN ('Function', 'Class', 'Test')";
// Gives the same number as counting the rows of kCallers for one target. The unary plus keeps
// SQLite from using an index on kind, so that the target picks the rows.
constexpr const char* kCallerCount =
    "SELECT COUNT(*) FROM (SELECT DISTINCT source_qualified, file_path, line FROM edges "
    "WHERE target_qualified = ? AND +kind = 'CALLS')";
constexpr const char* kTestCount = "SELECT COUNT(*) FROM edges WHERE source_qualified = ? AND kind = 'TESTED_BY'";
constexpr const char* kDeleteRisk = "DELETE FROM risk_index WHERE node_id = ?";

// Looked for anywhere inside the lowercased name, so entries must be in lower case: "crypt" is
// found in "decryptFile".
constexpr std::array<std::string_view, 11> kRiskSecurityWords = {
    "auth", "login", "password", "token", "session", "crypt", "secret", "credential", "permission", "sql", "execute"};

constexpr size_t kKeySymbols = 5;
constexpr size_t kPurposePaths = 20;

using CountMap = std::unordered_map<std::string, int64_t>;

// Adds the (text, count) rows of `sql` into `counts`.
Status add_counts(sql::Connection& conn, const char* sql, CountMap& counts) {
  // Adds to what the map already holds, so a text that comes in several rows gets their sum.
  HV_ASSIGN(sql::Statement stmt, conn.prepare(sql));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    HV_ASSIGN(std::string name, stmt.get_text(0));
    HV_ASSIGN(int64_t n, stmt.get_int(1));
    counts[std::move(name)] += n;
  }
  return {};
}

// Adds one to the count of each text of each row of `sql`.
Status add_row_counts(sql::Connection& conn, const char* sql, CountMap& counts) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare(sql));
  const int columns = stmt.column_count();
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    // Each column counts on its own. For kEdgeEnds a row raises both ends, and the same name by
    // two if the ends are equal; for kCallers, with its one column, it raises the target only.
    for (int i = 0; i < columns; ++i) ++counts[std::string(stmt.raw_text(i))];
  }
}

// A name without edges is not in the map and counts as 0; the lookup adds no entry.
int64_t count_of(const CountMap& counts, const std::string& name) {
  auto it = counts.find(name);
  return it == counts.end() ? 0 : it->second;
}

// The total is the in-degree plus the out-degree and ranks the member. The qualified name breaks
// ties and finds the edges, while only the short name reaches the summary.
struct Member {
  std::string name;
  int64_t total = 0;
  std::string qualified_name;
};

struct Community {
  int64_t id = 0;
  std::string name;
  int64_t size = 0;
  std::optional<std::string> language;
};

// A row of kCommunities or kCommunityById.
Result<Community> read_community(const sql::Statement& stmt) {
  Community c;
  HV_ASSIGN(c.id, stmt.get_int(0));
  HV_ASSIGN(c.name, stmt.get_text(1));
  HV_ASSIGN(c.size, stmt.get_int(2));
  HV_ASSIGN(c.language, stmt.get_opt_text(3));
  return c;
}

// Writes the summary of `c` from its members (non-File nodes, each with
// its edge count) and the distinct paths of its nodes. The key symbols are
// the members of most edges, equal counts in the order of their qualified
// names, and the purpose is read from the first paths in byte order: the
// summary depends on the graph alone, not on the order its rows were
// written.
Status write_community_summary(sql::Statement& insert, const Community& c, std::vector<Member> members,
                               std::vector<std::string> paths) {
  // Totals 5, 9 and 5 for b, c and a give the order c, a, b.
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    if (a.total != b.total) return a.total > b.total;
    return a.qualified_name < b.qualified_name;
  });
  std::vector<std::string> keys;
  // With fewer than five members all of them are listed, and with none the list is empty.
  for (size_t i = 0; i < members.size() && i < kKeySymbols; ++i) keys.push_back(members[i].name);
  // Must come before the cut to the first paths: otherwise the order in which the rows were read
  // would decide which 20 are looked at when there are more.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> first(paths.begin(),
                                 paths.begin() + static_cast<ptrdiff_t>(std::min(paths.size(), kPurposePaths)));
  insert.reset();
  HV_TRY(insert.bind_int(1, c.id));
  HV_TRY(insert.bind_text(2, c.name));
  HV_TRY(insert.bind_text(3, purpose_directory_name(first)));
  HV_TRY(insert.bind_text(4, json_array_of(keys)));
  HV_TRY(insert.bind_int(5, c.size));
  // A community without a language is stored with an empty text, not with NULL.
  HV_TRY(insert.bind_text(6, c.language.value_or("")));
  return insert.run();
}

// Rebuilds the whole table: edge counts first, since each member takes its total from them, then
// members and paths grouped by community, then one row per stored community. Nodes whose community
// id is not in the communities table are grouped but never written.
Status community_step(sql::Connection& conn) {
  HV_TRY(conn.execute(kClearCommunitySummaries));
  CountMap totals;
  HV_TRY(add_row_counts(conn, kEdgeEnds, totals));
  std::unordered_map<int64_t, std::vector<Member>> members;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kCommunityMembers));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      HV_ASSIGN(std::string name, stmt.get_text(1));
      HV_ASSIGN(std::string qualified, stmt.get_text(2));
      // Looked up before the next line moves the qualified name away.
      int64_t total = count_of(totals, qualified);
      members[id].push_back({std::move(name), total, std::move(qualified)});
    }
  }
  std::unordered_map<int64_t, std::vector<std::string>> paths;
  {
    std::unordered_map<int64_t, std::unordered_set<std::string>> seen;
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kCommunityPaths));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      HV_ASSIGN(std::string path, stmt.get_text(1));
      // The set keeps a copy and the list takes the original, so the move must come after the
      // insert. Sets are kept per community: a path shared by two communities counts in both.
      if (seen[id].insert(path).second) paths[id].push_back(std::move(path));
    }
  }
  std::vector<Community> communities;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kCommunities));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(Community c, read_community(stmt));
      communities.push_back(std::move(c));
    }
  }
  HV_ASSIGN(sql::Statement insert, conn.prepare(kInsertCommunitySummary));
  // Stand in for a community that has no members or no paths. It still gets a row, with no key
  // symbols and an empty purpose.
  static const std::vector<Member> kNoMembers;
  static const std::vector<std::string> kNoPaths;
  for (const Community& c : communities) {
    auto m = members.find(c.id);
    auto p = paths.find(c.id);
    HV_TRY(write_community_summary(insert, c, m == members.end() ? kNoMembers : m->second,
                                   p == paths.end() ? kNoPaths : p->second));
  }
  return {};
}

// A JSON array of integers with nothing but white space after it; the
// empty text is the empty path.
Result<std::vector<int64_t>> parse_flow_path(std::string_view text) {
  // "[3, 7]" gives 3 and 7, and "[]" and the empty text both give an empty path. An element that
  // can't be read as a 64-bit integer fails the whole parse instead of being skipped.
  std::vector<int64_t> path;
  if (text.empty()) return path;
  JsonReader reader(text);
  // Gives each reader error the Json kind, by which compute_summaries tells a bad path from other
  // failures.
  auto wrap = [](const JsonError& e) { return fail(GraphError::json(e.text())); };
  if (auto r = reader.begin_array("a sequence"); !r) return wrap(r.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return wrap(more.error());
    if (!*more) break;
    auto id = reader.read_i64();
    if (!id) return wrap(id.error());
    path.push_back(*id);
  }
  if (auto r = reader.finish(); !r) return wrap(r.error());
  return path;
}

struct FlowRow {
  int64_t id = 0;
  std::string name;
  int64_t entry_point_id = 0;
  double criticality = 0;
  int64_t node_count = 0;
  int64_t file_count = 0;
  std::vector<int64_t> path;
};

// Appends the rows of `stmt` (the columns of kFlows) to `flows`.
Status read_flows(sql::Statement& stmt, std::vector<FlowRow>& flows) {
  // A path that can't be parsed ends the reading with an error. Both callers read all their flows
  // before they write a snapshot, so no new snapshot is written in that case.
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    FlowRow f;
    HV_ASSIGN(f.id, stmt.get_int(0));
    HV_ASSIGN(f.name, stmt.get_text(1));
    HV_ASSIGN(f.entry_point_id, stmt.get_int(2));
    HV_ASSIGN(f.criticality, stmt.get_real(3));
    HV_ASSIGN(f.node_count, stmt.get_int(4));
    HV_ASSIGN(f.file_count, stmt.get_int(5));
    HV_ASSIGN(std::string path_json, stmt.get_text(6));
    HV_ASSIGN(f.path, parse_flow_path(path_json));
    flows.push_back(std::move(f));
  }
}

// Writes the snapshot rows of `flows`, naming their nodes.
Status write_flow_snapshots(sql::Connection& conn, const std::vector<FlowRow>& flows) {
  // Collects just the ids that critical_path_names may look up, once each over all flows. For a
  // path of seven nodes these are the entry point and positions 1, 2, 3 and 6; position 0 is not
  // needed, as the entry point stands for it. If more names are to be shown, this loop has to
  // change along with that function.
  std::unordered_set<int64_t> wanted;
  for (const FlowRow& f : flows) {
    wanted.insert(f.entry_point_id);
    for (size_t i = 1; i <= 3 && i < f.path.size(); ++i) wanted.insert(f.path[i]);
    if (!f.path.empty()) wanted.insert(f.path.back());
  }
  std::vector<int64_t> ids(wanted.begin(), wanted.end());
  std::unordered_map<int64_t, std::string> names;
  // Going chunk by chunk bounds the length of each IN list, however many flows there are. Ids that
  // no longer name a node bring no row and stay out of the map.
  HV_TRY(for_each_chunk(std::span<const int64_t>(ids), kInListChunk, [&](std::span<const int64_t> c) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kNodeNamesHead, c));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      HV_ASSIGN(std::string name, stmt.get_text(1));
      names[id] = std::move(name);
    }
    return {};
  }));
  HV_ASSIGN(sql::Statement insert, conn.prepare(kInsertFlowSnapshot));
  for (const FlowRow& f : flows) {
    auto entry = names.find(f.entry_point_id);
    // An entry point that is no longer stored is shown by its id, so a missing node 42 reads "42".
    std::string entry_text = entry == names.end() ? std::to_string(f.entry_point_id) : entry->second;
    insert.reset();
    HV_TRY(insert.bind_int(1, f.id));
    HV_TRY(insert.bind_text(2, f.name));
    HV_TRY(insert.bind_text(3, entry_text));
    HV_TRY(insert.bind_text(4, json_array_of(critical_path_names(entry_text, f.path, names))));
    HV_TRY(insert.bind_double(5, f.criticality));
    HV_TRY(insert.bind_int(6, f.node_count));
    HV_TRY(insert.bind_int(7, f.file_count));
    HV_TRY(insert.run());
  }
  return {};
}

// All flows are read before the first snapshot is written, which lets the names of their nodes be
// fetched together.
Status flow_step(sql::Connection& conn) {
  HV_TRY(conn.execute(kClearFlowSnapshots));
  std::vector<FlowRow> flows;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kFlows));
    HV_TRY(read_flows(stmt, flows));
  }
  return write_flow_snapshots(conn, flows);
}

struct Candidate {
  int64_t id = 0;
  std::string qualified_name;
  std::string name;
};

// A row of kRiskCandidates or kRiskCandidateByName.
Result<Candidate> read_candidate(const sql::Statement& stmt) {
  Candidate c;
  HV_ASSIGN(c.id, stmt.get_int(0));
  HV_ASSIGN(c.qualified_name, stmt.get_text(1));
  HV_ASSIGN(c.name, stmt.get_text(2));
  return c;
}

Status write_risk_row(sql::Statement& insert, const Candidate& c, int64_t caller_count, bool tested) {
  // Only the short name is searched, so a security word in the path or in an enclosing scope does
  // not raise the score.
  std::string lower = to_lower_full(c.name);
  bool security = std::any_of(kRiskSecurityWords.begin(), kRiskSecurityWords.end(),
                              [&](std::string_view w) { return lower.find(w) != std::string::npos; });
  double score = caller_count > 10 ? 0.3 : caller_count > 3 ? 0.15 : 0.0;
  if (!tested) score += 0.3;
  if (security) score += 0.4;
  // The parts reach 1.0 at most, so the cap matters for rounding, or once a part is raised.
  score = std::min(score, 1.0);
  insert.reset();
  HV_TRY(insert.bind_int(1, c.id));
  HV_TRY(insert.bind_text(2, c.qualified_name));
  HV_TRY(insert.bind_double(3, score));
  HV_TRY(insert.bind_int(4, caller_count));
  HV_TRY(insert.bind_text(5, tested ? "tested" : "untested"));
  HV_TRY(insert.bind_int(6, security ? 1 : 0));
  return insert.run();
}

// Counts callers and tests for the whole graph in one pass each, then looks each candidate up by
// its qualified name. update_risk_rows asks for the same numbers name by name and shares
// write_risk_row, so both ways must keep to the same counting.
Status risk_step(sql::Connection& conn) {
  HV_TRY(conn.execute(kClearRiskIndex));
  CountMap callers;
  CountMap tests;
  HV_TRY(add_row_counts(conn, kCallers, callers));
  HV_TRY(add_counts(conn, kTests, tests));
  std::vector<Candidate> candidates;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kRiskCandidates));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(Candidate c, read_candidate(stmt));
      candidates.push_back(std::move(c));
    }
  }
  HV_ASSIGN(sql::Statement insert, conn.prepare(kInsertRisk));
  for (const Candidate& c : candidates)
    HV_TRY(write_risk_row(insert, c, count_of(callers, c.qualified_name), count_of(tests, c.qualified_name) > 0));
  return {};
}

// The one integer `sql` gives for `text` bound to its parameter.
Result<int64_t> int_for(sql::Connection& conn, const char* sql, std::string_view text) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(sql));
  HV_TRY(stmt.bind_text(1, text));
  HV_ASSIGN(bool row, stmt.step());
  // The COUNT queries used here give a row even when nothing matches, so this is only a fallback.
  if (!row) return 0;
  return stmt.get_int(0);
}

// Rewrites the summaries of the noted communities and of those holding a
// noted name (whose edge count, and so key symbols, may have moved).
Status update_community_summaries(sql::Connection& conn, const std::vector<std::string>& names) {
  HV_ASSIGN(std::vector<int64_t> noted, changed_summary_ids(conn, "community"));
  // A set, because a community can be noted itself and also hold several noted names; it is
  // rewritten once.
  std::set<int64_t> ids(noted.begin(), noted.end());
  for (const std::string& name : names) {
    HV_ASSIGN(sql::Statement stmt, conn.cached(kCommunityOfName));
    HV_TRY(stmt.bind_text(1, name));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      ids.insert(id);
    }
  }
  HV_ASSIGN(sql::Statement insert, conn.prepare(kInsertCommunitySummary));
  for (int64_t id : ids) {
    {
      // Deleted before the community is looked up, so that one no longer stored loses its summary
      // although the loop then moves on.
      HV_ASSIGN(sql::Statement remove, conn.cached(kDeleteCommunitySummary));
      HV_TRY(remove.bind_int(1, id));
      HV_TRY(remove.run());
    }
    std::optional<Community> community;
    {
      HV_ASSIGN(sql::Statement stmt, conn.cached(kCommunityById));
      HV_TRY(stmt.bind_int(1, id));
      HV_ASSIGN(bool row, stmt.step());
      if (row) {
        HV_ASSIGN(community, read_community(stmt));
      }
    }
    if (!community) continue;
    std::vector<Member> members;
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    {
      HV_ASSIGN(sql::Statement stmt, conn.cached(kCommunityNodes));
      HV_TRY(stmt.bind_int(1, id));
      for (;;) {
        HV_ASSIGN(bool row, stmt.step());
        if (!row) break;
        HV_ASSIGN(std::string kind, stmt.get_text(0));
        HV_ASSIGN(std::string name, stmt.get_text(1));
        HV_ASSIGN(std::string qualified, stmt.get_text(2));
        HV_ASSIGN(std::string path, stmt.get_text(3));
        // Comes before the check of the kind, so that the path of a File node counts as it does in
        // community_step.
        if (seen.insert(path).second) paths.push_back(std::move(path));
        if (kind != "File") members.push_back({std::move(name), 0, std::move(qualified)});
      }
    }
    // Asks for the degrees of these members only, instead of counting every edge. Members without
    // a noted name need it too, since the whole ranking is made anew.
    for (Member& m : members) {
      HV_ASSIGN(int64_t out, int_for(conn, kOutDegree, m.qualified_name));
      HV_ASSIGN(int64_t in, int_for(conn, kInDegree, m.qualified_name));
      m.total = out + in;
    }
    HV_TRY(write_community_summary(insert, *community, std::move(members), paths));
  }
  return {};
}

// Rewrites the snapshots of the noted flows; a flow no longer stored loses
// its snapshot.
Status update_flow_snapshots(sql::Connection& conn) {
  HV_ASSIGN(std::vector<int64_t> ids, changed_summary_ids(conn, "flow"));
  std::vector<FlowRow> flows;
  for (int64_t id : ids) {
    // The old snapshot goes first. If the flow is gone, the query below gives no row, nothing is
    // appended, and nothing is written back.
    HV_ASSIGN(sql::Statement remove, conn.cached(kDeleteFlowSnapshot));
    HV_TRY(remove.bind_int(1, id));
    HV_TRY(remove.run());
    HV_ASSIGN(sql::Statement stmt, conn.cached(kFlowById));
    HV_TRY(stmt.bind_int(1, id));
    HV_TRY(read_flows(stmt, flows));
  }
  return write_flow_snapshots(conn, flows);
}

// Rewrites the risk rows of the noted names and drops those of deleted
// nodes.
Status update_risk_rows(sql::Connection& conn, const std::vector<std::string>& names) {
  // These rows are dropped by id, since a deleted node can't be found by its name any more. It is
  // done before the names are handled, so that a row written below under the same id is not
  // removed again.
  HV_ASSIGN(std::vector<int64_t> deleted, changed_summary_ids(conn, "node"));
  auto remove = [&](int64_t node_id) -> Status {
    HV_ASSIGN(sql::Statement stmt, conn.cached(kDeleteRisk));
    HV_TRY(stmt.bind_int(1, node_id));
    return stmt.run();
  };
  for (int64_t id : deleted) HV_TRY(remove(id));
  HV_ASSIGN(sql::Statement insert, conn.prepare(kInsertRisk));
  for (const std::string& name : names) {
    std::optional<Candidate> candidate;
    {
      HV_ASSIGN(sql::Statement stmt, conn.cached(kNodeIdByName));
      HV_TRY(stmt.bind_text(1, name));
      HV_ASSIGN(bool row, stmt.step());
      // No node has this name now, so there is no id to drop a row by and nothing to score.
      if (!row) continue;
      HV_ASSIGN(int64_t id, stmt.get_int(0));
      // Done whatever the kind: a node that is no longer a Function, Class or Test loses its row
      // here and is passed over at the next lookup.
      HV_TRY(remove(id));
    }
    {
      HV_ASSIGN(sql::Statement stmt, conn.cached(kRiskCandidateByName));
      HV_TRY(stmt.bind_text(1, name));
      HV_ASSIGN(bool row, stmt.step());
      if (!row) continue;
      HV_ASSIGN(candidate, read_candidate(stmt));
    }
    HV_ASSIGN(int64_t callers, int_for(conn, kCallerCount, name));
    HV_ASSIGN(int64_t tests, int_for(conn, kTestCount, name));
    HV_TRY(write_risk_row(insert, *candidate, callers, tests > 0));
  }
  return {};
}

// The rows the record names, in one transaction with emptying the record.
Status update_noted_summaries(sql::Connection& conn) {
  // Read once and shared by the community and risk updates. All three updates read from the
  // record, so it may be emptied only after them; being in one transaction, the rows and the
  // record change together.
  HV_ASSIGN(std::vector<std::string> names, changed_summary_names(conn));
  HV_TRY(update_community_summaries(conn, names));
  HV_TRY(update_flow_snapshots(conn));
  HV_TRY(update_risk_rows(conn, names));
  return start_summary_tracking(conn);
}

}  // namespace

// Takes the longest common prefix of the paths and returns the last whole directory in it.
// "src/db/read.cpp" and "src/db/rows.cpp" share "src/db/r", which gives "db"; a single
// "src/main.cpp" gives "src".
std::string purpose_directory_name(const std::vector<std::string>& paths) {
  if (paths.empty()) return "";
  std::string_view prefix = paths.front();
  for (size_t i = 1; i < paths.size(); ++i) {
    std::string_view path = paths[i];
    // Ends at the latest with an empty prefix, which every path starts with.
    while (!prefix.empty() && !path.starts_with(prefix)) {
      // Drop one whole UTF-8 character: continuation bytes go with it.
      size_t end = prefix.size() - 1;
      while (end > 0 && (static_cast<unsigned char>(prefix[end]) & 0xC0) == 0x80) --end;
      prefix = prefix.substr(0, end);
    }
  }
  // What follows the last slash may be half a name and is cut off: "src/app/x.cpp" and
  // "src/apple/y.cpp" share "src/app", which gives "src" and not "app".
  size_t slash = prefix.rfind('/');
  if (slash == std::string_view::npos) return "";
  std::string_view dir = prefix.substr(0, slash);
  size_t last = dir.rfind('/');
  return std::string(last == std::string_view::npos ? dir : dir.substr(last + 1));
}

// Gives the entry point, up to three nodes after it and the last node. The path 1, 2, 3, 4, 5, 6
// gives the entry text and the names of 2, 3, 4 and 6. Ids without a name are left out, and an
// empty path gives no names, not even the entry text.
std::vector<std::string> critical_path_names(std::string_view entry_text, const std::vector<int64_t>& path,
                                             const std::unordered_map<int64_t, std::string>& names) {
  std::vector<std::string> out;
  const size_t length = path.size();
  if (length == 0) return out;
  out.emplace_back(entry_text);
  // A path of two nodes skips this step, as its second node is also its last and is added below.
  if (length >= 3)
    for (size_t i = 1; i <= 3 && i < length; ++i)
      if (auto it = names.find(path[i]); it != names.end()) out.push_back(it->second);
  // For short paths the last node is already among the names: in 1, 2, 3 the loop above added 3.
  // The check compares names and so keeps it from being listed twice.
  if (length >= 2)
    if (auto it = names.find(path.back());
        it != names.end() && std::find(out.begin(), out.end(), it->second) == out.end())
      out.push_back(it->second);
  return out;
}

// Tries the cheap way first, rewriting only what the record names, and falls back to rebuilding
// the three tables when there is no usable record or that update fails.
Status compute_summaries(sql::Connection& conn) {
  // A store of an older schema, opened without migrating, has no record.
  HV_ASSIGN(bool has_record, table_exists(conn, "change_record"));
  if (has_record) {
    HV_ASSIGN(bool tracked, summary_changes_tracked(conn));
    if (tracked) {
      if (sql::with_transaction(conn, update_noted_summaries)) return {};
      // The record could not be taken in: every row is computed again, with
      // the steps' own handling of errors.
      HV_TRY(sql::with_transaction(conn, stop_summary_tracking));
    }
  }
  // Each step has its own transaction and the later ones still run after a failure, so one failing
  // table doesn't hold up the others. The first error is kept and returned at the end.
  std::optional<GraphError> first;
  auto note = [&](const Status& s) {
    if (!s && !first) first = s.error();
  };
  note(sql::with_transaction(conn, community_step));
  Status flows = sql::with_transaction(conn, flow_step);
  // A flow path that is not valid JSON ends the run at once: the risk step is not run, and this
  // error is returned even if the community step failed before it.
  if (!flows && flows.error().kind == ErrorKind::Json) return flows;
  note(flows);
  note(sql::with_transaction(conn, risk_step));
  // Returning here keeps tracking from being started after a failed step, when the tables may not
  // match the store.
  if (first) return fail(std::move(*first));
  // The tables match the store: from now on the record notes what changes.
  if (has_record) HV_TRY(sql::with_transaction(conn, start_summary_tracking));
  return {};
}

}  // namespace holvek
