// level_walk.cpp: the level-by-level walk behind the impact radius and the
// local subgraph.
#include "graph/impact/level_walk.h"

#include <string_view>
#include <vector>

#include "graph/in_list.h"

namespace holvek {

namespace {

// Finds the names within a number of steps of some start names, treating edges as undirected and
// recording each name at the first level that reaches it. walk_levels begins with SQL, two
// statements per chunk of the frontier, and once the frontier is large enough loads the edges into
// an EdgeIndex and finishes in memory. Its depth map passes through both phases and doubles as the
// visited set. walk_index does the same walk wholly over numbers, for callers that already hold an
// index. The trust filter is applied in SQL, so an index from load_edge_index contains just the
// edges that may be followed.
constexpr std::string_view kTrustedBridgeFilterSql = " AND " HV_TRUSTED_BRIDGE_CONDITION_SQL;

// WHERE 1 gives the optional filter, which starts with AND, a clause to extend.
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
    // The first level to reach a name wins, and levels run in ascending order, so the stored depth
    // is the shortest distance. A cycle back to a known name adds nothing.
    auto [it, fresh] = depth.try_emplace(std::move(name), level);
    if (fresh) next.push_back(it->first);
  }
}

}  // namespace

// Numbers are positions in `name` and `next`, which therefore must grow together.
uint32_t EdgeIndex::intern(std::string text) {
  auto [it, fresh] = id.try_emplace(std::move(text), static_cast<uint32_t>(name.size()));
  if (fresh) {
    // Points at the key inside `id`, so an entry must not be erased from that map while `name` is
    // in use.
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
    // An edge from a name to itself lists it twice among its own neighbours, which the visited
    // checks of the walks absorb.
    index.next[s].push_back(t);
    index.next[t].push_back(s);
  }
}

// levels[d] holds the names d steps away, each name in one level. levels[0] exists even for an
// empty start, and no later level is empty. The start numbers must come from this index.
std::vector<std::vector<uint32_t>> walk_index(const EdgeIndex& index, std::span<const uint32_t> start,
                                              int64_t max_depth) {
  std::vector<char> seen(index.name.size(), 0);
  std::vector<std::vector<uint32_t>> levels(1);
  for (uint32_t id : start)
    if (!seen[id]) {
      seen[id] = 1;
      levels[0].push_back(id);
    }
  for (int64_t level = 1; level <= max_depth; ++level) {
    std::vector<uint32_t> next;
    for (uint32_t from : levels.back())
      for (uint32_t to : index.next[from])
        if (!seen[to]) {
          seen[to] = 1;
          next.push_back(to);
        }
    if (next.empty()) break;
    // Pushed after the loops above are done, because growing `levels` could invalidate the back()
    // they iterate over.
    levels.push_back(std::move(next));
  }
  return levels;
}

// With edges a -> b and c -> b, start a and max_depth 2, the result is a 0, b 1, c 2, since the
// second edge is followed backwards. A max_depth of 0 returns the start names alone.
Result<std::unordered_map<std::string, int64_t>> walk_levels(sql::Connection& conn,
                                                             std::span<const std::string> start,
                                                             int64_t max_depth, WalkEdges edges,
                                                             size_t in_memory_frontier) {
  std::unordered_map<std::string, int64_t> depth;
  std::vector<std::string> frontier;
  for (const std::string& name : start)
    if (depth.try_emplace(name, 0).second) frontier.push_back(name);
  std::string_view filter = walk_filter(edges);
  int64_t level = 1;
  // `level` outlives this loop so that the in-memory phase continues the count. An
  // in_memory_frontier of 0 skips the SQL phase altogether.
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

  HV_ASSIGN(const EdgeIndex index, load_edge_index(conn, edges));
  // A frontier name missing from the index has no edge that may be followed, so it is dropped.
  std::vector<uint32_t> ids;
  for (const std::string& name : frontier)
    if (auto it = index.id.find(name); it != index.id.end()) ids.push_back(it->second);
  for (; level <= max_depth && !ids.empty(); ++level) {
    std::vector<uint32_t> next;
    for (uint32_t from : ids)
      for (uint32_t to : index.next[from])
        if (depth.try_emplace(*index.name[to], level).second) next.push_back(to);
    // Holds just the names new at this level, so the loop ends once a level finds none, even below
    // max_depth.
    ids = std::move(next);
  }
  return depth;
}

}  // namespace holvek
