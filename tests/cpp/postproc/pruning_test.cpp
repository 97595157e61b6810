// Flow path repair and orphan deletion.
#include "postproc/pruning.h"

#include <gtest/gtest.h>

#include "graph/query_fixture.h"

namespace holvek {
namespace {

using testing::QueryStore;

// Runs prune_orphaned_graph_structures on a store database and checks both the counts it returns
// and the rows it leaves behind. A test builds nodes and flows through the fixture, deletes nodes
// so that flows, memberships and other rows point at nothing, then prunes, handing in one of the
// stubs that stand for the community refresh. A count of zero is left out of the returned map, so
// an expected map states the complete outcome. Foreign keys are off unless a test switches them on
// before it inserts rows.
Result<std::string> no_communities(sql::Connection&) { return std::string(R"({"deleted":0,"updated":0})"); }
Result<std::string> three_communities(sql::Connection&) { return std::string(R"({"deleted":1,"updated":2})"); }
Result<std::string> broken_refresh(sql::Connection&) { return fail(GraphError::sqlite("disk I/O error")); }

class Pruning : public QueryStore {
 protected:
  // The stale rows these tests prune cannot be made with the store's
  // foreign keys on.
  void SetUp() override {
    QueryStore::SetUp();
    exec("PRAGMA foreign_keys = OFF");
  }
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    auto st = conn.prepare(sql);
    EXPECT_TRUE(st.has_value()) << st.error().message();
    while (st->step().value_or(false)) out.emplace_back(st->raw_text(0));
    return out;
  }
  // Nodes 1..n in files f1.py, f1.py, f2.py, ...
  void nodes(int n) {
    for (int i = 1; i <= n; ++i)
      exec("INSERT INTO nodes (id, kind, name, qualified_name, file_path, line_start, line_end, is_test, "
           "updated_at) VALUES (" + std::to_string(i) + ", 'Function', 'n" + std::to_string(i) + "', 'q" +
           std::to_string(i) + "', 'f" + std::to_string((i + 1) / 2) + ".py', 1, 2, 0, 0)");
  }
  // Stores node_count and file_count as 0, whatever the path holds, so a test can tell a flow that
  // the repair rewrote from one it left alone. With memberships false the flow exists through
  // path_json alone.
  void flow(int id, int entry, const std::string& path, bool memberships = true) {
    exec("INSERT INTO flows (id, name, entry_point_id, depth, node_count, file_count, path_json) VALUES (" +
         std::to_string(id) + ", 'f', " + std::to_string(entry) + ", 1, 0, 0, '" + path + "')");
    if (!memberships) return;
    std::string ids = path.substr(1, path.size() - 2);
    size_t pos = 0;
    int position = 0;
    // For "4,7,9" pos takes the values 0, 2 and 4, and the 6 after the last id is past the length
    // 5 and ends the loop. The ids get positions 0, 1 and 2.
    while (!ids.empty() && pos <= ids.size()) {
      size_t comma = ids.find(',', pos);
      if (comma == std::string::npos) comma = ids.size();
      exec("INSERT INTO flow_memberships VALUES (" + std::to_string(id) + ", " + ids.substr(pos, comma - pos) + ", " +
           std::to_string(position++) + ")");
      pos = comma + 1;
    }
  }
  std::unordered_map<std::string, int64_t> prune(CommunityStatsRefresh refresh = no_communities) {
    auto r = prune_orphaned_graph_structures(conn, refresh);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r.value_or(std::unordered_map<std::string, int64_t>{});
  }
  using Counts = std::unordered_map<std::string, int64_t>;
};

TEST_F(Pruning, NothingStaleNothingReported) {
  nodes(2);
  flow(1, 1, "[1,2]");
  EXPECT_TRUE(prune().empty());
  // The refresh result is summed into one entry: 1 deleted and 2 updated give 3.
  EXPECT_EQ(prune(three_communities), (Counts{{"communities", 3}}));
}

TEST_F(Pruning, RepairsPathsAndCascades) {
  nodes(9);
  flow(1, 4, "[4,7,9]");  // loses 7
  flow(2, 4, "[4,7,9]");  // loses its entry 4
  flow(3, 5, "[5,6]");    // all nodes go
  flow(4, 1, "[1,2]");    // unchanged
  exec("INSERT INTO flow_snapshots (flow_id, name, entry_point) VALUES (3, 'x', 'y'), (4, 'x', 'y')");
  exec("INSERT INTO risk_index (node_id, qualified_name) VALUES (5, 'q5'), (1, 'q1')");
  exec("INSERT INTO community_summaries (community_id, name) VALUES (8, 'gone')");
  exec("DELETE FROM nodes WHERE id IN (5, 6, 7)");
  // Flow 2 now enters at node 3, which goes next, while nodes 4 and 9 of its path survive. The
  // repair has to pick a new entry, the first survivor, 4.
  exec("UPDATE flows SET entry_point_id = 3 WHERE id = 2");
  exec("DELETE FROM nodes WHERE id = 3");
  auto result = prune();
  // The four memberships are node 7 in flows 1 and 2, and nodes 5 and 6 in flow 3. Flow 3 has no
  // node left, so it counts as deleted and not as repaired.
  EXPECT_EQ(result, (Counts{{"flows_repaired", 2},
                            {"flow_memberships", 4},
                            {"flows", 1},
                            {"flow_snapshots", 1},
                            {"community_summaries", 1},
                            {"risk_index", 1}}));
  EXPECT_EQ(rows("SELECT id || ':' || path_json || ':' || node_count || ':' || file_count || ':' || entry_point_id "
                 "FROM flows ORDER BY id"),
            (std::vector<std::string>{"1:[4,9]:2:2:4", "2:[4,9]:2:2:4", "4:[1,2]:0:0:1"}));
  EXPECT_TRUE(prune().empty());
}

TEST_F(Pruning, FlowRepairedFromItsPathKeepsItsNewMemberships) {
  nodes(4);
  flow(1, 2, "[2,3,4]", false);
  exec("DELETE FROM nodes WHERE id = 3");
  // The repair writes rows for the surviving path itself and closes the gap, so node 4 moves from
  // position 2 to 1.
  EXPECT_EQ(prune(), (Counts{{"flows_repaired", 1}}));
  EXPECT_EQ(rows("SELECT node_id || '@' || position FROM flow_memberships ORDER BY position"),
            (std::vector<std::string>{"2@0", "4@1"}));
  EXPECT_EQ(rows("SELECT path_json FROM flows"), (std::vector<std::string>{"[2,4]"}));
}

TEST_F(Pruning, SnapshotsOfDeletedFlowsGoFirstUnderForeignKeys) {
  // With keys enforced, the order of the deletions matters as well as their outcome.
  exec("PRAGMA foreign_keys = ON");
  nodes(3);
  flow(1, 1, "[1,2]");
  flow(2, 3, "[3]");
  exec("INSERT INTO flow_snapshots (flow_id, name, entry_point) VALUES (1, 'a', 'q1'), (2, 'b', 'q3')");
  exec("DELETE FROM nodes WHERE id IN (1, 2)");
  EXPECT_EQ(prune(), (Counts{{"flow_memberships", 2}, {"flows", 1}, {"flow_snapshots", 1}}));
  EXPECT_EQ(rows("SELECT flow_id FROM flow_snapshots"), (std::vector<std::string>{"2"}));
}

TEST_F(Pruning, ErrorsEndTheRun) {
  nodes(1);
  flow(1, 1, "[1,", false);
  auto bad = prune_orphaned_graph_structures(conn, no_communities);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message().substr(0, 12), "json error: ");
  // The unreadable path would end the next run before it reached the refresh.
  exec("DELETE FROM flows");
  auto refresh = prune_orphaned_graph_structures(conn, broken_refresh);
  ASSERT_FALSE(refresh.has_value());
  EXPECT_EQ(refresh.error().message(), "sqlite error: disk I/O error");
}

TEST_F(Pruning, MissingTableIsSkippedOtherErrorsAreReported) {
  nodes(1);
  exec("INSERT INTO risk_index (node_id, qualified_name) VALUES (7, 'q7')");
  exec("DROP TABLE flow_snapshots");
  EXPECT_EQ(prune(), (Counts{{"risk_index", 1}}));
  // A read-only database makes the deletions fail with another error.
  exec("INSERT INTO risk_index (node_id, qualified_name) VALUES (8, 'q8')");
  exec("PRAGMA query_only = ON");
  auto r = prune_orphaned_graph_structures(conn, no_communities);
  exec("PRAGMA query_only = OFF");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message().substr(0, 14), "sqlite error: ");
}

}  // namespace
}  // namespace holvek
