// level_walk.cpp: the level-by-level walk behind the impact radius and the
// local subgraph.
#include "graph/impact/level_walk.h"

#include <string_view>
#include <vector>

#include "graph/in_list.h"

namespace holvek {

namespace {

// A CROSS_ARTIFACT edge is walked only when its tier (NULL read as
// EXTRACTED, compared in upper case) is trusted and neither endpoint is
// unresolved (LIKE: any ASCII letter case).
constexpr std::string_view kTrustedBridgeFilterSql =
    " AND ( kind != 'CROSS_ARTIFACT' OR ( UPPER(COALESCE(confidence_tier, 'EXTRACTED')) IN ('EXACT', 'HIGH', "
    "'EXTRACTED') AND target_qualified NOT LIKE '<unresolved:%' AND source_qualified NOT LIKE '<unresolved:%' ) )";

constexpr std::string_view kAllEdgesSql = "SELECT source_qualified, target_qualified FROM edges WHERE 1";

constexpr std::string_view kTargetsOfSourcesHeadSql = "SELECT target_qualified FROM edges WHERE source_qualified IN (";
constexpr std::string_view kSourcesOfTargetsHeadSql = "SELECT source_qualified FROM edges WHERE target_qualified IN (";

std::string_view walk_filter(WalkEdges edges) {
  return edges == WalkEdges::TrustedBridges ? kTrustedBridgeFilterSql : std::string_view();
}

// Appends to `next` every endpoint across an edge from a name of `chunk`
// that `depth` does not hold yet, recording it at `level`.
Status expand_chunk(sql::Connection& conn, std::string_view head, std::string_view filter,
                    std::span<const std::string> chunk, int64_t level,
                    std::unordered_map<std::string, int64_t>& depth, std::vector<std::string>& next) {
  HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, head, chunk, filter));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    HV_ASSIGN(std::string name, stmt.get_text(0));
    auto [it, fresh] = depth.try_emplace(std::move(name), level);
    if (fresh) next.push_back(it->first);
  }
}

}  // namespace

uint32_t EdgeIndex::intern(std::string text) {
  auto [it, fresh] = id.try_emplace(std::move(text), static_cast<uint32_t>(name.size()));
  if (fresh) {
    name.push_back(&it->first);
    next.emplace_back();
  }
  return it->second;
}

Result<EdgeIndex> load_edge_index(sql::Connection& conn, WalkEdges edges) {
  EdgeIndex index;
  std::string sql(kAllEdgesSql);
  sql += walk_filter(edges);
  HV_ASSIGN(sql::Statement stmt, conn.prepare(sql));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return index;
    HV_ASSIGN(std::string source, stmt.get_text(0));
    HV_ASSIGN(std::string target, stmt.get_text(1));
    uint32_t s = index.intern(std::move(source));
    uint32_t t = index.intern(std::move(target));
    index.next[s].push_back(t);
    index.next[t].push_back(s);
  }
}

Result<const EdgeIndex*> cached_edge_index(sql::Connection& conn, WalkCache& cache) {
  HV_ASSIGN(sql::Statement stmt, conn.prepare("SELECT (SELECT data_version FROM pragma_data_version), "
                                              "(SELECT schema_version FROM pragma_schema_version)"));
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return sqlite_fail("query returned no rows");
  HV_ASSIGN(int64_t data_version, stmt.get_int(0));
  HV_ASSIGN(int64_t schema_version, stmt.get_int(1));
  const int64_t changes = sqlite3_total_changes64(conn.handle());
  if (!cache.index || cache.data_version != data_version || cache.schema_version != schema_version ||
      cache.total_changes != changes) {
    cache.index.reset();
    HV_ASSIGN(EdgeIndex index, load_edge_index(conn, WalkEdges::TrustedBridges));
    cache.index = std::move(index);
    cache.data_version = data_version;
    cache.schema_version = schema_version;
  }
  cache.total_changes = changes;
  return &*cache.index;
}

void note_own_writes(sql::Connection& conn, WalkCache& cache) {
  cache.total_changes = sqlite3_total_changes64(conn.handle());
}

Result<std::unordered_map<std::string, int64_t>> walk_levels(sql::Connection& conn,
                                                             std::span<const std::string> start,
                                                             int64_t max_depth, WalkEdges edges,
                                                             size_t in_memory_frontier, const EdgeIndex* cached) {
  std::unordered_map<std::string, int64_t> depth;
  std::vector<std::string> frontier;
  for (const std::string& name : start)
    if (depth.try_emplace(name, 0).second) frontier.push_back(name);
  std::string_view filter = walk_filter(edges);
  int64_t level = 1;
  if (cached) in_memory_frontier = 0;
  for (; level <= max_depth && !frontier.empty() && frontier.size() < in_memory_frontier; ++level) {
    std::vector<std::string> next;
    HV_TRY(for_each_chunk(std::span<const std::string>(frontier), kInListChunk,
                          [&](std::span<const std::string> chunk) -> Status {
                            HV_TRY(expand_chunk(conn, kTargetsOfSourcesHeadSql, filter, chunk, level, depth, next));
                            return expand_chunk(conn, kSourcesOfTargetsHeadSql, filter, chunk, level, depth, next);
                          }));
    frontier = std::move(next);
  }
  if (level > max_depth || frontier.empty()) return depth;

  EdgeIndex loaded;
  const EdgeIndex* found = nullptr;
  if (cached) {
    found = cached;
  } else {
    HV_ASSIGN(loaded, load_edge_index(conn, edges));
    found = &loaded;
  }
  const EdgeIndex& index = *found;
  std::vector<uint32_t> ids;
  for (const std::string& name : frontier)
    if (auto it = index.id.find(name); it != index.id.end()) ids.push_back(it->second);
  for (; level <= max_depth && !ids.empty(); ++level) {
    std::vector<uint32_t> next;
    for (uint32_t from : ids)
      for (uint32_t to : index.next[from])
        if (depth.try_emplace(*index.name[to], level).second) next.push_back(to);
    ids = std::move(next);
  }
  return depth;
}

}  // namespace holvek
