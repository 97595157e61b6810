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
#include "graph/queries_nodes.h"

namespace holvek {

namespace {

constexpr const char* kResetSeedsSql =
    "CREATE TEMP TABLE IF NOT EXISTS _impact_seeds (qn TEXT PRIMARY KEY); DELETE FROM _impact_seeds;";
constexpr std::string_view kInsertSeedsHeadSql = "INSERT OR IGNORE INTO _impact_seeds (qn) VALUES ";
// CROSS JOIN keeps the seed table as the outer loop: without statistics
// the planner would otherwise scan every edge and probe the seeds twice.
constexpr const char* kEdgesAmongSeedsSql =
    "SELECT e.* FROM _impact_seeds s CROSS JOIN edges e ON e.source_qualified = s.qn "
    "INNER JOIN _impact_seeds t ON e.target_qualified = t.qn";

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
  std::sort(out.begin(), out.end(), [](const Reached& a, const Reached& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.name < b.name;
  });
  return out;
}

}  // namespace

Status insert_impact_seeds(sql::Connection& conn, std::span<const std::string> names) {
  return for_each_chunk(names, kInListChunk, [&](std::span<const std::string> chunk) -> Status {
    std::string sql(kInsertSeedsHeadSql);
    for (size_t i = 0; i < chunk.size(); ++i) sql += i ? ",(?)" : "(?)";
    HV_ASSIGN(sql::Statement stmt, prepare_counted(conn, sql, chunk.size()));
    HV_TRY(bind_list(stmt, 1, chunk));
    return stmt.run();
  });
}

Result<ImpactRadius> impact_radius(sql::Connection& conn, std::span<const std::string> changed_files,
                                   int64_t max_depth, int64_t max_nodes, WalkCache* cache) {
  ImpactRadius out;
  if (changed_files.empty()) return out;

  HV_ASSIGN(auto nodes_by_path, nodes_by_file_paths(conn, changed_files));
  std::unordered_set<std::string> seed_set;
  for (const std::string& path : changed_files)
    for (const NodeRow& n : nodes_by_path[path]) seed_set.insert(n.qualified_name);
  if (seed_set.empty()) return out;
  std::vector<std::string> seeds(seed_set.begin(), seed_set.end());

  const EdgeIndex* cached = nullptr;
  if (cache) {
    HV_ASSIGN(cached, cached_edge_index(conn, *cache));
  }
  HV_TRY(conn.execute_script(kResetSeedsSql));
  HV_TRY(insert_impact_seeds(conn, seeds));

  HV_ASSIGN(auto depth_by_name, walk_levels(conn, seeds, max_depth, WalkEdges::TrustedBridges,
                                                 kWalkInMemoryFrontier, cached));
  std::vector<Reached> reached = reached_in_order(std::move(depth_by_name), seed_set);
  out.total_impacted = static_cast<int64_t>(reached.size());
  if (static_cast<int64_t>(reached.size()) > max_nodes) reached.resize(static_cast<size_t>(max_nodes));

  std::unordered_map<std::string, int64_t> depth_of;
  std::vector<std::string> reached_names;
  reached_names.reserve(reached.size());
  for (Reached& r : reached) {
    depth_of.emplace(r.name, r.depth);
    reached_names.push_back(std::move(r.name));
  }

  HV_ASSIGN(out.changed_nodes, nodes_by_exact_qualified_names(conn, seeds));
  HV_ASSIGN(out.impacted_nodes, nodes_by_exact_qualified_names(conn, reached_names));
  auto depth_key = [&](const NodeRow& n) {
    auto it = depth_of.find(n.qualified_name);
    return it == depth_of.end() ? int64_t{0} : it->second;
  };
  std::stable_sort(out.impacted_nodes.begin(), out.impacted_nodes.end(), [&](const NodeRow& a, const NodeRow& b) {
    int64_t da = depth_key(a), db = depth_key(b);
    if (da != db) return da < db;
    return a.qualified_name < b.qualified_name;
  });

  std::unordered_set<std::string> seen_files;
  std::vector<std::string> impacted_names;
  impacted_names.reserve(out.impacted_nodes.size());
  for (const NodeRow& n : out.impacted_nodes) {
    if (seen_files.insert(n.file_path).second) out.impacted_files.push_back(n.file_path);
    impacted_names.push_back(n.qualified_name);
  }
  HV_TRY(insert_impact_seeds(conn, impacted_names));

  HV_ASSIGN(sql::Statement edges, conn.prepare(kEdgesAmongSeedsSql));
  HV_ASSIGN(out.edges, collect_edge_rows(edges));
  out.bridge_transitions = split_cross_artifact_edges(out.edges);
  HV_ASSIGN(out.low_confidence_bridges, cross_artifact_edges_for_impact(conn, seeds));
  out.truncated = out.total_impacted > max_nodes;
  if (cache) note_own_writes(conn, *cache);
  return out;
}

}  // namespace holvek
