// Full-text upkeep: rebuild, refresh, delete, sync and their metadata.
#include "graph/fts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "graph/fts_test_support.h"
#include "graph/metadata.h"
#include "graph/rows.h"
#include "graph/store.h"
#include "parser/temp_tree.h"

namespace holvek {

using testing::insert_node;
using testing::open_memory_store;
using testing::scalar;
using testing::text_scalar;

namespace {

// Exercises the functions that keep the nodes_fts table in step with the nodes table, by rebuild,
// by refresh of files or of one node, by delete and by sync. The tests change nodes with plain
// SQL, which leaves the documents stale, then call an upkeep function and read back both nodes_fts
// and the fts_* metadata to see what was rewritten and what was left alone. Transactions matter
// throughout: a rebuild runs as its own, while a refresh of files can run inside one the caller
// opened. The metadata reader turns an absent key into a marker text, so a test can compare
// absence like any other value.
std::string meta(sql::Connection& conn, const std::string& key) {
  auto v = get_metadata(conn, key);
  EXPECT_TRUE(v);
  return v && *v ? **v : "<absent>";
}

}  // namespace

TEST(FtsUpkeep, RebuildWritesEveryDocumentAndTheMetadata) {
  sql::Connection conn = open_memory_store();
  int64_t a = insert_node(conn, "Function", "parseFile", "a.py::parseFile", "a.py");
  insert_node(conn, "Class", "XMLParser", "b.py::XMLParser", "b.py");
  auto count = rebuild_fts_documents(conn, std::nullopt);
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 2);
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM nodes_fts"), 2);
  EXPECT_EQ(meta(conn, "fts_indexed_node_count"), "2");
  EXPECT_EQ(meta(conn, "fts_segmenter"), "mecab");
  // The stamp is text holding seconds since the epoch; the floor rules out zero or a short elapsed
  // time.
  EXPECT_GT(std::stod(meta(conn, "fts_indexed_at")), 1.6e9);
  // The tokens are the split name, qualified name and path in that order: parseFile gives "parse
  // file", a.py::parseFile gives "a py parse file", and a.py gives "a py".
  EXPECT_EQ(text_scalar(conn, "SELECT identifier_tokens FROM nodes_fts WHERE rowid = " + std::to_string(a)),
            "parse file a py parse file a py");
}

TEST(FtsUpkeep, MalformedExtraFailsTheRebuildAndKeepsTheOldIndex) {
  sql::Connection conn = open_memory_store();
  insert_node(conn, "Function", "ok", "a.py::ok", "a.py");
  ASSERT_TRUE(rebuild_fts_documents(conn, std::nullopt));
  std::string stamp = meta(conn, "fts_indexed_at");
  // The insert accepts the broken text because extra is stored unparsed; the error appears only
  // when a document is built from the row.
  insert_node(conn, "Function", "bad", "a.py::bad", "a.py", 1, 1, std::string("{not json"));

  auto again = rebuild_fts_documents(conn, std::nullopt);
  ASSERT_FALSE(again);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(again.error().message().rfind("json error: ", 0), 0u) << again.error().message();
  // The failed rebuild has ended its own transaction, so the checks below read the state it went
  // back to: one document, the old count and the old stamp.
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM nodes_fts"), 1);
  EXPECT_EQ(text_scalar(conn, "SELECT name FROM nodes_fts"), "ok");
  EXPECT_EQ(meta(conn, "fts_indexed_node_count"), "1");
  EXPECT_EQ(meta(conn, "fts_indexed_at"), stamp);

  // The same extra fails a refresh of its file inside the caller's transaction.
  ASSERT_TRUE(conn.execute("BEGIN IMMEDIATE"));
  auto refresh = refresh_fts_rows(conn, {"a.py"}, std::nullopt);
  ASSERT_FALSE(refresh);
  EXPECT_EQ(refresh.error().message().rfind("json error: ", 0), 0u);
  // ROLLBACK is an error in SQLite when no transaction is open, so its success shows that the
  // failed refresh left the caller's transaction for the caller to end.
  ASSERT_TRUE(conn.execute("ROLLBACK"));
}

TEST(FtsUpkeep, RebuildInsideAnOpenTransactionDoesNothing) {
  sql::Connection conn = open_memory_store();
  insert_node(conn, "Function", "f", "a.py::f", "a.py");
  ASSERT_TRUE(conn.execute("BEGIN"));
  // SQLite does not nest BEGIN, so a rebuild, which needs a transaction of its own, has to fail
  // here and must not end the one already open.
  EXPECT_FALSE(rebuild_fts_documents(conn, std::nullopt));
  EXPECT_TRUE(conn.in_transaction());
  ASSERT_TRUE(conn.execute("ROLLBACK"));
  EXPECT_EQ(meta(conn, "fts_indexed_node_count"), "<absent>");
}

TEST(FtsUpkeep, RefreshReplacesTheDocumentsOfItsFilesOnly) {
  sql::Connection conn = open_memory_store();
  int64_t a = insert_node(conn, "Function", "oldName", "a.py::oldName", "a.py");
  int64_t b = insert_node(conn, "Function", "other", "b.py::other", "b.py");
  ASSERT_TRUE(rebuild_fts_documents(conn, std::nullopt));
  // Both files go stale, but only a.py is refreshed below; the old name kept for b.py is what
  // shows that the refresh stayed within its paths.
  ASSERT_TRUE(conn.execute("UPDATE nodes SET name = 'newName' WHERE file_path = 'a.py'"));
  ASSERT_TRUE(conn.execute("UPDATE nodes SET name = 'changed' WHERE file_path = 'b.py'"));

  // A path named twice is refreshed once.
  auto n = refresh_fts_rows(conn, {"a.py", "a.py"}, std::nullopt);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(text_scalar(conn, "SELECT name FROM nodes_fts WHERE rowid = " + std::to_string(a)), "newName");
  EXPECT_EQ(text_scalar(conn, "SELECT name FROM nodes_fts WHERE rowid = " + std::to_string(b)), "other");
  // The metadata counts the documents in the whole table, here 2, and not the one document this
  // refresh wrote.
  EXPECT_EQ(meta(conn, "fts_indexed_node_count"), "2");
}

TEST(FtsUpkeep, RefreshOfAFileWithoutNodesStillWritesTheMetadata) {
  sql::Connection conn = open_memory_store();
  insert_node(conn, "Function", "f", "a.py::f", "a.py");
  ASSERT_TRUE(rebuild_fts_documents(conn, std::nullopt));
  // Marker values that no real refresh would write, so any rewrite of the metadata shows.
  ASSERT_TRUE(set_metadata(conn, "fts_indexed_at", "old"));
  ASSERT_TRUE(set_metadata(conn, "fts_indexed_node_count", "99"));
  auto n = refresh_fts_rows(conn, {"nothing.py"}, std::nullopt);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0);
  EXPECT_NE(meta(conn, "fts_indexed_at"), "old");
  // 99 becomes 1, the number of documents in the table, although the refresh itself wrote 0.
  EXPECT_EQ(meta(conn, "fts_indexed_node_count"), "1");
  // No paths: nothing at all.
  ASSERT_TRUE(set_metadata(conn, "fts_indexed_at", "old"));
  EXPECT_EQ(*refresh_fts_rows(conn, {}, std::nullopt), 0);
  EXPECT_EQ(meta(conn, "fts_indexed_at"), "old");
}

TEST(FtsUpkeep, DeleteRemovesOnlyDocumentsOfExistingNodesOfThosePaths) {
  sql::Connection conn = open_memory_store();
  insert_node(conn, "Function", "f", "a.py::f", "a.py");
  insert_node(conn, "Function", "g", "a.py::g", "a.py");
  insert_node(conn, "Function", "h", "b.py::h", "b.py");
  ASSERT_TRUE(rebuild_fts_documents(conn, std::nullopt));
  ASSERT_TRUE(delete_fts_rows_for_files(conn, {"a.py"}));
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM nodes_fts"), 1);
  EXPECT_EQ(text_scalar(conn, "SELECT name FROM nodes_fts"), "h");
  ASSERT_TRUE(conn.execute("DROP TABLE nodes_fts"));
  EXPECT_TRUE(delete_fts_rows_for_files(conn, {"b.py"}));  // missing table: nothing to do
}

TEST(FtsUpkeep, SyncRefreshesOrRebuildsWhenTheTableIsMissing) {
  sql::Connection conn = open_memory_store();
  insert_node(conn, "Function", "f", "a.py::f", "a.py");
  insert_node(conn, "Function", "g", "b.py::g", "b.py");
  insert_node(conn, "Function", "h", "c.py::h", "c.py");

  // With no paths, sync returns before any work: three nodes wait without documents, yet no
  // metadata is written.
  auto empty = sync_fts_for_file_paths(conn, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, 0);
  EXPECT_EQ(meta(conn, "fts_indexed_at"), "<absent>");

  ASSERT_TRUE(conn.execute("DROP TABLE nodes_fts"));
  // One path is given but 3 documents come back. Refreshing a.py alone in a new table would leave
  // b.py and c.py unsearchable, so a missing table leads to a full rebuild.
  auto rebuilt = sync_fts_for_file_paths(conn, {"a.py"});
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(*rebuilt, 3);
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM nodes_fts"), 3);

  // The table exists now, so only the two named files are rewritten, while the metadata still
  // counts all 3 documents.
  auto refreshed = sync_fts_for_file_paths(conn, {"b.py", "c.py"});
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(*refreshed, 2);
  EXPECT_EQ(meta(conn, "fts_indexed_node_count"), "3");
  EXPECT_FALSE(conn.in_transaction());
}

TEST(FtsUpkeep, SingleNodeRefresh) {
  sql::Connection conn = open_memory_store();
  int64_t id = insert_node(conn, "Function", "f", "a.py::f", "a.py");
  insert_node(conn, "Function", "g", "a.py::g", "a.py");
  ASSERT_TRUE(conn.execute("DROP TABLE nodes_fts"));
  // The table was just dropped, so the first call has to create it before it can write the
  // document.
  ASSERT_TRUE(refresh_fts_row_for_node(conn, id, std::nullopt));
  ASSERT_TRUE(conn.execute("UPDATE nodes SET name = 'renamed' WHERE id = " + std::to_string(id)));
  ASSERT_TRUE(refresh_fts_row_for_node(conn, id, std::nullopt));
  // One document proves two things: the missing table did not lead to a rebuild that would add g,
  // and the second refresh replaced the first document instead of adding another.
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM nodes_fts"), 1);
  EXPECT_EQ(text_scalar(conn, "SELECT name FROM nodes_fts"), "renamed");
  EXPECT_EQ(meta(conn, "fts_indexed_node_count"), "1");
}

TEST(FtsUpkeep, EpochSecondsText) {
  // Whole seconds carry no ".0", and fractions print without padding or binary noise. Near 1.7e9
  // neighbouring doubles lie about 2.4e-7 apart, so six decimals still come back as given.
  EXPECT_EQ(format_epoch_seconds(1700000000.0), "1700000000");
  EXPECT_EQ(format_epoch_seconds(1700000000.5), "1700000000.5");
  EXPECT_EQ(format_epoch_seconds(1700000000.123456), "1700000000.123456");
  EXPECT_EQ(format_epoch_seconds(0.1), "0.1");
}

// A rebuild, or a refresh into a table without documents, merges FTS5's
// index once at the end instead of level by level while documents go in;
// the index comes out whole and in one segment, FTS5's merge settings are
// its defaults again, and a refresh into a table with documents merges as
// those defaults say (its segments join the others).
TEST(FtsUpkeep, BulkWritesLeaveOneWholeSegmentAndTheDefaultMerging) {
  sql::Connection conn = open_memory_store();
  std::vector<std::string> files;
  for (int f = 0; f < 10; ++f) files.push_back("m" + std::to_string(f) + ".py");
  // About 3 MB of index entries: FTS5 writes a segment for each 1 MB.
  for (int n = 0; n < 1500; ++n) {
    std::string signature = "def";
    // Each term occurs in exactly one node: node 0 holds t0 to t299, node 1 holds t300 to t599,
    // and node 1499 ends with t449999. This keeps the index large and makes a single hit per term
    // the right answer.
    for (int k = 0; k < 300; ++k) signature += " t" + std::to_string(n * 300 + k);
    // Nodes go round the ten files, which gives 150 per file; the last refresh below relies on
    // that count.
    const std::string& file = files[n % files.size()];
    std::string name = "f" + std::to_string(n);
    insert_node(conn, "Function", name, file + "::" + name, file, 1, 1, std::nullopt, signature);
  }
  // nodes_fts_idx is the FTS5 shadow table that maps terms to pages of each segment, so its
  // distinct segid values count the segments.
  auto segments = [&] { return scalar(conn, "SELECT count(DISTINCT segid) FROM nodes_fts_idx"); };
  auto hits = [&](const std::string& term) {
    return scalar(conn, "SELECT count(*) FROM nodes_fts WHERE nodes_fts MATCH '" + term + "'");
  };
  auto expect_whole_index = [&](bool one_segment) {
    // Comparing two booleans lets one check serve both ways: exactly one segment when true is
    // passed, any other number when false is passed.
    EXPECT_EQ(segments() == 1, one_segment) << segments();
    // FTS5 takes an insert into the column named after the table as a command and stores no row;
    // this one fails if the index does not hold together.
    EXPECT_TRUE(conn.execute("INSERT INTO nodes_fts(nodes_fts, rank) VALUES ('integrity-check', 1)"));
    // The last term, the first term and the word shared by all 1500 signatures show that no part
    // of the load was lost in merging.
    EXPECT_EQ(hits("t449999"), 1);
    EXPECT_EQ(hits("t0"), 1);
    EXPECT_EQ(hits("def"), 1500);
    EXPECT_EQ(text_scalar(conn, "SELECT v FROM nodes_fts_config WHERE k = 'automerge'"), "4");
    EXPECT_EQ(text_scalar(conn, "SELECT v FROM nodes_fts_config WHERE k = 'crisismerge'"), "16");
    EXPECT_EQ(text_scalar(conn, "SELECT v FROM nodes_fts_config WHERE k = 'hashsize'"), "1048576");
  };

  auto rebuilt = rebuild_fts_documents(conn, std::nullopt);
  ASSERT_TRUE(rebuilt) << rebuilt.error().message();
  expect_whole_index(true);

  ASSERT_TRUE(conn.execute("BEGIN IMMEDIATE"));
  // Emptying the table inside the transaction makes the refresh below start from no documents,
  // which is the case that merges once at the end.
  ASSERT_TRUE(conn.execute("DELETE FROM nodes_fts"));
  auto loaded = refresh_fts_rows(conn, files, std::nullopt);
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_TRUE(conn.execute("COMMIT"));
  EXPECT_EQ(*loaded, 1500);
  expect_whole_index(true);

  ASSERT_TRUE(conn.execute("BEGIN IMMEDIATE"));
  // The table still holds the other 1350 documents, so the new segment lands beside the existing
  // one and the count is no longer one.
  auto refreshed = refresh_fts_rows(conn, {files[0]}, std::nullopt);
  ASSERT_TRUE(refreshed) << refreshed.error().message();
  ASSERT_TRUE(conn.execute("COMMIT"));
  EXPECT_EQ(*refreshed, 150);
  expect_whole_index(false);
}

TEST(FtsUpkeep, MigrationRebuildsPlaceholderDocumentsWithSourceWindows) {
  namespace fs = std::filesystem;
  // mkdtemp writes over the six X characters in place, so it needs a writable buffer and not a
  // literal.
  std::string tmpl = (fs::temp_directory_path() / "fts_mig_XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  {
    // The temporary stream is destroyed at the end of the statement, which flushes the source to
    // disk before anything reads it.
    std::ofstream(dir / "m.py") << "def alpha():\n    return beta()\n";
    // This connection lives only in this block. It has to close before the second open, which
    // finds the lowered version in the file and migrates.
    auto conn = open_store_connection((dir / "g.db").string());
    ASSERT_TRUE(conn);
    insert_node(*conn, "Function", "alpha", "m.py::alpha", "m.py", 1, 2);
    // The stored path m.py is relative and the open call takes no root, so the migration can find
    // the source only through this key.
    ASSERT_TRUE(set_metadata(*conn, "repo_root", dir.string()));
    // Documents as an old version left them: names only.
    ASSERT_TRUE(conn->execute("INSERT INTO nodes_fts (rowid, name, qualified_name, file_path, signature, "
                              "identifier_tokens, doc_text) SELECT id, name, qualified_name, file_path, '', '', '' "
                              "FROM nodes"));
    // The tables of version 14: no flow columns of step 16, no change
    // record of step 17 (a lower row alone is refused).
    for (const char* column : {"kind", "truncated", "truncation_reason"})
      ASSERT_TRUE(conn->execute(std::string("ALTER TABLE flows DROP COLUMN ") + column));
    // GLOB treats the underscore as a plain character, where LIKE would let it match any single
    // one.
    auto triggers = conn->prepare("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name GLOB 'record_*'");
    ASSERT_TRUE(triggers);
    // The names are read to the end before the first drop, because DROP TRIGGER changes
    // sqlite_master, the table this statement is reading.
    auto names = collect_text_rows(*triggers);
    ASSERT_TRUE(names);
    for (const std::string& name : *names) ASSERT_TRUE(conn->execute("DROP TRIGGER " + name));
    ASSERT_TRUE(conn->execute("DROP TABLE change_record"));
    ASSERT_TRUE(set_metadata(*conn, "schema_version", "14"));
  }
  {
    auto conn = open_store_connection((dir / "g.db").string());
    ASSERT_TRUE(conn) << conn.error().message();
    // The body line exists only in m.py and in no column of the node, so finding it shows that the
    // migration read the file.
    EXPECT_NE(text_scalar(*conn, "SELECT doc_text FROM nodes_fts").find("return beta()"), std::string::npos);
    EXPECT_EQ(text_scalar(*conn, "SELECT value FROM metadata WHERE key = 'fts_indexed_node_count'"), "1");
  }
  fs::remove_all(dir);
}

}  // namespace holvek

namespace holvek {

namespace {

// Every document of the store, by rowid.
std::vector<std::vector<std::string>> all_documents(sql::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT rowid, name, qualified_name, file_path, signature, identifier_tokens, doc_text FROM nodes_fts "
      "ORDER BY rowid");
  EXPECT_TRUE(stmt);
  std::vector<std::vector<std::string>> out;
  while (true) {
    // A step gives an error, false at the end of the rows, or true with a row; the first two both
    // end the loop.
    auto row = stmt->step();
    EXPECT_TRUE(row);
    if (!row || !*row) break;
    // The rowid goes in as text so that a whole row is one list of strings, and two dumps of the
    // table can be compared with ==.
    std::vector<std::string> cols{std::to_string(stmt->raw_int(0))};
    // Columns 1 to 6 keep their select positions in the list, so doc_text is at index 6.
    for (int i = 1; i < 7; ++i) cols.emplace_back(stmt->raw_text(i));
    out.push_back(std::move(cols));
  }
  return out;
}

}  // namespace

// Large refreshes build documents on worker threads in ranges of rows; the
// documents must be those a node-by-node refresh writes, and a bad row
// deep in the list fails the call after the rows before it.
TEST(FtsUpkeep, LargeRunsWriteTheSameDocumentsAsOneNodeAtATime) {
  // The process id keeps runs that share the temporary directory apart.
  auto root = std::filesystem::temp_directory_path() / ("hv_fts_runs_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  sql::Connection conn = open_memory_store();
  std::vector<int64_t> ids;
  for (int f = 0; f < 30; ++f) {
    std::string path = "pkg/m" + std::to_string(f) + ".py";
    std::filesystem::create_directories(root / "pkg");
    std::ofstream out(root / path);
    for (int line = 0; line < 400; ++line)
      out << "def handler_" << f << "_" << line << "(): return '日本語のテキスト " << line << "'\n";
    out.close();
    for (int n = 0; n < 300; n += 1) {
      std::string name = "handlerName" + std::to_string(n);
      // 30 files of 300 nodes make 9000 rows. Kinds and extras vary with n, so neighbouring
      // documents differ in more than their names.
      ids.push_back(insert_node(conn, n % 3 ? "Function" : "Class", name, path + "::" + name, path, n + 1,
                                n + 3, n % 5 ? std::string("{\"doc\": \"説明 text\"}") : std::string("{}"),
                                std::string("def " + name + "(x)")));
    }
  }
  ASSERT_TRUE(set_metadata(conn, "repo_root", root.string()));
  auto count = rebuild_fts_documents(conn, root.string());
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, static_cast<int64_t>(ids.size()));
  auto built = all_documents(conn);
  // Each node's document is written again on its own; the comparison with the saved dump then
  // shows that the bulk build gave the same text in the same rowid order.
  for (int64_t id : ids) ASSERT_TRUE(refresh_fts_row_for_node(conn, id, root.string()));
  EXPECT_EQ(all_documents(conn), built);
  EXPECT_NE(built[1][6].find("handler_0_1"), std::string::npos);  // the source window was read

  // Inserted last, this node has the highest rowid of its file, so the file's 300 good nodes come
  // before it.
  int64_t bad = insert_node(conn, "Function", "bad", "pkg/m29.py::bad", "pkg/m29.py", 1, 1, std::string("{oops"));
  ASSERT_TRUE(conn.execute("BEGIN IMMEDIATE"));
  ASSERT_TRUE(conn.execute("DELETE FROM nodes_fts"));
  auto failed = refresh_fts_rows(conn, {"pkg/m29.py"}, root.string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message().rfind("json error: ", 0), 0u);
  // The refresh does not undo its own partial work; these rows stay until the caller rolls back.
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM nodes_fts"), 300);  // the rows before the bad one
  ASSERT_TRUE(conn.execute("ROLLBACK"));
  (void)bad;
  std::filesystem::remove_all(root);
}

// A rebuild is one transaction over the whole nodes table and the whole
// index: in a page cache narrower than those, SQLite writes dirty pages out
// to the log before the commit and reads them back to change them again,
// which makes a rebuild cost more per document once a store outgrows the
// cache. The rebuild holds the database in the cache while it runs, whether
// it then succeeds or fails, and sets the cache back afterwards.
TEST(FtsUpkeep, RebuildKeepsItsPagesInTheCacheAndSetsTheCacheBack) {
  // A store on disk is needed, as an in-memory database has no file to spill pages to. The
  // directory is declared before the connection, so it is destroyed after it.
  testing::TempTree dir;
  auto opened = open_store_connection(dir.path("graph.db").string());
  ASSERT_TRUE(opened) << opened.error().message();
  sql::Connection conn = std::move(*opened);
  // About 2 MB of nodes and more of index, under a cache of 100 KiB.
  ASSERT_TRUE(conn.execute("BEGIN"));
  for (int n = 0; n < 2000; ++n) {
    std::string signature = "def";
    // Every word is unique, from w0 to w119999, the last being 1999 * 60 + 59.
    for (int k = 0; k < 60; ++k) signature += " w" + std::to_string(n * 60 + k);
    std::string name = "f" + std::to_string(n);
    insert_node(conn, "Function", name, "m.py::" + name, "m.py", 1, 1, std::nullopt, signature);
  }
  ASSERT_TRUE(conn.execute("COMMIT"));
  // This first rebuild fills the index, so the measured one below has to replace old documents as
  // well as write new ones.
  ASSERT_TRUE(rebuild_fts_documents(conn, std::nullopt));
  // A negative cache_size counts KiB instead of pages.
  ASSERT_TRUE(conn.execute("PRAGMA cache_size=-100"));
  auto spilled = [&] {
    int current = 0, highest = 0;
    // The final argument resets the counter, so each call returns the spills since the call before
    // it.
    sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_SPILL, &current, &highest, 1);
    return current;
  };
  // The result is dropped on purpose: this call only clears what the inserts and the first rebuild
  // spilled.
  spilled();

  auto rebuilt = rebuild_fts_documents(conn, std::nullopt);
  ASSERT_TRUE(rebuilt) << rebuilt.error().message();
  EXPECT_EQ(*rebuilt, 2000);
  EXPECT_EQ(spilled(), 0);
  // The value set above must come back, not SQLite's default.
  EXPECT_EQ(scalar(conn, "PRAGMA cache_size"), -100);
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM nodes_fts WHERE nodes_fts MATCH 'w119999'"), 1);

  // A malformed extra makes the next rebuild fail partway, to check that the cache size is put
  // back on the error path too.
  insert_node(conn, "Function", "bad", "m.py::bad", "m.py", 1, 1, std::string("{oops"));
  ASSERT_FALSE(rebuild_fts_documents(conn, std::nullopt));
  EXPECT_EQ(scalar(conn, "PRAGMA cache_size"), -100);
}

}  // namespace holvek
