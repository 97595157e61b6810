// The community store: the strict record reader, the full and the subset
// replace, incremental detection, the statistics refresh and the listing.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "graph/loaders.h"
#include "graph/query_fixture.h"
#include "postproc/communities/communities.h"

namespace holvek {
namespace {

// The helpers read the tables through plain SQL, so the expectations rest on what was written and
// not on what the store functions report about it.
class CommunityStore : public testing::QueryStore {
 protected:
  // Expects a query that yields a row, as an aggregate does; just the first column of the first
  // row is read.
  int64_t count(const std::string& sql) {
    auto stmt = conn.prepare(sql);
    EXPECT_TRUE(stmt.has_value());
    auto row = stmt->step();
    EXPECT_TRUE(row.has_value() && *row);
    return stmt->raw_int(0);
  }
  std::string text(const std::string& sql) {
    auto stmt = conn.prepare(sql);
    EXPECT_TRUE(stmt.has_value());
    auto row = stmt->step();
    EXPECT_TRUE(row.has_value() && *row) << sql;
    // SQLite text stays valid only as long as its statement, so it is copied into a string before
    // stmt goes out of scope.
    return std::string(stmt->raw_text(0));
  }
  // community id of the node, -1 for NULL.
  int64_t community_of(const std::string& qn) {
    // The name is pasted into the SQL as it is, so it must not contain a single quote. A node that
    // does not exist gives no row and fails the check in count, which keeps it apart from the -1
    // of a node without a community.
    return count("SELECT COALESCE(community_id, -1) FROM nodes WHERE qualified_name = '" + qn + "'");
  }
  void store(const std::string& json) {
    auto r = store_communities_json(conn, json);
    // ASSERT leaves only this helper. The calling test records the failure but carries on with its
    // next line.
    ASSERT_TRUE(r.has_value()) << r.error().message();
  }
  // A snapshot of everything the store writes.
  std::string snapshot() {
    // The parts are communities, node assignments and the number of summaries, for example
    // 1:old:1|a.py::a=1|1. group_concat over no rows is NULL, and joining NULL with || would make
    // the whole string NULL, hence the COALESCE around each list.
    return text("SELECT COALESCE((SELECT group_concat(id || ':' || name || ':' || size, ',') FROM communities), '') "
                "|| '|' || COALESCE((SELECT group_concat(qualified_name || '=' || COALESCE(community_id, ''), ',') "
                "FROM nodes), '') || '|' || (SELECT COUNT(*) FROM community_summaries)");
  }
};

TEST_F(CommunityStore, ReaderRefusesWhatIsNotACommunityList) {
  node("Function", "a", "a.py");
  store(R"([{"name":"old","size":1,"members":["a.py::a"]}])");
  // The summary is written by hand so that a refused list which still cleared this table would
  // change the snapshot.
  exec("INSERT INTO community_summaries (community_id, name) VALUES (1, 'old')");
  const std::string before = snapshot();
  struct Case {
    const char* json;
    const char* message;
  };
  // Columns count from 1. They point at the first character of a wrong or surplus item, or at the
  // closing brace or bracket when something is missing. In the first case that brace is the 13th
  // character. The size in the last case is one more than a signed 64-bit integer can hold.
  const std::vector<Case> cases = {
      {R"([{"name":"x"}])", "json error: missing field `size` at line 1 column 13"},
      {R"([{"size":1}])", "json error: missing field `name` at line 1 column 11"},
      {R"([{"name":"x","size":1,"level":1,"level":2}])", "json error: duplicate field `level` at line 1 column 33"},
      {R"([{"name":"x","size":1,"level":1.0}])", "json error: invalid type: floating point `1.0`, expected i64 at line 1 column 31"},
      {R"([{"name":null,"size":1}])", "json error: invalid type: null, expected a string at line 1 column 10"},
      {R"([{"name":"x","size":1,"members":"a"}])", "json error: invalid type: string \"a\", expected a sequence at line 1 column 33"},
      {R"([[]])", "json error: invalid length 0, expected struct CommunityInput with 7 elements at line 1 column 3"},
      {R"([["x",0,0.5]])", "json error: invalid length 3, expected struct CommunityInput with 7 elements at line 1 column 12"},
      {R"([["x",0,0.5,1,"","",[],9]])", "json error: trailing characters at line 1 column 24"},
      {R"([5])", "json error: invalid type: integer `5`, expected struct CommunityInput at line 1 column 2"},
      {R"({"name":"x"})", "json error: invalid type: map, expected a sequence at line 1 column 1"},
      {R"([] x)", "json error: trailing characters at line 1 column 4"},
      {R"([{"name":"x","size":9223372036854775808}])", "json error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 21"},
  };
  for (const Case& c : cases) {
    auto r = store_communities_json(conn, c.json);
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error().message(), c.message) << c.json;
    // A transaction left open here would swallow the next case and whatever the connection does
    // afterwards.
    EXPECT_FALSE(conn.in_transaction());
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(CommunityStore, RecordFormsAndDefaults) {
  // A record may be an object, whose unknown keys are ignored, or an array in the order name,
  // level, cohesion, size, language, description, members. The last three may be left out of the
  // array, so four elements are the shortest form.
  store(R"([{"name":"obj","size":3,"extra":{"k":[1,2]}},["arr",2,0.5,4],["full",1,1,5,"rust","d",[]]])");
  // quote() makes the difference between an empty string and NULL visible: the defaults must be
  // stored as '' and not as NULL.
  EXPECT_EQ(text("SELECT group_concat(name || '/' || level || '/' || cohesion || '/' || size || '/' || "
                 "quote(dominant_language) || '/' || quote(description), ';') FROM (SELECT * FROM communities ORDER BY id)"),
            "obj/0/0.0/3/''/'';arr/2/0.5/4/''/'';full/1/1.0/5/'rust'/'d'");
}

TEST_F(CommunityStore, ReplaceAssignsMembersAndNeverReusesIds) {
  for (int i = 0; i < 451; ++i) node("Function", "f" + std::to_string(i), "a.py");
  std::string members;
  for (int i = 0; i < 451; ++i) members += std::string(i ? "," : "") + "\"a.py::f" + std::to_string(i) + "\"";
  // f0 is claimed by both records, and nowhere names no node, which must not fail the store.
  store(R"([{"name":"big","size":1,"members":[)" + members + R"(]},{"name":"x","size":0,"members":["a.py::f0","nowhere"]}])");
  // The first record lists 451 nodes, but f0 has moved to the second, which leaves 450. The stated
  // size of 1 plays no part in the assignment.
  EXPECT_EQ(count("SELECT COUNT(*) FROM nodes WHERE community_id = 1"), 450);
  EXPECT_EQ(community_of("a.py::f0"), 2);  // the later record wins
  exec("INSERT INTO community_summaries (community_id, name) VALUES (1, 'big')");

  // An empty list is a valid replacement: it removes the partition, its summaries and the ids on
  // the nodes.
  store("[]");
  EXPECT_EQ(count("SELECT COUNT(*) FROM communities"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM community_summaries"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM nodes WHERE community_id IS NOT NULL"), 0);
  store(R"([{"name":"same","size":1},{"name":"same","size":1}])");
  // Numbering goes on after 1 and 2 although the table was emptied in between, so an old id cannot
  // come to mean a new community. Equal names are allowed and get separate rows.
  EXPECT_EQ(text("SELECT group_concat(id) FROM communities"), "3,4");
}

TEST_F(CommunityStore, MemberChunksOf450) {
  for (int i = 0; i < 451; ++i) node("Function", "f" + std::to_string(i), "a.py");
  std::string members;
  for (int i = 0; i < 451; ++i) members += std::string(i ? "," : "") + "\"a.py::f" + std::to_string(i) + "\"";
  // Recording starts after the nodes are in place, so the setup statements stay out of the list.
  record_statements();
  store(R"([{"name":"big","size":451,"members":[)" + members + "]}]");
  // Each statement binds the community id plus its names: 450 + 1 = 451 for the full chunk, and 1
  // + 1 = 2 for the one name left over.
  EXPECT_EQ(placeholder_counts("UPDATE nodes SET community_id = ? WHERE qualified_name IN"),
            (std::vector<size_t>{451, 2}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM nodes WHERE community_id = 1"), 451);
}

TEST_F(CommunityStore, FailedReplaceLeavesThePreviousPartition) {
  node("Function", "a", "a.py");
  node("Function", "b", "a.py");
  store(R"([{"name":"old","size":2,"members":["a.py::a","a.py::b"]}])");
  exec("INSERT INTO community_summaries (community_id, name) VALUES (1, 'old')");
  // The trigger lets b be reset to NULL and refuses it only when it gets a new id. The replace
  // therefore fails late, after the old partition has been cleared and n1 has taken its member,
  // which is where a missing rollback would show.
  exec("CREATE TRIGGER refuse BEFORE UPDATE OF community_id ON nodes WHEN NEW.qualified_name = 'a.py::b' "
       "AND NEW.community_id IS NOT NULL BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::string before = snapshot();
  auto r = store_communities_json(conn, R"([{"name":"n1","size":1,"members":["a.py::a"]},{"name":"n2","size":1,"members":["a.py::b"]}])");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "sqlite error: refused");
  // Rows, assignments and the summary must all be back, so the clearing and the writing have to
  // share one transaction.
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(conn.in_transaction());

  // The subset replace meets the same trigger through its own path. In this struct the cohesion
  // stands fourth, after the size, unlike in the array form of the JSON.
  auto sub = replace_communities_subset(conn, std::vector<int64_t>{1},
                                        std::vector<CommunityInput>{{"n", 0, 1, 0.0, "", "", {"a.py::b"}}});
  ASSERT_FALSE(sub.has_value());
  EXPECT_EQ(snapshot(), before);
}

// Three communities: {a1, a2} in a.py, {b1, b2} in b.py, {c1..c6} in c.py;
// a1 calls b1.
class Incremental : public CommunityStore {
 protected:
  void SetUp() override {
    // The base fixture has to come first, because the nodes and edges below are written through
    // the store it sets up.
    CommunityStore::SetUp();
    for (const char* f : {"a.py", "b.py", "c.py"}) node("File", f, f);
    node("Function", "a1", "a.py");
    node("Function", "a2", "a.py");
    node("Function", "b1", "b.py");
    node("Function", "b2", "b.py");
    for (int i = 1; i <= 6; ++i) node("Function", "c" + std::to_string(i), "c.py");
    edge("CALLS", "a.py::a1", "a.py::a2");
    edge("CALLS", "a.py::a1", "b.py::b1");
    edge("CALLS", "b.py::b1", "b.py::b2");
    for (int i = 1; i < 6; ++i) edge("CALLS", "c.py::c" + std::to_string(i), "c.py::c" + std::to_string(i + 1));
    // The ids 1, 2 and 3 used throughout these tests come from the order of these records. A also
    // lists the File node a.py, though its size counts just the two functions, so a later test can
    // see that detection does not assign File nodes again.
    store(R"([{"name":"A","size":2,"members":["a.py::a1","a.py::a2","a.py"]},)"
          R"({"name":"B","size":2,"members":["b.py::b1","b.py::b2"]},)"
          R"({"name":"C","size":6,"members":["c.py::c1","c.py::c2","c.py::c3","c.py::c4","c.py::c5","c.py::c6"]}])");
    for (int id = 1; id <= 3; ++id)
      exec("INSERT INTO community_summaries (community_id, name) VALUES (" + std::to_string(id) + ", 's')");
  }
  // pre stands for a number of affected communities that the caller already has; without it the
  // function has to find out for itself.
  Result<int64_t> run(std::vector<std::string> files, std::optional<int64_t> pre = std::nullopt) {
    return detect_communities_incremental(conn, files, 2, pre);
  }
};

TEST_F(Incremental, NothingToDo) {
  const std::string before = snapshot();
  // An empty file list ends the run even with a nonzero count, and a count of 0 ends it even
  // though a.py has members. A file without nodes touches nothing. All three must leave the
  // summaries alone as well.
  EXPECT_EQ(*run({}, 5), 0);
  EXPECT_EQ(*run({"a.py"}, 0), 0);
  EXPECT_EQ(*run({"gone.py"}), 0);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Incremental, SubsetReplaceKeepsTheOtherCommunities) {
  // The result has two layers: the outer one carries an error, and an empty inner one means that
  // the scope is unsuitable and a full detection is needed.
  auto scope = affected_community_scope(conn, std::vector<std::string>{"a.py"});
  ASSERT_TRUE(scope.has_value() && scope->has_value());
  // a.py leads to community 1, and the call from a1 to b1 brings in its neighbour 2. The ids are
  // compared as a set because their order does not matter.
  EXPECT_EQ(std::set<int64_t>((*scope)->begin(), (*scope)->end()), (std::set<int64_t>{1, 2}));

  auto n = run({"a.py"});
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_GE(*n, 1);
  EXPECT_EQ(community_of("c.py::c1"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM community_summaries"), 1);  // C's
  // The replaced communities get fresh ids, starting after the highest one used so far, while 3
  // keeps its row and its summary.
  EXPECT_EQ(count("SELECT MIN(id) FROM communities WHERE id != 3"), 4);
  EXPECT_GE(community_of("a.py::a1"), 4);
  EXPECT_EQ(community_of("a.py"), -1);  // File nodes are not re-clustered
}

TEST_F(Incremental, AbsolutePathsUnderTheRootCountAsStoredPaths) {
  set_root("/repo");
  // With the root removed, the first path matches the stored a.py and touches community 1, and
  // c.py touches 3, which makes two.
  EXPECT_EQ(*count_affected_communities_normalized(conn, std::vector<std::string>{"/repo/a.py", "c.py"}), 2);
  auto n = run({"/repo/a.py"});
  ASSERT_TRUE(n.has_value());
  EXPECT_GE(*n, 1);
  EXPECT_EQ(community_of("c.py::c1"), 3);
  EXPECT_GE(community_of("a.py::a1"), 4);
}

// a1 gains its first caller, z in z.py, which has no community (it had no
// neighbour): a subset replace of a.py's scope would leave z alone.
TEST_F(Incremental, AFirstEdgeToANodeWithoutCommunityTakesTheFullRoad) {
  node("File", "z.py", "z.py");
  node("Function", "z", "z.py");
  edge("CALLS", "z.py::z", "a.py::a1");
  auto n = run({"a.py"});
  ASSERT_TRUE(n.has_value()) << n.error().message();
  // After a full detection the returned number covers all communities. A subset replace would have
  // kept C and its summary, so the empty summary table below points the same way.
  EXPECT_EQ(*n, count("SELECT COUNT(*) FROM communities"));
  EXPECT_GE(community_of("z.py::z"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM community_summaries"), 0);
}

// Every File node, and every node a detection left out, shares the NULL
// community: a statement that looks for such nodes among given files or
// next to given communities must search by those, not by the NULL key,
// which would read all of them once per chunk of its list.
TEST_F(Incremental, LooseNodesAreFoundThroughTheGivenFilesOrCommunities) {
  node("File", "z.py", "z.py");
  node("Function", "z", "z.py");
  // z is the source of one edge and the target of the other, so neighbour lookups in both
  // directions have something to find.
  edge("CALLS", "z.py::z", "a.py::a1");
  edge("CALLS", "b.py::b2", "z.py::z");
  record_statements();
  ASSERT_TRUE(count_affected_communities(conn, std::vector<std::string>{"z.py"}).has_value());
  auto n = run({"a.py", "z.py"});
  ASSERT_TRUE(n.has_value()) << n.error().message();
  // The recorded list is moved out first, so that statements run while the loop reads their plans
  // cannot change the list it walks.
  std::vector<std::string> ran = std::move(statements);
  statements.clear();

  // The optional group catches a table alias, because the query plan names the alias where there
  // is one. For n.community_id IS NULL it is n; without an alias the plan says nodes.
  const std::regex null_term(R"((?:(\w+)\.)?community_id IS NULL)");
  size_t checked = 0;
  for (const std::string& sql : ran) {
    std::smatch m;
    if (sql.starts_with("EXPLAIN") || sql.starts_with("UPDATE") || !std::regex_search(sql, m, null_term)) continue;
    const std::string table = m[1].matched ? m[1].str() : "nodes";
    std::string shown;
    bool by_null_key = false;
    for (const std::string& line : plan_of(sql)) {
      shown += "\n  " + line;
      // A plan line of this form means SQLite enters the table through the community index, which
      // for a NULL test reads every loose node. The plan is collected in full so that a failure
      // shows it next to the statement.
      by_null_key = by_null_key || line.starts_with("SEARCH " + table + " USING INDEX idx_nodes_community");
    }
    EXPECT_FALSE(by_null_key) << sql << shown;
    ++checked;
  }
  // Without a lower bound the test would pass emptily if no recorded statement matched the pattern
  // any more.
  EXPECT_GE(checked, 4u);
}

// Nodes removed from a community (a file deleted, a definition dropped)
// touch it whatever files are handed: its row follows its members, and a
// community left without any goes with its summary.
TEST_F(Incremental, RemovedNodesTouchTheirCommunities) {
  // Community 2 now has b1 alone but still states a size of 2, although the file passed to the run
  // has no nodes.
  exec("DELETE FROM nodes WHERE qualified_name = 'b.py::b2'");
  auto n = run({"gone.py"});
  ASSERT_TRUE(n.has_value()) << n.error().message();
  // Counts the rows whose stored size differs from their real number of members. File nodes are
  // left out, since size does not include them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM communities c WHERE c.size != (SELECT COUNT(*) FROM nodes n "
                  "WHERE n.community_id = c.id AND n.kind != 'File')"),
            0);
  EXPECT_EQ(community_of("c.py::c1"), 3);
  EXPECT_NE(community_of("b.py::b1"), 2);

  // This takes the File node as well, so community 3 is left without a single member.
  exec("DELETE FROM nodes WHERE file_path = 'c.py'");
  n = run({"c.py"});
  ASSERT_TRUE(n.has_value()) << n.error().message();
  EXPECT_EQ(count("SELECT COUNT(*) FROM communities WHERE id = 3"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM community_summaries WHERE community_id = 3"), 0);
  // No remaining community may be empty, whichever ids the two runs handed out.
  EXPECT_EQ(count("SELECT COUNT(*) FROM communities c WHERE NOT EXISTS (SELECT 1 FROM nodes n "
                  "WHERE n.community_id = c.id)"),
            0);
}

TEST_F(Incremental, LargeScopeOrNewFilesTakeTheFullRoad) {
  // c.py's community and its neighbours hold more than half the nodes.
  auto scope = affected_community_scope(conn, std::vector<std::string>{"c.py"});
  ASSERT_TRUE(scope.has_value());
  // A missing scope is a normal answer and not an error, which is why the outer result is checked
  // separately. Six of the ten functions lie in c.py.
  EXPECT_FALSE(scope->has_value());
  auto n = run({"c.py"});
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, count("SELECT COUNT(*) FROM communities"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM community_summaries"), 0);
  // The smallest id being above 3 shows that all the old rows were replaced, c.py's included.
  EXPECT_GT(count("SELECT MIN(id) FROM communities"), 3);

  node("Function", "n1", "new.py");
  // new.py belongs to no community, yet it must count as affected; a 0 here would make the caller
  // skip the update and leave n1 out.
  EXPECT_EQ(*count_affected_communities(conn, std::vector<std::string>{"new.py"}), 1);
  auto m = run({"new.py"});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, count("SELECT COUNT(*) FROM communities"));
}

// A store that holds no community yet (its graph had none) gets its first
// from the update that gives the changed file's nodes one, as a full
// detection would; a changed file whose nodes stay alone changes nothing.
TEST_F(CommunityStore, IncrementalCreatesTheFirstPartition) {
  node("Function", "a", "a.py");
  node("Function", "b", "a.py");
  edge("CALLS", "a.py::a", "a.py::b");
  // The single call joins a and b into one community of two, so one community is reported although
  // there was none to replace.
  EXPECT_EQ(*detect_communities_incremental(conn, std::vector<std::string>{"a.py"}, 2, std::nullopt), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM communities"), 1);
  EXPECT_EQ(community_of("a.py::a"), community_of("a.py::b"));
  EXPECT_EQ(*detect_communities_incremental(conn, std::vector<std::string>{"gone.py"}, 2, std::nullopt), 0);
}

TEST_F(CommunityStore, RefreshStats) {
  node("Function", "a", "a.py");
  node("Function", "b", "a.py");
  node("Function", "c", "c.py");
  edge("CALLS", "a.py::a", "a.py::b");
  edge("CALLS", "a.py::a", "c.py::c");
  // The sizes are wrong on purpose: A states 9 but has two members, and gone states 4 but has
  // none. The refresh has to correct the first and delete the second along with its summary.
  store(R"([{"name":"A","size":9,"members":["a.py::a","a.py::b"]},{"name":"gone","size":4},)"
        R"({"name":"C","size":1,"members":["c.py::c"]}])");
  exec("INSERT INTO community_summaries (community_id, name) VALUES (2, 'gone')");
  // This node points at community 77, which has no row. The refresh must cope with that and must
  // not create one.
  exec("INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, is_test, updated_at, "
       "community_id) VALUES ('Function', 'z', 'z.py::z', 'z.py', 1, 1, 0, 0, 77)");
  auto r = refresh_community_stats(conn);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // The updated number follows the community ids found on nodes, 1, 3 and 77, and not the rows
  // written. That is why the second run still reports 3 with just two rows left.
  EXPECT_EQ(*r, R"({"deleted":1,"updated":3})");
  // A has one internal call and one leaving for c, so 1 / 2 = 0.5; C has just the incoming call,
  // so 0.
  EXPECT_EQ(text("SELECT group_concat(id || ':' || size || ':' || cohesion, ',') FROM communities"),
            "1:2:0.5,3:1:0.0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM community_summaries"), 0);
  EXPECT_EQ(*refresh_community_stats(conn), R"({"deleted":0,"updated":3})");
}

TEST_F(CommunityStore, ListingJson) {
  node("Function", "a", "a.py");
  node("Function", "b", "a.py");
  store(R"([{"name":"b\rname","size":2,"cohesion":0.5,"description":"d\u0001","members":["a.py::a","a.py::b"]},)"
        R"({"name":"a","size":5,"cohesion":0.25},{"name":"neg","size":-1}])");
  // A NULL language has to appear as an empty string in the listing, just like a stored empty one.
  exec("UPDATE communities SET dominant_language = NULL WHERE name = 'a'");
  auto by_name = communities_listing_json(conn, "name", 0);
  ASSERT_TRUE(by_name.has_value()) << by_name.error().message();
  // size is the stored number, while assigned_member_count is taken from the nodes, so a shows 5
  // next to 0. The keys come in alphabetical order.
  EXPECT_EQ(*by_name,
            R"([{"assigned_member_count":0,"cohesion":0.25,"description":"","dominant_language":"","id":2,"level":0,"members":[],"name":"a","size":5},)"
            R"({"assigned_member_count":2,"cohesion":0.5,"description":"d","dominant_language":"","id":1,"level":0,"members":["a.py::a","a.py::b"],"name":"bname","size":2}])");
  struct Case {
    std::string sort_by;
    int64_t min_size;
    std::string ids;
  };
  // Size and cohesion sort from high to low. The minimum size is inclusive, so 5 still admits the
  // community of size 5 and 6 admits none, while -5 lets in the one with size -1.
  for (const Case& c : std::vector<Case>{{"size", 0, "2,1"}, {"Name", -5, "2,1,3"}, {"cohesion", 0, "1,2"},
                                         {"", 5, "2"}, {"size", 6, ""}}) {
    auto json = communities_listing_json(conn, c.sort_by, c.min_size);
    ASSERT_TRUE(json.has_value());
    std::string ids;
    // Collects the ids in the order listed. The opening quote in the search text keeps it to the
    // whole key; the value starts 5 characters later and ends at the next comma, which is there
    // because id is not the last key.
    for (size_t at = json->find("\"id\":"); at != std::string::npos; at = json->find("\"id\":", at + 1))
      ids += std::string(ids.empty() ? "" : ",") + json->substr(at + 5, json->find(',', at) - at - 5);
    EXPECT_EQ(ids, c.ids) << c.sort_by << " " << c.min_size;
  }
}

}  // namespace
}  // namespace holvek
