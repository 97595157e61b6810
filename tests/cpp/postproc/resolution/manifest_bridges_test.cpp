// Manifest bridge replacement and its record readers.
#include "postproc/resolution/manifest_bridges.h"

#include <gtest/gtest.h>

#include "graph/query_fixture.h"

namespace holvek {
namespace {

using testing::QueryStore;

// Feeds JSON node and edge lists to the manifest readers and to the replacement call, then checks
// the parsed values or the stored rows. The reader tests need no database. The replacement tests
// run against the connection inherited from QueryStore, where the fixture writes through one
// helper and reads back with SQL through the other. Successive replacements within a test share
// that store, so their order matters: later expectations rest on rows left by earlier calls.
class Manifest : public QueryStore {
 protected:
  // Collects the first column of the result as text, so queries join several columns with || into
  // one string. A failing step ends the loop just like the last row does.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    auto st = conn.prepare(sql);
    EXPECT_TRUE(st.has_value()) << st.error().message();
    while (st->step().value_or(false)) out.emplace_back(st->raw_text(0));
    return out;
  }
  // Returns the call's count, or -1 after recording a test failure, so an error can't pass for a
  // count of 0.
  int64_t replace(const std::string& id, const std::string& nodes, const std::string& edges) {
    auto r = replace_manifest_bridges_json(conn, id, nodes, edges);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r.value_or(-1);
  }
};

// In the array form, values are taken by position and trailing ones may be left out: five suffice
// for a node and four for an edge, whose line then reads as 0.
TEST(ManifestRecords, ObjectAndArrayForms) {
  auto nodes = read_manifest_nodes(R"([["File","pkg.json","pkg.json",1,9],
    {"kind":"Function","name":"f","file_path":"a.py","line_start":1,"line_end":2,"is_test":true,"extra":{"b":1}}])");
  ASSERT_TRUE(nodes.has_value()) << nodes.error().text();
  ASSERT_EQ(nodes->size(), 2u);
  EXPECT_EQ((*nodes)[0].language, "");
  EXPECT_FALSE((*nodes)[0].is_test);
  EXPECT_TRUE((*nodes)[0].extra.is_null());
  EXPECT_TRUE((*nodes)[1].is_test);
  auto edges = read_manifest_edges(R"( [["CROSS_ARTIFACT","a","b","f",3,{"x":1}], ["CALLS","a","b","f"]] )");
  ASSERT_TRUE(edges.has_value()) << edges.error().text();
  EXPECT_EQ((*edges)[0].line, 3);
  EXPECT_EQ((*edges)[1].line, 0);

  struct Bad {
    const char* text;
    // Compared as a prefix, since the full text may go on, for example with a line and column.
    const char* message_start;
  } bad[] = {
      {R"([{"kind":"File","name":"x","file_path":"x","line_start":1}])", "missing field `line_end`"},
      {R"({"kind":"File"})", "invalid type: map"},
      {R"([{"kind":"File","kind":"File"}])", "duplicate field `kind`"},
      {R"([["File","x","x",1]])", "invalid length 4"},
      {R"([{"kind":"File","name":"x","file_path":"x","line_start":1.5,"line_end":2}])", "invalid type"},
      {R"([{"kind":"File","name":"x","file_path":"x","line_start":1,"line_end":2,"is_test":1}])",
       "invalid type: integer `1`, expected a boolean"},
      {R"([] x)", "trailing characters"},
  };
  for (const Bad& b : bad) {
    auto r = read_manifest_nodes(b.text);
    // Must stop the test here, because the next line reads an error that exists only on failure.
    ASSERT_FALSE(r.has_value()) << b.text;
    EXPECT_EQ(r.error().text().substr(0, std::string(b.message_start).size()), b.message_start) << r.error().text();
  }
}

TEST_F(Manifest, ReplacesOneExtractorsBridges) {
  node("File", "app.py", "app.py");
  node("Function", "main", "app.py");
  const std::string nodes =
      R"([{"kind":"File","name":"package.json","file_path":"package.json","line_start":1,"line_end":20,)"
      R"("language":"json","extra":{"extractor":"npm"}},)"
      R"({"kind":"File","name":"app.py","file_path":"app.py","line_start":1,"line_end":2,"extra":{"extractor":"npm"}}])";
  const std::string edges =
      R"([{"kind":"CROSS_ARTIFACT","source":"package.json","target":"app.py::main","file_path":"package.json",)"
      R"("line":4,"extra":{"confidence_tier":"HIGH","extractor":"npm"}},)"
      R"({"kind":"CROSS_ARTIFACT","source":"package.json","target":"<unresolved:bin>","file_path":"package.json",)"
      R"("line":5,"extra":{"extractor":"npm"}}])";
  // The count is 1 for two nodes and two edges: package.json is new, while app.py is already
  // stored.
  EXPECT_EQ(replace("npm", nodes, edges), 1);
  // The empty third part is file_hash. It has to be an empty string, as a NULL would turn the
  // whole concatenation into NULL.
  EXPECT_EQ(rows("SELECT qualified_name || '|' || language || '|' || file_hash || '|' || extra FROM nodes "
                 "WHERE file_path = 'package.json'"),
            (std::vector<std::string>{"package.json|json||{\"extractor\":\"npm\"}"}));
  // The resolved target takes its name from the part after "::", while the unresolved one keeps
  // its full text and gets 0.2 and LOW.
  EXPECT_EQ(rows("SELECT target_qualified || '|' || target_name || '|' || confidence || '|' || confidence_tier "
                 "FROM edges WHERE kind = 'CROSS_ARTIFACT' ORDER BY line"),
            (std::vector<std::string>{"app.py::main|main|1.0|HIGH", "<unresolved:bin>|<unresolved:bin>|0.2|LOW"}));
  // The new node must also be in the full-text index, under its own row id.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM nodes_fts WHERE rowid IN (SELECT id FROM nodes WHERE file_path = "
                 "'package.json')"),
            (std::vector<std::string>{"1"}));

  // Another extractor's bridges stay; the same extractor with empty lists removes its own.
  EXPECT_EQ(replace("pip", "[]", R"([{"kind":"CROSS_ARTIFACT","source":"r.txt","target":"app.py::main",)"
                                 R"("file_path":"r.txt","extra":{"extractor":"pip"}}])"),
            0);
  EXPECT_EQ(replace("npm", "[]", "[]"), 0);
  EXPECT_EQ(rows("SELECT file_path FROM edges WHERE kind = 'CROSS_ARTIFACT'"), (std::vector<std::string>{"r.txt"}));
  EXPECT_TRUE(rows("SELECT 1 FROM nodes WHERE file_path = 'package.json'").empty());
  // The File node and main both survive, although the npm list had named app.py too.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM nodes WHERE file_path = 'app.py'"), (std::vector<std::string>{"2"}));
}

TEST_F(Manifest, SameEdgeUpdatesInPlaceAndBadJsonWritesNothing) {
  const std::string edge = R"([{"kind":"CALLS","source":"a","target":"b","file_path":"f","line":1,"extra":{"v":1}}])";
  replace("x", "[]", edge);
  replace("x", "[]", R"([{"kind":"CALLS","source":"a","target":"b","file_path":"f","line":1,"extra":{"v":2}}])");
  // A single row with the second value shows that the repeated edge was neither duplicated nor
  // left stale.
  EXPECT_EQ(rows("SELECT extra FROM edges"), (std::vector<std::string>{"{\"v\":2}"}));
  auto r = replace_manifest_bridges_json(conn, "x", "[]", "[{\"kind\":\"CALLS\"}]");
  ASSERT_FALSE(r.has_value());
  // Column 17 is the closing brace, where the object ends without a source.
  EXPECT_EQ(r.error().message(), "json error: missing field `source` at line 1 column 17");
  EXPECT_EQ(rows("SELECT extra FROM edges"), (std::vector<std::string>{"{\"v\":2}"}));
}

}  // namespace
}  // namespace holvek
