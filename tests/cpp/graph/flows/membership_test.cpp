// Deleting flows by id and the member-name lookups, over lists longer than
// one IN-list chunk.
#include "graph/flows/membership.h"

#include "../query_fixture.h"
#include "graph/flows/flow_records.h"
#include "graph/flows/flows.h"

namespace holvek {
namespace {

using testing::QueryStore;

// Builds small flow tables in a query store and checks what the flow functions leave behind or
// return, and also which SQL they issue. Turning on statement recording just before a call lets a
// test read the placeholder count of each chunk. Ids come from insertion order, so the numbers in
// the JSON and the loops rely on a store that starts empty.
class FlowMembership : public QueryStore {
 protected:
  int64_t count(const std::string& sql) {
    auto stmt = conn.prepare(sql);
    EXPECT_TRUE(stmt.has_value());
    EXPECT_TRUE(*stmt->step());
    return stmt->raw_int(0);
  }
};

TEST_F(FlowMembership, DeleteByIdsInChunks) {
  std::string flows = "[";
  // Each flow gets one member, so flows and memberships must shrink in step: 460 less 451 leaves 9
  // of both.
  for (int i = 0; i < 460; ++i) flows += std::string(i ? "," : "") + "[\"f\",1,0,1,1,0,[" + std::to_string(i) + "]]";
  flows += "]";
  ASSERT_EQ(*store_flows_json(conn, flows), 460);
  exec("INSERT INTO flow_snapshots (flow_id, name, entry_point) VALUES (451, 'f', 'e'), (455, 'f', 'e')");
  std::vector<int64_t> ids;
  for (int64_t id = 1; id <= 451; ++id) ids.push_back(id);
  // An id without a flow still takes a placeholder: 452 ids split into 450 and 2, and the call
  // succeeds.
  ids.push_back(9999);
  record_statements();
  ASSERT_TRUE(delete_flows_by_ids(conn, ids).has_value());
  EXPECT_EQ(placeholder_counts("DELETE FROM flows WHERE id IN"), (std::vector<size_t>{450, 2}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM flows"), 9);
  EXPECT_EQ(count("SELECT COUNT(*) FROM flow_memberships"), 9);
  EXPECT_EQ(count("SELECT COUNT(*) FROM flow_snapshots"), 1);
  // Dropping the earlier records proves that an empty id list issues no statement.
  statements.clear();
  ASSERT_TRUE(delete_flows_by_ids(conn, {}).has_value());
  EXPECT_TRUE(statements.empty());
}

TEST_F(FlowMembership, MemberNamesSkipDeletedNodesAndAddEntries) {
  node("Function", "entry", "a.py");
  node("Function", "m1", "a.py");
  node("Function", "m2", "a.py");
  ASSERT_TRUE(store_flows_json(conn, R"([["x",1,1,2,1,0.5,[2,3]],["y",2,1,2,1,0.25,[2]]])").has_value());
  // Removing the node directly leaves its membership row in flow 1.
  exec("DELETE FROM nodes WHERE id = 3");
  int64_t both[] = {1, 2};
  auto names = flow_member_qualified_names(conn, both);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::unordered_set<std::string>{"a.py::entry", "a.py::m1"}));
  EXPECT_EQ(*count_flow_memberships(conn, 3), 1);  // a deleted member still counts
  EXPECT_EQ(*get_flow_criticalities_for_node(conn, 2), (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(*get_flow_qualified_names(conn, 1), (std::unordered_set<std::string>{"a.py::m1"}));

  std::vector<int64_t> many;
  for (int64_t id = 1; id <= 451; ++id) many.push_back(id);
  record_statements();
  auto per_flow = get_flow_qualified_names_for_flows(conn, many);
  ASSERT_TRUE(per_flow.has_value());
  EXPECT_EQ(per_flow->size(), 451u);
  // Only flows 1 and 2 exist, yet each requested id has an entry.
  EXPECT_TRUE(per_flow->at(300).empty());
  EXPECT_EQ(placeholder_counts("WHERE fm.flow_id IN"), (std::vector<size_t>{450, 1}));
  int64_t nodes[] = {2, 3, 1};
  auto flow_ids = get_flow_ids_by_node_ids(conn, nodes);
  ASSERT_TRUE(flow_ids.has_value());
  EXPECT_EQ(flow_ids->size(), 2u);
}

}  // namespace
}  // namespace holvek
