// The level walk gives the same names and depths whether it looks each
// level up in the database, finishes in memory over every walkable edge or
// runs over a loaded index from the start.
#include "graph/impact/level_walk.h"

#include "graph/query_fixture.h"

namespace holvek {
namespace {

// Walks one small edge graph from "a" by several routes and demands equal name-to-depth maps. At
// each depth and edge kind the walk by database lookups serves as the reference for the walks that
// switch to memory and for the walk over a loaded index. The literal maps at the end then fix the
// depths themselves at depth 10, so agreement between the routes is not the only check.
class LevelWalk : public testing::QueryStore {};

TEST_F(LevelWalk, InMemoryFinishMatchesLookups) {
  edge("CALLS", "a", "b");
  edge("CALLS", "b", "c");
  edge("CALLS", "d", "c");  // reached backwards
  edge("CALLS", "c", "c");
  edge("CALLS", "a", "e");
  edge("CONTAINS", "e", "f");
  edge("CALLS", "f", "b");  // a shorter way to b exists
  exec("INSERT INTO edges (kind, source_qualified, target_qualified, file_path, line, confidence_tier, updated_at) "
       "VALUES ('CROSS_ARTIFACT', 'c', 'g', 'x', 1, 'MEDIUM', 0), ('CROSS_ARTIFACT', 'd', 'h', 'x', 1, NULL, 0), "
       "('CROSS_ARTIFACT', 'h', '<Unresolved:i>', 'x', 1, 'HIGH', 0)");
  const std::vector<std::string> start = {"a"};
  for (WalkEdges kind : {WalkEdges::All, WalkEdges::TrustedBridges}) {
    auto index = load_edge_index(conn, kind);
    ASSERT_TRUE(index.has_value()) << index.error().message();
    const uint32_t a = index->id.at("a");
    for (int64_t depth : {-1, 0, 1, 2, 3, 4, 10}) {
      // A switch value far above the nine names in this graph keeps the walk on database lookups.
      auto lookups = walk_levels(conn, start, depth, kind, 1000000);
      ASSERT_TRUE(lookups.has_value()) << lookups.error().message();
      for (size_t switch_at : {0, 1, 2}) {
        auto mixed = walk_levels(conn, start, depth, kind, switch_at);
        ASSERT_TRUE(mixed.has_value()) << mixed.error().message();
        EXPECT_EQ(*mixed, *lookups) << "depth " << depth << " switch at " << switch_at;
      }
      std::unordered_map<std::string, int64_t> by_levels;
      // The start id is given twice to cover repeated seeds. The position in the result is the
      // depth, so levels[2] holds the ids two steps away.
      std::vector<std::vector<uint32_t>> levels = walk_index(*index, std::vector<uint32_t>{a, a}, depth);
      for (size_t level = 0; level < levels.size(); ++level) {
        EXPECT_FALSE(levels[level].empty());
        for (uint32_t id : levels[level]) by_levels.emplace(*index->name[id], static_cast<int64_t>(level));
      }
      EXPECT_EQ(by_levels, *lookups) << "depth " << depth;
    }
  }
  auto all = walk_levels(conn, start, 10, WalkEdges::All);
  EXPECT_EQ(*all, (std::unordered_map<std::string, int64_t>{{"a", 0}, {"b", 1}, {"e", 1}, {"c", 2}, {"f", 2},
                                                            {"d", 3}, {"g", 3}, {"h", 4}, {"<Unresolved:i>", 5}}));
  // Compared with the map above, g is gone because its only edge is a MEDIUM bridge, and
  // <Unresolved:i> because of its target name, despite the HIGH tier. h stays at 4, since a NULL
  // tier is followed.
  auto trusted = walk_levels(conn, start, 10, WalkEdges::TrustedBridges);
  EXPECT_EQ(*trusted, (std::unordered_map<std::string, int64_t>{{"a", 0}, {"b", 1}, {"e", 1}, {"c", 2}, {"f", 2},
                                                                {"d", 3}, {"h", 4}}));
}

}  // namespace
}  // namespace holvek
