// impact_radius.cpp: the impact radius of changed files.
#include "graph/impact/impact_radius.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "graph/impact/bridges.h"
#include "graph/impact/level_walk.h"
#include "graph/in_list.h"
#include "graph/queries_edges.h"
#include "graph/queries_nodes.h"

namespace holvek {

namespace {

// Computes which stored nodes lie within a number of steps of the changed files' nodes, and which
// edges join them. impact_radius gathers the seeds, walks outward, cuts the reached names to the
// limit, then reads the node and edge rows. With a cache the walk and the choice of edges use the
// in-memory index; without one they use SQL, where the edges come from joining the temp table
// _impact_seeds with itself. Both paths fill that table, seeds first and impacted nodes after, so
// the index must be fetched before those writes and the cache told of them at the end. The table
// lives as long as the connection, hence the create-if-missing followed by a delete.
constexpr const char* kResetSeedsSql =
    "CREATE TEMP TABLE IF NOT EXISTS _impact_seeds (qn TEXT PRIMARY KEY); DELETE FROM _impact_seeds;";
constexpr const char* kInsertSeedsSql = "INSERT OR IGNORE INTO _impact_seeds (qn) SELECT value FROM json_each(?1)";
// CROSS JOIN keeps the seed table as the outer loop: without statistics
// the planner would otherwise scan every edge and probe the seeds twice.
constexpr const char* kEdgesAmongSeedsSql =
    "SELECT e.* FROM _impact_seeds s CROSS JOIN edges e ON e.source_qualified = s.qn "
    "INNER JOIN _impact_seeds t ON e.target_qualified = t.qn";

// A reached name with the number of steps from its nearest seed, at least 1 once the seeds are
// left out.
struct Reached {
  std::string name;
  int64_t depth;
};

// The reached names (seeds excluded) in (depth, name) order.
std::vector<Reached> reached_in_order(std::unordered_map<std::string, int64_t>&& depth_by_name,
                                      const std::unordered_set<std::string>& seeds) {
  std::vector<Reached> out;
  out.reserve(depth_by_name.size());
  for (auto& [name, depth] : depth_by_name)
    if (!seeds.contains(name)) out.push_back({name, depth});
  // The hash map has no useful order. Sorting by depth and then name makes the later cut keep the
  // nearest names and give the same result each time.
  std::sort(out.begin(), out.end(), [](const Reached& a, const Reached& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.name < b.name;
  });
  return out;
}

// The walk over the database: every reached name, then cut to `max_nodes`.
Result<std::vector<Reached>> walk_stored_edges(sql::Connection& conn, std::span<const std::string> seeds,
                                               const std::unordered_set<std::string>& seed_set, int64_t max_depth,
                                               int64_t max_nodes, int64_t& total) {
  HV_ASSIGN(auto depth_by_name, walk_levels(conn, seeds, max_depth, WalkEdges::TrustedBridges));
  std::vector<Reached> reached = reached_in_order(std::move(depth_by_name), seed_set);
  // Taken before the cut, so the caller can tell that names were dropped.
  total = static_cast<int64_t>(reached.size());
  if (total > max_nodes) reached.resize(static_cast<size_t>(max_nodes));
  return reached;
}

// The walk over the cached index. Only the first `max_nodes` names in
// (depth, name) order are named, level by level: a level that does not fit
// is only partly sorted.
std::vector<Reached> walk_index_cut(const ImpactIndex& index, std::span<const uint32_t> seed_ids, int64_t max_depth,
                                    int64_t max_nodes, int64_t& total) {
  std::vector<std::vector<uint32_t>> levels = walk_index(index.walk, seed_ids, max_depth);
  total = 0;
  // Level 0 holds the seeds, so counting and naming both start at 1.
  for (size_t depth = 1; depth < levels.size(); ++depth) total += static_cast<int64_t>(levels[depth].size());
  std::vector<Reached> out;
  // With max_nodes 5 and levels of 3 and 4 names, total is 7 and room is 5: the first level is
  // sorted whole, the second gives its 2 smallest names. A negative max_nodes would turn into a
  // huge size here.
  const size_t room = static_cast<size_t>(std::min(max_nodes, total));
  out.reserve(room);
  auto by_text = [](const std::string* a, const std::string* b) { return *a < *b; };
  for (size_t depth = 1; depth < levels.size() && out.size() < room; ++depth) {
    std::vector<const std::string*> names;
    names.reserve(levels[depth].size());
    for (uint32_t id : levels[depth]) names.push_back(index.walk.name[id]);
    const size_t take = std::min(names.size(), room - out.size());
    if (take == names.size())
      std::sort(names.begin(), names.end(), by_text);
    else
      std::partial_sort(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(take), names.end(), by_text);
    for (size_t i = 0; i < take; ++i) out.push_back({*names[i], static_cast<int64_t>(depth)});
  }
  return out;
}

}  // namespace

Status insert_impact_seeds(sql::Connection& conn, std::span<const std::string> names) {
  if (names.empty()) return {};
  HV_ASSIGN(sql::Statement stmt, conn.cached(kInsertSeedsSql));
  // The whole list travels as one JSON parameter, so its length does not run into SQLite's limit
  // on bound parameters.
  HV_TRY(stmt.bind_text(1, json_array_of(names)));
  return stmt.run();
}

Result<ImpactRadius> impact_radius(sql::Connection& conn, std::span<const std::string> changed_files,
                                   int64_t max_depth, int64_t max_nodes, WalkCache* cache) {
  ImpactRadius out;
  if (changed_files.empty()) return out;

  HV_ASSIGN(auto nodes_by_path, nodes_by_file_paths(conn, changed_files));
  std::unordered_set<std::string> seed_set;
  std::vector<NodeRow> seed_rows;
  std::unordered_set<std::string_view> paths_done;
  for (const std::string& path : changed_files) {
    // Rows are moved out of nodes_by_path below, so a path listed twice must not be visited again:
    // its rows would already be emptied.
    if (!paths_done.insert(path).second) continue;
    for (NodeRow& n : nodes_by_path[path])
      if (seed_set.insert(n.qualified_name).second) seed_rows.push_back(std::move(n));
  }
  // Files without stored nodes end the call here, before the temp table or the cache is touched.
  if (seed_set.empty()) return out;
  // The order of this vector is the set's, and from here on it is fixed: the table, the member
  // numbers and the lookups all follow it.
  std::vector<std::string> seeds(seed_set.begin(), seed_set.end());

  const ImpactIndex* index = nullptr;
  if (cache) {
    // Comes before the temp table writes, which raise the connection's change count and would make
    // a current index look out of date.
    HV_ASSIGN(index, cached_impact_index(conn, *cache));
  }
  HV_TRY(conn.execute_script(kResetSeedsSql));
  HV_TRY(insert_impact_seeds(conn, seeds));

  // The seeds' numbers in the index, in seed order; a seed without edges
  // has none.
  std::vector<uint32_t> members;
  std::vector<Reached> reached;
  if (index) {
    // Leaving out a seed that has no number loses nothing, as without edges it can neither reach a
    // node nor join an edge.
    members.reserve(seeds.size());
    for (const std::string& seed : seeds)
      if (std::optional<uint32_t> id = index->find(seed)) members.push_back(*id);
    reached = walk_index_cut(*index, members, max_depth, max_nodes, out.total_impacted);
  } else {
    HV_ASSIGN(reached, walk_stored_edges(conn, seeds, seed_set, max_depth, max_nodes, out.total_impacted));
  }

  std::vector<std::string> reached_names;
  reached_names.reserve(reached.size());
  for (Reached& r : reached) reached_names.push_back(std::move(r.name));

  out.changed_nodes = nodes_in_exact_lookup_order(seeds, std::move(seed_rows));
  // In the reached names' (depth, name) order.
  HV_ASSIGN(out.impacted_nodes, nodes_by_exact_qualified_names_in_order(conn, reached_names));

  std::unordered_set<std::string> seen_files;
  std::vector<std::string> impacted_names;
  impacted_names.reserve(out.impacted_nodes.size());
  for (const NodeRow& n : out.impacted_nodes) {
    // Files keep the order in which their first node appears, so those of the nearest nodes come
    // first.
    if (seen_files.insert(n.file_path).second) out.impacted_files.push_back(n.file_path);
    impacted_names.push_back(n.qualified_name);
  }
  // The table now holds the seeds and the impacted nodes, which is the set the SQL branch joins
  // below.
  HV_TRY(insert_impact_seeds(conn, impacted_names));

  if (index) {
    // Appended after the seeds, so `members` has the same order as the table and edge_ids_among
    // returns the edges in the order of the join.
    for (const std::string& name : impacted_names)
      if (std::optional<uint32_t> id = index->find(name)) members.push_back(*id);
    HV_ASSIGN(out.edges, edges_by_ids(conn, edge_ids_among(*index, members)));
    // Asks about the seeds alone, not the impacted nodes, and in chunks of the IN list size; a
    // bridge touching two chunks has its id passed twice.
    HV_ASSIGN(std::vector<EdgeRow> bridges,
              edges_by_ids(conn, cross_artifact_ids_touching(*index, seeds, kInListChunk)));
    out.low_confidence_bridges = low_confidence_bridge_records(bridges);
  } else {
    HV_ASSIGN(sql::Statement edges, conn.prepare(kEdgesAmongSeedsSql));
    HV_ASSIGN(out.edges, collect_edge_rows(edges));
    HV_ASSIGN(out.low_confidence_bridges, cross_artifact_edges_for_impact(conn, seeds));
  }
  out.bridge_transitions = split_cross_artifact_edges(out.edges);
  // Compares the count before the cut: 7 reached with a limit of 5 is truncated, exactly 5 is not.
  out.truncated = out.total_impacted > max_nodes;
  // Without this the next call would see the temp table's writes as changes and reload the index.
  // If an error returns earlier, the old count stays and the next call may reload, which costs
  // time but not correctness.
  if (cache) note_own_writes(conn, *cache);
  return out;
}

}  // namespace holvek
