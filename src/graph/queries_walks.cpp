// queries_walks.cpp: test and dependency walks (see queries_walks.h).
#include "graph/queries_walks.h"

#include <algorithm>
#include <optional>

#include "graph/direct_tests.h"
#include "graph/in_list.h"
#include "graph/loaders.h"
#include "graph/queries_edges.h"
#include "graph/queries_nodes.h"

namespace holvek {

namespace {

// The nodes table declares qualified_name UNIQUE, so this returns one row at most and
// transitive_tests steps it just once.
constexpr std::string_view kNodeKindSql = "SELECT kind FROM nodes WHERE qualified_name = ?";
constexpr std::string_view kContainedSql =
    "SELECT target_qualified FROM edges WHERE source_qualified = ? AND kind = 'CONTAINS'";
constexpr std::string_view kCalleesSql =
    "SELECT target_qualified FROM edges WHERE source_qualified = ? AND kind = 'CALLS'";
// The text stops at the open parenthesis and the tail starts with " AND", so the placeholders and
// the closing parenthesis have to come between the two.
constexpr std::string_view kImportersSql = "SELECT file_path FROM edges WHERE target_qualified IN (";
// "+kind" keeps the planner on the target index: the kind index (or the
// composite one led by kind) would read every edge of the kind per lookup.
constexpr std::string_view kImportersTail = " AND +kind = 'IMPORTS_FROM'";
constexpr std::string_view kSymbolsOfFilesSql = "SELECT qualified_name FROM nodes WHERE file_path IN (";
// DISTINCT works within one statement only. A file found by two chunks of symbols comes back
// twice, and the set in direct_dependents merges it.
constexpr std::string_view kReferrersSql = "SELECT DISTINCT file_path FROM edges WHERE target_qualified IN (";
// The "+" before kind serves the same purpose as in kImportersTail.
constexpr std::string_view kReferrersTail = " AND +kind IN ('CALLS', 'IMPORTS_FROM', 'INHERITS', 'IMPLEMENTS')";
constexpr std::string_view kAllCallTargetsSql = "SELECT DISTINCT target_qualified FROM edges WHERE kind = 'CALLS'";
// The LEFT JOIN keeps calls whose source has no node row: their n.kind is NULL, and they count as
// calls made outside file level. An inner join would drop them.
constexpr std::string_view kNonFileCallTargetsSql =
    "SELECT DISTINCT e.target_qualified FROM edges e LEFT JOIN nodes n ON n.qualified_name = e.source_qualified "
    "WHERE e.kind = 'CALLS' AND (n.kind IS NULL OR n.kind != 'File')";

// Binds `key` to the single parameter and copies out every row before returning, so callers can
// run further queries while they go through the result.
Result<std::vector<std::string>> texts_for(sql::Connection& conn, std::string_view sql_text, std::string_view key) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(sql_text));
  HV_TRY(stmt.bind_text(1, key));
  return collect_text_rows(stmt);
}

// Column 0 of every row of the IN-list statements over `keys`, in order.
Result<std::vector<std::string>> texts_for_keys(sql::Connection& conn, std::string_view head, std::string_view tail,
                                                std::span<const std::string> keys) {
  std::vector<std::string> out;
  HV_TRY(for_each_chunk(keys, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, head, chunk, tail));
    for (;;) {
      HV_ASSIGN(std::optional<std::string> text, next_single_text_row(stmt));
      // Ends this chunk only; for_each_chunk then goes on with the next. With 1000 keys the lambda
      // runs for 450, 450 and 100 of them.
      if (!text) return {};
      out.push_back(std::move(*text));
    }
  }));
  return out;
}

}  // namespace

// Works in two phases over one shared result list: first the direct tests of the symbol and its
// members, then a breadth-first walk along CALLS edges that adds the tests of each level's
// callees.
Result<std::vector<JsonValue>> transitive_tests(sql::Connection& conn, std::string_view qualified_name,
                                                int64_t max_depth) {
  std::vector<JsonValue> results;
  std::unordered_set<std::string> seen_tests;
  // Records the tests of `symbol` not met before; true when it has any.
  auto take_tests = [&](std::string_view symbol, bool indirect) -> Result<bool> {
    HV_ASSIGN(std::vector<std::string> tests, tests_of_node(conn, symbol));
    for (std::string& test : tests) {
      // The first sighting wins. Direct tests are taken before the walk, so a test that is both
      // direct and indirect keeps its direct record. The name is noted before the node lookup, so
      // a test without a node is looked up once and left out.
      if (!seen_tests.insert(test).second) continue;
      HV_ASSIGN(std::optional<JsonValue> brief, node_brief_by_qualified_name(conn, test, indirect));
      if (brief) results.push_back(std::move(*brief));
    }
    // Counts the tests found, not those newly recorded: a symbol whose tests were all met before
    // still gives true.
    return !tests.empty();
  };

  // The symbol itself is always seeds[0] and members follow it, which is why subspan(1) below is
  // exactly the members and is valid even when there are none.
  std::vector<std::string> seeds{std::string(qualified_name)};
  {
    HV_ASSIGN(sql::Statement stmt, conn.cached(kNodeKindSql));
    HV_TRY(stmt.bind_text(1, qualified_name));
    HV_ASSIGN(bool row, stmt.step());
    std::optional<std::string> kind;
    if (row) {
      HV_ASSIGN(kind, stmt.get_text(0));
    }
    // Only the direct CONTAINS targets of a class are added; what those members contain in turn is
    // not followed. A name without a node row leaves `kind` empty and has no members.
    if (kind && *kind == "Class") {
      HV_ASSIGN(std::vector<std::string> members, texts_for(conn, kContainedSql, qualified_name));
      for (std::string& m : members) seeds.push_back(std::move(m));
    }
  }
  HV_TRY(visit_direct_test_names(qualified_name, std::span<const std::string>(seeds).subspan(1),
                                 [&](std::string_view name) { return take_tests(name, false); }));
  // A depth of zero or less asks for the direct tests alone.
  if (max_depth < 1) return results;

  // Every symbol that has been on a frontier. A level whose callees are all
  // in it cannot reach anything new (its callees' callees were walked
  // already), so the walk ends there even on call cycles.
  std::unordered_set<std::string> visited(seeds.begin(), seeds.end());
  // The members start on the frontier with their class, so what a method calls is reached at level
  // 1, as if the class had called it.
  std::unordered_set<std::string> frontier(seeds.begin(), seeds.end());
  for (int64_t level = 1; level <= max_depth && !frontier.empty(); ++level) {
    std::unordered_set<std::string> next;
    for (const std::string& symbol : frontier) {
      HV_ASSIGN(std::vector<std::string> callees, texts_for(conn, kCalleesSql, symbol));
      for (std::string& c : callees) next.insert(std::move(c));
    }
    bool adds_new = false;
    // There is no early exit here: every symbol of the level has to enter `visited`, not just the
    // first new one. If A calls B and B calls A, level 1 adds B; level 2 finds only A, which is a
    // seed, and the walk stops.
    for (const std::string& symbol : next)
      if (visited.insert(symbol).second) adds_new = true;
    if (!adds_new) break;
    // `next` may still hold symbols of earlier levels; seen_tests keeps their tests from being
    // recorded again. Levels come in order, but within a level the order is that of the hash set
    // and is not fixed.
    for (const std::string& symbol : next) HV_TRY(take_tests(symbol, true));
    frontier = std::move(next);
  }
  return results;
}

Result<std::vector<std::string>> importing_files(sql::Connection& conn, std::span<const std::string> file_paths) {
  std::vector<std::string> import_targets;
  std::unordered_set<std::string> seen;
  for (const std::string& path : file_paths) {
    HV_ASSIGN(std::vector<std::string> keys, key_lookup_variants(conn, path));
    for (std::string& k : keys)
      if (seen.insert(k).second) import_targets.push_back(std::move(k));
  }
  return texts_for_keys(conn, kImportersSql, kImportersTail, std::span<const std::string>(import_targets));
}

// Joins two sources: files that import the given files by path, and files whose edges point at any
// symbol stored for them.
Result<std::vector<std::string>> direct_dependents(sql::Connection& conn, std::span<const std::string> file_paths) {
  if (file_paths.empty()) return std::vector<std::string>();
  std::unordered_set<std::string> dependents;
  HV_ASSIGN(std::vector<std::string> importers, importing_files(conn, file_paths));
  for (std::string& f : importers) dependents.insert(std::move(f));

  HV_ASSIGN(std::vector<std::string> file_keys, normalize_file_path_keys(conn, file_paths));
  // No kind is filtered here, so every node stored under these files counts, whatever it is.
  HV_ASSIGN(std::vector<std::string> symbols,
            texts_for_keys(conn, kSymbolsOfFilesSql, "", std::span<const std::string>(file_keys)));
  HV_ASSIGN(std::vector<std::string> referrers,
            texts_for_keys(conn, kReferrersSql, kReferrersTail, std::span<const std::string>(symbols)));
  for (std::string& f : referrers) dependents.insert(std::move(f));

  // A file that calls its own functions is among the referrers, so the given paths are taken out
  // after both sources are in.
  for (const std::string& path : file_paths) dependents.erase(path);
  std::vector<std::string> out(dependents.begin(), dependents.end());
  // The set has no stable order; sorting makes the answer the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::unordered_set<std::string>> all_call_targets(sql::Connection& conn, bool include_file_sources) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(include_file_sources ? kAllCallTargetsSql : kNonFileCallTargetsSql));
  HV_ASSIGN(std::vector<std::string> targets, collect_text_rows(stmt));
  return std::unordered_set<std::string>(std::make_move_iterator(targets.begin()),
                                         std::make_move_iterator(targets.end()));
}

}  // namespace holvek
