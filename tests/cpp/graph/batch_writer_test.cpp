// The file batch writer: atomic replacement, the bulk-load index rule,
// chunked inserts, edge de-duplication and the edge confidence rule.
#include "graph/batch_writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graph/batch_stream.h"
#include "graph/compact_batch.h"
#include "graph/memory_store.h"

namespace holvek {

namespace {

// Tests rely on each call giving a fresh, empty store: the whole and streamed halves of a
// comparison use two of them, and the bulk-load cases depend on there being no rows yet.
StoreConnection open_memory_store() { return testing::open_memory_store_connection(); }

// Steps once and reads the first column, so later rows are ignored and a query without a row fails
// the expectation. Callers pass a count or select a row that has to exist.
int64_t scalar(sql::Connection& db, const std::string& sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(st) << st.error().message();
  auto row = st->step();
  EXPECT_TRUE(row && *row);
  return st->raw_int(0);
}

// The column text is copied into a string before the function returns, because SQLite's column
// text does not outlive its statement. Numeric columns can be read this way too, which keeps their
// fraction where scalar would give an integer.
std::string text(sql::Connection& db, const std::string& sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(st) << st.error().message();
  auto row = st->step();
  EXPECT_TRUE(row && *row);
  return std::string(st->raw_text(0));
}

// Counts by name instead of counting every index, so an index outside the list, such as one SQLite
// makes for a unique constraint, does not change the result. The list has 13 names, so the answer
// runs from 0 (all dropped) to 13 (all present). A change to the list also changes the 13s in the
// bulk-load test.
int64_t index_count(sql::Connection& db) {
  return scalar(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN ("
                    "'idx_nodes_file','idx_nodes_kind','idx_nodes_qualified','idx_nodes_parent_name',"
                    "'idx_nodes_community','idx_edges_source','idx_edges_target','idx_edges_kind',"
                    "'idx_edges_target_kind','idx_edges_source_kind','idx_edges_file','idx_edges_composite',"
                    "'idx_edges_target_name_kind')");
}

// Records the statements a connection runs.
struct StatementLog {
  // Statements in the order they started. Tests clear it between steps to count just what the next
  // call runs.
  std::vector<std::string> sql;
  // SQLite keeps the raw address of this object as the callback's context, so the log has to stay
  // where it was built while statements run. Only statements started after construction are
  // recorded; tests therefore create it after the setup they don't want counted.
  explicit StatementLog(sql::Connection& db) {
    sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &StatementLog::callback, this);
  }
  // A trigger's program starting within a statement is reported with a
  // "--" comment as its text: it is no statement of the writer.
  static int callback(unsigned, void* self, void* stmt, void* text) {
    if (text && std::string_view(static_cast<const char*>(text)).starts_with("--")) return 0;
    // Stores the SQL as it was prepared, with its parameters unexpanded, so counts do not depend
    // on bound values. A prepared statement that runs twice is recorded twice.
    static_cast<StatementLog*>(self)->sql.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    return 0;
  }
  // The match is case-sensitive and starts at the first character, so a statement counts only when
  // its text opens exactly as the prefix does.
  size_t count_prefix(std::string_view prefix) const {
    size_t n = 0;
    for (const auto& s : sql) n += s.starts_with(prefix);
    return n;
  }
};

// Leaves parent_name unset, so the stored qualified name is the file, two colons and the name, as
// in a.py::f2. A node of kind File is instead named by its path alone.
NodeInput node(std::string file, std::string name, std::string kind = "Function") {
  NodeInput n;
  n.kind = std::move(kind);
  n.name = std::move(name);
  n.file_path = std::move(file);
  n.line_start = 1;
  n.line_end = 2;
  n.language = "python";
  return n;
}

// The kind is fixed to CALLS; tests that need a TESTED_BY edge change the kind after adding it.
// Edges built with the same arguments are equal in every field, which the de-duplication tests
// use.
EdgeInput edge(std::string file, std::string source, std::string target, int64_t line = 1,
               JsonValue extra = JsonValue::object()) {
  EdgeInput e;
  e.kind = "CALLS";
  e.file_path = std::move(file);
  e.source = std::move(source);
  e.target = std::move(target);
  e.line = line;
  e.extra = std::move(extra);
  return e;
}

// The nodes argument includes the File node: 3 gives the file itself, f1 and f2, while 1 gives the
// file alone. The single edge points at f1 in either case, so its target need not exist as a node.
FileBatchEntry file_entry(const std::string& path, int nodes = 1) {
  FileBatchEntry e;
  e.file_path = path;
  e.file_hash = "h-" + path;
  e.mtime_ns = 42;
  e.nodes.push_back(node(path, path, "File"));
  for (int i = 1; i < nodes; ++i) e.nodes.push_back(node(path, "f" + std::to_string(i)));
  e.edges.push_back(edge(path, path, path + "::f1"));
  return e;
}

}  // namespace

// Covers both sides of atomic replacement: a batch that fails late must undo its deletions as well
// as its inserts, and the same connection must then accept a good batch. The starting rows are 3
// nodes for a.py and 2 for b.py, with one edge each, hence the 5 and 2 expected after the failure.
TEST(BatchWriter, FailedBatchLeavesEarlierRowsAndSecondBatchReplaces) {
  StoreConnection conn = open_memory_store();
  ASSERT_TRUE(write_file_batch(conn, {file_entry("a.py", 3), file_entry("b.py", 2)}));
  EXPECT_EQ(scalar(conn.db, "SELECT count(*) FROM nodes"), 5);
  EXPECT_EQ(text(conn.db, "SELECT file_hash || ':' || mtime_ns FROM nodes WHERE qualified_name = 'a.py::f2'"),
            "h-a.py:42");

  // The trigger fires only for a node named boom, so it can stay installed while the later batch
  // for a.py succeeds. Its message is what the writer's error has to carry.
  ASSERT_TRUE(conn.db.execute("CREATE TRIGGER boom BEFORE INSERT ON nodes WHEN NEW.name = 'boom' "
                              "BEGIN SELECT RAISE(ABORT, 'boom raised'); END"));
  // The failing node sits in the third insert chunk of a batch that also
  // replaces a.py.
  FileBatchEntry big = file_entry("a.py", 2 * static_cast<int>(kNodeRowsPerInsert) + 10);
  // The single node of c.py and the 2 * kNodeRowsPerInsert + 10 nodes of a.py come first, so rows
  // have already been inserted when this one fails.
  big.nodes.push_back(node("a.py", "boom"));
  auto failed = write_file_batch(conn, {file_entry("c.py"), big});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "sqlite error: boom raised");
  // A transaction left open here would hold on to the partial rows and get in the way of the next
  // batch on this connection.
  EXPECT_FALSE(conn.db.in_transaction());
  EXPECT_EQ(scalar(conn.db, "SELECT count(*) FROM nodes"), 5);
  EXPECT_EQ(scalar(conn.db, "SELECT count(*) FROM nodes WHERE file_path = 'c.py'"), 0);
  EXPECT_EQ(scalar(conn.db, "SELECT count(*) FROM edges"), 2);

  // A second batch for a.py replaces its rows and leaves b.py alone.
  FileBatchEntry again = file_entry("a.py", 2);
  // The new hash tells replaced rows from old ones: both rows of a.py must carry h2, which a
  // leftover from the first batch would not.
  again.file_hash = "h2";
  ASSERT_TRUE(write_file_batch(conn, {again}));
  EXPECT_EQ(scalar(conn.db, "SELECT count(*) FROM nodes WHERE file_path = 'a.py'"), 2);
  EXPECT_EQ(scalar(conn.db, "SELECT count(*) FROM nodes WHERE file_path = 'b.py'"), 2);
  EXPECT_EQ(scalar(conn.db, "SELECT count(*) FROM nodes WHERE file_hash = 'h2'"), 2);
  EXPECT_EQ(scalar(conn.db, "SELECT count(*) FROM edges WHERE file_path = 'a.py'"), 1);
}

// Sizes are set just past one insert chunk so that the split is visible in the statement log, and
// the duplicates are placed so that the row counts show which of them were dropped.
TEST(BatchWriter, ChunksDuplicatesAndStoredValues) {
  StoreConnection conn = open_memory_store();
  FileBatchEntry e = file_entry("a.py");
  // With the File node this makes kNodeRowsPerInsert + 1 nodes, one more than a single insert
  // holds.
  for (size_t i = 0; i < kNodeRowsPerInsert; ++i) e.nodes.push_back(node("a.py", "n" + std::to_string(i)));
  e.edges.clear();
  for (size_t i = 0; i <= kEdgeRowsPerInsert; ++i) e.edges.push_back(edge("a.py", "a.py", "t", int64_t(i)));
  // Duplicates of an edge (same file or another entry) are stored once, with
  // the first one's extra; the same qualified name twice keeps the later row.
  e.edges.push_back(edge("a.py", "a.py", "t", 0, {{"confidence", 0.5}}));
  NodeInput later = node("a.py", "n0");
  later.line_start = 77;
  e.nodes.push_back(later);
  // This entry is for b.py but holds an edge of a.py and a node of z.py: rows are stored under
  // their own file_path, and de-duplication reaches across entries.
  FileBatchEntry other;
  other.file_path = "b.py";
  other.edges.push_back(edge("a.py", "a.py", "t", 0));
  NodeInput odd = node("z.py", "m");
  odd.parent_name = "";
  other.nodes.push_back(odd);

  StatementLog log(conn.db);
  ASSERT_TRUE(write_file_batch(conn, {e, other}));
  // The space and bracket in the prefix keep out tables whose names merely begin with nodes. Two
  // inserts for rows coming from two entries also show that a chunk is filled across entries, not
  // started anew for each.
  EXPECT_EQ(log.count_prefix("INSERT INTO nodes ("), 2u);
  EXPECT_EQ(log.count_prefix("INSERT INTO edges"), 2u);
  // One transaction records the files as due, the next writes their rows.
  EXPECT_EQ(log.count_prefix("BEGIN IMMEDIATE"), 2u);
  EXPECT_EQ(log.count_prefix("COMMIT"), 2u);
  // The File node, n0 up to the last n node, and m make kNodeRowsPerInsert + 2. The second n0
  // replaces the first and adds nothing.
  EXPECT_EQ(scalar(conn.db, "SELECT count(*) FROM nodes"), int64_t(kNodeRowsPerInsert) + 2);
  EXPECT_EQ(scalar(conn.db, "SELECT count(*) FROM edges"), int64_t(kEdgeRowsPerInsert) + 1);
  EXPECT_EQ(scalar(conn.db, "SELECT line_start FROM nodes WHERE qualified_name = 'a.py::n0'"), 77);
  EXPECT_EQ(text(conn.db, "SELECT extra FROM edges WHERE line = 0"), "{}");
  // An empty parent name counts as none.
  EXPECT_EQ(scalar(conn.db, "SELECT count(*) FROM nodes WHERE qualified_name = 'z.py::m'"), 1);
  // quote turns a missing params into the text NULL; joining a bare SQL NULL would make the whole
  // result NULL.
  EXPECT_EQ(text(conn.db, "SELECT language || '|' || quote(params) FROM nodes WHERE name = 'm'"), "python|NULL");
}

TEST(BatchWriter, CallsOfOneLineApartByExtraKeepATestedByEdgeEach) {
  // A test's line calls Equals on two receivers, and once more on the
  // first with another confidence only; the parser derives a TESTED_BY edge
  // from each call. Written whole and streamed, listed once or twice.
  auto entry = [] {
    FileBatchEntry e = file_entry("t.cs");
    e.edges.clear();
    e.edges.push_back(edge("t.cs", "t.cs::T.Run", "Equals", 3, {{"receiver", "name:Tag"}}));
    e.edges.push_back(edge("t.cs", "t.cs::T.Run", "Equals", 3, {{"receiver", "name:Info"}}));
    e.edges.push_back(edge("t.cs", "t.cs::T.Run", "Equals", 3, {{"receiver", "name:Tag"}, {"confidence", 0.5}}));
    // These three edges are equal in every field, so their own contents cannot say how many to
    // keep. The calls decide: the third one differs from the first by confidence only and is
    // dropped, so two TESTED_BY rows remain.
    for (int i = 0; i < 3; ++i) {
      e.edges.push_back(edge("t.cs", "Equals", "t.cs::T.Run", 3));
      e.edges.back().kind = "TESTED_BY";
    }
    e.edges.push_back(edge("t.cs", "t.cs::T.Run", "Other", 4));
    e.edges.push_back(edge("t.cs", "t.cs::T.Run", "Other", 4, {{"confidence", 0.5}}));
    return e;
  };
  // The inner ordering by id makes the joined text follow the order in which rows were stored, so
  // the comparison checks order as well as content.
  const std::string rows = "SELECT group_concat(kind || ' ' || extra, ', ') FROM (SELECT kind, extra FROM edges ORDER BY id)";
  const std::string expected =
      "CALLS {\"receiver\":\"name:Tag\"}, CALLS {\"receiver\":\"name:Info\"}, TESTED_BY {}, TESTED_BY {}, CALLS {}";
  // A file listed twice must give the same five rows as a file listed once.
  for (int listed = 1; listed <= 2; ++listed) {
    SCOPED_TRACE(listed);
    std::vector<FileBatchEntry> entries(listed, entry());
    StoreConnection whole = open_memory_store();
    ASSERT_TRUE(write_file_batch(whole, entries));
    EXPECT_EQ(text(whole.db, rows), expected);
    StoreConnection streamed = open_memory_store();
    auto stream = FileBatchStream::begin(streamed, std::vector<std::string>(listed, "t.cs"));
    ASSERT_TRUE(stream);
    // Moves the entries out, so the whole write above has to use them first.
    for (FileBatchEntry& e : entries) ASSERT_TRUE(stream->add(std::move(e)));
    ASSERT_TRUE(stream->commit());
    EXPECT_EQ(text(streamed.db, rows), expected);
  }
}

// Two calls of one name on one line, each with a TESTED_BY edge, share a
// row (and a TESTED_BY edge) only when neither can be moved by a pass.
TEST(BatchWriter, CallsNoPassMovesShareARowOfTheirLine) {
  const JsonValue module = {{"callee_binding", "module"}};
  const JsonValue builtin = {{"call_form", "builtin_member"}};
  struct Case {
    const char* name;
    // The extras of the two calls, which are equal in kind, source, target, file and line. Only
    // these values decide whether the calls share a row.
    JsonValue first, second;
    // The expected number of CALLS rows and also of TESTED_BY rows, since each kept call keeps its
    // derived edge. A value of 2 is compared as the text "2 2".
    int rows;
  } cases[] = {
      {"a module's and a built-in member", module, builtin, 1},
      {"a module's and a parameter's", module, {{"callee_binding", "parameter"}}, 1},
      {"a member bound to a module and a built-in member, stated confidence aside",
       {{"call_form", "member"}, {"callee_binding", "module"}}, {{"call_form", "builtin_member"}, {"confidence", 0.2}},
       1},
      {"a member of an unknown receiver may be guessed", module, {{"call_form", "member"}}, 2},
      {"a bare call may be guessed", builtin, {{"call_form", "bare"}}, 2},
      {"a receiver's class decides a built-in member", builtin,
       {{"call_form", "builtin_member"}, {"receiver_class", "a.py::C"}}, 2},
      {"imports of two packages", {{"callee_binding", "module"}, {"go_import", "a"}},
       {{"callee_binding", "module"}, {"go_import", "b"}}, 2},
      {"receivers of two types", {{"callee_binding", "external"}, {"receiver", "type:A"}},
       {{"callee_binding", "external"}, {"receiver", "type:B"}}, 2},
  };
  const std::string rows = "SELECT count(*) || ' ' || (SELECT count(*) FROM edges WHERE kind = 'TESTED_BY') "
                           "FROM edges WHERE kind = 'CALLS'";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileBatchEntry e = file_entry("t.js");
    e.edges.clear();
    e.edges.push_back(edge("t.js", "t.js::run", "join", 3, c.first));
    e.edges.push_back(edge("t.js", "t.js::run", "join", 3, c.second));
    for (int i = 0; i < 2; ++i) {
      e.edges.push_back(edge("t.js", "join", "t.js::run", 3));
      e.edges.back().kind = "TESTED_BY";
    }
    const std::string expected = std::to_string(c.rows) + " " + std::to_string(c.rows);
    StoreConnection whole = open_memory_store();
    // The entry is copied into the vector here, which leaves it intact for the move into the
    // stream below.
    ASSERT_TRUE(write_file_batch(whole, std::vector<FileBatchEntry>{e}));
    EXPECT_EQ(text(whole.db, rows), expected);
    StoreConnection streamed = open_memory_store();
    auto stream = FileBatchStream::begin(streamed, std::vector<std::string>{"t.js"});
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->add(std::move(e)));
    ASSERT_TRUE(stream->commit());
    EXPECT_EQ(text(streamed.db, rows), expected);
  }
}

// Indexes are dropped for the load only when the batch has at least 64 files and the store is
// empty, unless the caller has already begun a bulk load. Then the writer leaves them alone, and
// finish_bulk_load brings them back.
TEST(BatchWriter, BulkLoadRuleDropsAndRecreatesIndexes) {
  auto batch_of = [](int files, const std::string& prefix) {
    std::vector<FileBatchEntry> b;
    for (int i = 0; i < files; ++i) b.push_back(file_entry(prefix + std::to_string(i) + ".py"));
    return b;
  };
  {
    StoreConnection conn = open_memory_store();
    StatementLog log(conn.db);
    // One file below the threshold, so the indexes stay even though the store is empty.
    ASSERT_TRUE(write_file_batch(conn, batch_of(63, "a")));
    EXPECT_EQ(log.count_prefix("DROP INDEX"), 0u);
  }
  {
    StoreConnection conn = open_memory_store();
    StatementLog log(conn.db);
    ASSERT_TRUE(write_file_batch(conn, batch_of(64, "a")));
    EXPECT_EQ(log.count_prefix("DROP INDEX"), 13u);
    EXPECT_EQ(log.count_prefix("CREATE INDEX"), 13u);
    EXPECT_EQ(index_count(conn.db), 13);
    // The store is no longer empty: the next large batch keeps the indexes.
    log.sql.clear();
    // The b prefix makes 64 new paths, so the batch is as large as the first and only the rows
    // already stored make the difference.
    ASSERT_TRUE(write_file_batch(conn, batch_of(64, "b")));
    EXPECT_EQ(log.count_prefix("DROP INDEX"), 0u);
  }
  {
    StoreConnection conn = open_memory_store();
    ASSERT_TRUE(begin_bulk_load(conn));
    EXPECT_TRUE(conn.bulk_loading);
    EXPECT_EQ(index_count(conn.db), 0);
    ASSERT_TRUE(begin_bulk_load(conn));  // already set: nothing happens
    StatementLog log(conn.db);
    ASSERT_TRUE(write_file_batch(conn, batch_of(100, "a")));
    // A batch of 100 files into an empty store would drop and recreate the indexes by itself; the
    // flag set by begin_bulk_load suppresses both, so several batches can share one rebuild.
    EXPECT_EQ(log.count_prefix("DROP INDEX") + log.count_prefix("CREATE INDEX"), 0u);
    EXPECT_EQ(index_count(conn.db), 0);
    ASSERT_TRUE(finish_bulk_load(conn));
    EXPECT_FALSE(conn.bulk_loading);
    EXPECT_EQ(index_count(conn.db), 13);
    log.sql.clear();
    ASSERT_TRUE(finish_bulk_load(conn));  // already clear: nothing happens
    EXPECT_TRUE(log.sql.empty());
  }
  {
    // A failing begin leaves the flag clear.
    StoreConnection conn = open_memory_store();
    // An open transaction is used to make begin_bulk_load fail.
    ASSERT_TRUE(conn.db.execute("BEGIN"));
    EXPECT_FALSE(begin_bulk_load(conn));
    EXPECT_FALSE(conn.bulk_loading);
  }
}

// A numeric confidence is taken as it stands, without clamping (3 and -1.5 survive), and anything
// else gives 1.0. Tiers match in any letter case, and unknown ones become EXTRACTED. If an end is
// unresolved and the tier came out EXTRACTED, the tier becomes LOW and the confidence is capped at
// 0.2: 0.7 drops to 0.2 while 0.1 stays. A stated HIGH or MEDIUM tier escapes this.
TEST(BatchWriter, EdgeConfidenceAndTierRule) {
  struct Case {
    const char* source;
    const char* target;
    const char* extra;  // as a compact batch writes it
    double confidence;
    const char* tier;
  } cases[] = {
      {"a.py::f", "a.py::g", "{}", 1.0, "EXTRACTED"},
      {"a.py::f", "a.py::g", "null", 1.0, "EXTRACTED"},
      {"a.py::f", "a.py::g", "\"text\"", 1.0, "EXTRACTED"},
      {"a.py::f", "a.py::g", R"({"confidence": 0.8, "confidence_tier": "high"})", 0.8, "HIGH"},
      {"a.py::f", "a.py::g", R"({"confidence": "0.9"})", 1.0, "EXTRACTED"},
      {"a.py::f", "a.py::g", R"({"confidence": 3, "confidence_tier": "Medium"})", 3.0, "MEDIUM"},
      {"a.py::f", "a.py::g", R"({"confidence": -1.5, "confidence_tier": "bogus"})", -1.5, "EXTRACTED"},
      {"a.py::f", "a.py::g", R"({"confidence_tier": 5})", 1.0, "EXTRACTED"},
      {"a.py::f", "<unresolved:g>", "{}", 0.2, "LOW"},
      {"<unresolved:f>", "a.py::g", "{}", 0.2, "LOW"},
      {"a.py::f", "<unresolved:g>", R"({"confidence": 0.1})", 0.1, "LOW"},
      {"a.py::f", "<unresolved:g>", R"({"confidence_tier": "unknown", "confidence": 0.7})", 0.2, "LOW"},
      {"a.py::f", "<unresolved:g>", R"({"confidence_tier": "HIGH", "confidence": 0.7})", 0.7, "HIGH"},
      {"a.py::f", "<unresolved:g>", R"({"confidence_tier": "medium"})", 1.0, "MEDIUM"},
      {"a.py::f", "<Unresolved:g>", "{}", 1.0, "EXTRACTED"},
  };
  for (const auto& c : cases) {
    // Through the JSON batch, where extra is stored as written...
    StoreConnection conn = open_memory_store();
    // One file with no nodes, one edge, an empty hash and a modification time of 0. The extra is
    // spliced in unquoted, so its exact text reaches the writer.
    std::string batch = std::string(R"([["a.py",[],[["CALLS",")") + c.source + "\",\"" + c.target +
                        R"(","a.py",1,)" + c.extra + R"(]],"",0]])";
    ASSERT_TRUE(store_file_batch_json(conn, batch)) << batch;
    EXPECT_DOUBLE_EQ(std::stod(text(conn.db, "SELECT confidence FROM edges")), c.confidence) << c.extra;
    EXPECT_EQ(text(conn.db, "SELECT confidence_tier FROM edges"), c.tier) << c.extra;
    EXPECT_EQ(text(conn.db, "SELECT extra FROM edges"), c.extra);
    // ...and through records, where it is a JSON value.
    auto value = parse_json(c.extra);
    ASSERT_TRUE(value);
    // The two steps are separate: the first sees only the extra, the second looks at the edge's
    // ends and may lower the result.
    EdgeConfidence direct = demote_unresolved(edge_confidence_from_value(*value), c.source, c.target);
    EXPECT_DOUBLE_EQ(direct.confidence, c.confidence) << c.extra;
    EXPECT_STREQ(tier_name(direct.tier), c.tier) << c.extra;
  }
  // Broken JSON is an error, unlike a well-formed extra whose fields have the wrong type, which
  // falls back to the defaults.
  auto bad = edge_confidence_from_extra("{\"confidence\": }");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().substr(0, 11), "json error:");
}

// The File kind is case-sensitive, so lower-case file is named like any other node. A target's
// name is what follows its last double colon: a::b::c gives c, a trailing one gives an empty name,
// and a target without one is kept whole.
TEST(BatchWriter, NamingRules) {
  EXPECT_EQ(node_qualified_name("File", "a.py", "a.py", std::nullopt), "a.py");
  EXPECT_EQ(node_qualified_name("file", "x", "a.py", std::nullopt), "a.py::x");
  EXPECT_EQ(node_qualified_name("Function", "m", "a.py", std::string("C")), "a.py::C.m");
  EXPECT_EQ(node_qualified_name("Function", "m", "a.py", std::string("")), "a.py::m");
  EXPECT_EQ(edge_target_name("src/a.py::Parser.parse"), "Parser.parse");
  EXPECT_EQ(edge_target_name("<unresolved:x>"), "<unresolved:x>");
  EXPECT_EQ(edge_target_name("a::b::c"), "c");
  EXPECT_EQ(edge_target_name("a::"), "");
  // A null value is written as an empty object here, while the JSON batch path keeps the text null
  // as it was given.
  EXPECT_EQ(extra_json_text(nullptr), "{}");
  EXPECT_EQ(extra_json_text(JsonValue::object()), "{}");
  EXPECT_EQ(extra_json_text(JsonValue("x")), "\"x\"");
  // Keys come out sorted and without spaces, so the text does not depend on the order in which
  // they were set.
  EXPECT_EQ(extra_json_text(JsonValue{{"b", 1}, {"a", 0.5}}), R"({"a":0.5,"b":1})");
}

}  // namespace holvek
