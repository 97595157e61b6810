// FlowInput reading and the flow writers.
#include "graph/flows/flow_records.h"

#include <map>

#include "../query_fixture.h"

namespace holvek {
namespace {

using testing::QueryStore;

// Objects are read by field name in any order, and an unknown field such as extra is skipped
// whatever it holds. Arrays are read by position: name, entry point id, depth, node count, file
// count, criticality, then the optional path, kind, truncated and truncation reason.
TEST(FlowInputReader, ObjectAndArrayForms) {
  auto flows = parse_flow_inputs(
      R"( [{"criticality":1,"name":"n","entry_point_id":7,"depth":2,"node_count":3,"file_count":1,"extra":[1,{}],
           "path":[7,8],"kind":"","truncated":true,"truncation_reason":null},
          ["m",8,0,1,1,0.25]] )");
  ASSERT_TRUE(flows.has_value()) << flows.error().message();
  ASSERT_EQ(flows->size(), 2u);
  // The text holds the integer 1; integers are accepted for criticality, while a float such as 2.0
  // is refused for the integer fields.
  EXPECT_EQ((*flows)[0].criticality, 1.0);
  EXPECT_EQ((*flows)[0].path, (std::vector<int64_t>{7, 8}));
  EXPECT_TRUE((*flows)[0].truncated);
  EXPECT_FALSE((*flows)[0].truncation_reason);
  // The second flow stops after its six required values, so the kind and path come from defaults.
  EXPECT_EQ((*flows)[1].kind, "reachable_set");
  EXPECT_TRUE((*flows)[1].path.empty());
}

// Each text is refused for one reason. Only the start of the message is compared, and the
// position, which differs by text, is checked just for being there.
TEST(FlowInputReader, RefusesWithMessages) {
  struct Case {
    const char* text;
    const char* message_start;
  };
  const Case cases[] = {
      {R"([{"name":"a","name":"b"}])", "json error: duplicate field `name`"},
      {R"([{"name":"a","entry_point_id":1,"depth":1,"node_count":1,"criticality":0}])",
       "json error: missing field `file_count`"},
      {R"([{"name":"a","entry_point_id":1,"depth":2.0,"node_count":1,"file_count":1,"criticality":0}])",
       "json error: invalid type: floating point `2.0`, expected i64"},
      {R"([["a",1,2,3]])", "json error: invalid length 4, expected struct FlowInput with 10 elements"},
      {R"([3])", "json error: invalid type: integer `3`, expected struct FlowInput"},
      {R"({"name":"a"})", "json error: invalid type: map, expected a sequence"},
      {R"([["a",1,2,3,4,"x"]])", "json error: invalid type: string \"x\", expected f64"},
      {R"([["a",1,2,3,4,0.5,[],"k",false,null,1]])", "json error: "},
      {R"([["a",1,2,3,4,0.5,[1.5]]])", "json error: invalid type: floating point"},
      {R"([["a",1,2,3,4,0.5,[],null]])", "json error: invalid type: null, expected a string"},
      {R"([] x)", "json error: trailing characters"},
  };
  for (const Case& c : cases) {
    auto r = parse_flow_inputs(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_TRUE(r.error().message().starts_with(c.message_start)) << c.text << " -> " << r.error().message();
    EXPECT_NE(r.error().message().find(" at line "), std::string::npos) << r.error().message();
  }
}

class FlowWriters : public QueryStore {
 protected:
  // The table name is joined into the SQL because a bound parameter cannot stand for a table.
  // COUNT(*) yields a row even for an empty table, so step must report one.
  int64_t count(const std::string& table) {
    auto stmt = conn.prepare("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(stmt.has_value());
    EXPECT_TRUE(*stmt->step());
    return stmt->raw_int(0);
  }
};

TEST_F(FlowWriters, ReplaceAllAndByEntryPoint) {
  node("Function", "main", "a.py");
  node("Function", "other", "a.py");
  // Paths [1,2,1] and [2,1] give two members each, because a node joins a flow once.
  auto n = store_flows_json(conn, R"([["x",1,1,2,1,0.5,[1,2,1]],["y",2,1,2,1,0.4,[2,1]]])");
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(count("flow_memberships"), 4);  // the repeated id keeps its first position
  // Ids start at 1 in the fresh table, so this snapshot belongs to flow x.
  exec("INSERT INTO flow_snapshots (flow_id, name, entry_point) VALUES (1, 'x', 'main')");

  // Same entry point (node 1): flow 1 and its snapshot go; flow 2 stays.
  n = insert_flows_json(conn, R"([{"name":"x2","entry_point_id":1,"depth":1,"node_count":1,"file_count":1,
                                   "criticality":0.9},["ghost",99,0,0,0,0]])");
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 2);
  // y stays, and x2 and ghost are added: 2 - 1 + 2 = 3. Entry point 99 has no node, and the flow
  // is stored all the same.
  EXPECT_EQ(count("flows"), 3);
  EXPECT_EQ(count("flow_snapshots"), 0);
  // Only y's members are left, since neither new flow gives a path.
  EXPECT_EQ(count("flow_memberships"), 2);

  // A reading error touches nothing.
  EXPECT_FALSE(store_flows_json(conn, R"([["a",1,2.5,1,1,0]])").has_value());
  EXPECT_EQ(count("flows"), 3);
  // An empty list is valid input and clears the tables, unlike the unreadable one above.
  EXPECT_EQ(*store_flows_json(conn, "[]"), 0);
  EXPECT_EQ(count("flows"), 0);
  EXPECT_EQ(count("flow_memberships"), 0);
}

// Flows go in many rows per statement: each one's members must still find
// its id, across full statements and the short last one, and ids go on from
// those of flows deleted before.
TEST_F(FlowWriters, ManyFlowsKeepTheirIdsAndMembers) {
  // Takes ids 1 and 2, so the first of the 150 flows must get id 3.
  ASSERT_TRUE(store_flows_json(conn, R"([["old",1,1,2,1,0.5,[1,2]],["old2",1,1,2,1,0.5,[3]]])").has_value());
  std::vector<FlowInput> flows(150);
  for (size_t i = 0; i < flows.size(); ++i) {
    flows[i].name = "f" + std::to_string(i);
    flows[i].entry_point_id = static_cast<int64_t>(i);
    // Paths hold 1 to 7 ids, and no id is shared between flows (k stays below 10), so a member
    // filed under the wrong flow shows up. Flow 8 gets 1080 and 1081, then 1080 again from the
    // next line: three ids in its path, two members.
    for (size_t k = 0; k <= i % 7; ++k) flows[i].path.push_back(static_cast<int64_t>(1000 + i * 10 + k));
    if (i % 4 == 0) flows[i].path.push_back(flows[i].path.front());  // a repeat keeps its first position
    // Every third flow has a reason and the others null, so both kinds of value meet in one
    // statement.
    flows[i].truncation_reason = i % 3 ? std::nullopt : std::optional<std::string>("max_depth");
  }
  auto n = replace_all_flows(conn, flows);
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_EQ(*n, 150);

  auto stmt = conn.prepare("SELECT id, name, path_json, truncation_reason FROM flows ORDER BY id");
  ASSERT_TRUE(stmt.has_value());
  std::map<int64_t, size_t> flow_of_id;
  for (size_t i = 0; i < flows.size(); ++i) {
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(stmt->raw_int(0), static_cast<int64_t>(3 + i));
    EXPECT_EQ(stmt->raw_text(1), flows[i].name);
    // The stored path keeps the repeated id; only the memberships drop it.
    EXPECT_EQ(stmt->raw_text(2), path_to_json(flows[i].path));
    EXPECT_EQ(stmt->is_null(3), !flows[i].truncation_reason);
    flow_of_id[stmt->raw_int(0)] = i;
  }
  EXPECT_FALSE(*stmt->step());

  std::map<int64_t, std::vector<int64_t>> members;
  // Rowid order is the order of writing, so the check below also proves that positions count up
  // from 0 without gaps within each flow.
  auto rows = conn.prepare("SELECT flow_id, node_id, position FROM flow_memberships ORDER BY rowid");
  ASSERT_TRUE(rows.has_value());
  while (*rows->step()) {
    std::vector<int64_t>& m = members[rows->raw_int(0)];
    EXPECT_EQ(rows->raw_int(2), static_cast<int64_t>(m.size()));
    m.push_back(rows->raw_int(1));
  }
  // Holds because the shortest path still has one id; a flow without a path would have no rows
  // here.
  ASSERT_EQ(members.size(), flows.size());
  for (const auto& [id, nodes] : members) {
    std::vector<int64_t> expected = flows[flow_of_id.at(id)].path;
    // Takes off the repeat that was added to every fourth flow.
    if (flow_of_id.at(id) % 4 == 0) expected.pop_back();
    EXPECT_EQ(nodes, expected) << "flow " << id;
  }
}

TEST_F(FlowWriters, FailedInsertKeepsOldFlows) {
  ASSERT_TRUE(store_flows_json(conn, R"([["x",1,1,2,1,0.5,[1,2]]])").has_value());
  // The trigger lets ok through and refuses bad, so the write fails midway. In SQLite, ABORT
  // undoes only the failing statement and leaves the transaction open, so the writer must roll
  // back itself to bring the old flows back.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON flows WHEN NEW.name = 'bad' BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto r = store_flows_json(conn, R"([["ok",1,1,2,1,0.5,[1]],["bad",1,1,2,1,0.5,[]]])");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message().starts_with("sqlite error: "));
  EXPECT_EQ(count("flows"), 1);
  EXPECT_EQ(count("flow_memberships"), 2);
  // A transaction left open would make the connection's next BEGIN fail.
  EXPECT_FALSE(conn.in_transaction());
}

}  // namespace
}  // namespace holvek
