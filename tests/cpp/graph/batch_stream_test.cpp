// The streamed batch writer against the whole-batch writer: the same
// entries give the same rows, ids, full-text documents and indexes, and a
// failure leaves the store as it was.
#include "graph/batch_stream.h"

#include <gtest/gtest.h>

#include <functional>

#include "graph/batch_writer.h"
#include "graph/schema.h"
#include "graph/memory_store.h"

namespace holvek {

namespace {

// Writes the same file entries with write_file_batch and with a FileBatchStream into two in-memory
// stores and compares the stores as text. Small builders make the entries, stream_entries runs
// begin, one add for each file and commit, and store_dump turns a store into one string. The
// failure tests use a single store: they dump it, let a stream fail or go out of scope before its
// commit, and expect the same dump again.
StoreConnection open_memory_store() { return testing::open_memory_store_connection(); }

// Every row of a query, its columns joined by "|", rows by "\n".
std::string rows_text(sql::Connection& db, const std::string& query) {
  auto st = db.prepare(query);
  EXPECT_TRUE(st) << st.error().message();
  std::string out;
  while (true) {
    // The step's result is false after the last row. An error also ends the loop, after the line
    // below has recorded it.
    auto row = st->step();
    EXPECT_TRUE(row) << row.error().message();
    if (!row || !*row) break;
    for (int i = 0; i < sqlite3_column_count(st->handle()); ++i) {
      const unsigned char* v = sqlite3_column_text(st->handle(), i);
      // SQLite's text pointer holds only until the next step, so it is copied at once. NULL gets a
      // word of its own, so that it differs from an empty string.
      out += v ? reinterpret_cast<const char*>(v) : "NULL";
      out += '|';
    }
    out += '\n';
  }
  return out;
}

// Ids are part of the dump and give the order, so rows numbered differently count as a difference.
// The index names show whether indexes dropped for a bulk load came back.
std::string store_dump(sql::Connection& db) {
  return rows_text(db,
                   "SELECT id, kind, name, qualified_name, file_path, line_start, line_end, language, "
                   "parent_name, params, return_type, modifiers, is_test, file_hash, mtime_ns, extra "
                   "FROM nodes ORDER BY id") +
         "--\n" +
         rows_text(db,
                   "SELECT id, kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
                   "confidence, confidence_tier FROM edges ORDER BY id") +
         "--\n" +
         rows_text(db,
                   "SELECT rowid, name, qualified_name, file_path, signature, identifier_tokens, doc_text "
                   "FROM nodes_fts ORDER BY rowid") +
         "--\n" + rows_text(db, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name") +
         rows_text(db, "SELECT value FROM metadata WHERE key = 'fts_indexed_node_count'");
}

NodeInput node(const std::string& file, const std::string& name, const std::string& kind = "Function") {
  NodeInput n;
  n.kind = kind;
  n.name = name;
  n.file_path = file;
  n.line_start = 1;
  n.line_end = 2;
  n.language = "python";
  return n;
}

EdgeInput edge(const std::string& file, const std::string& source, const std::string& target, int64_t line,
               JsonValue extra = JsonValue::object()) {
  EdgeInput e;
  e.kind = "CALLS";
  e.file_path = file;
  e.source = source;
  e.target = target;
  e.line = line;
  e.extra = std::move(extra);
  return e;
}

// A file with `nodes` functions and `edges` calls (each call written twice
// in the entry), stamped with `version`.
FileBatchEntry file_entry(const std::string& path, int nodes, int edges, const std::string& version = "1") {
  FileBatchEntry e;
  e.file_path = path;
  e.file_hash = "h" + version + "-" + path;
  e.mtime_ns = 42;
  // The File node comes first, so the functions start at index 1.
  e.nodes.push_back(node(path, path, "File"));
  // The version is part of the name: version 2 of a file has f0_2 where version 1 had f0_1, so its
  // functions are new nodes and not updates.
  for (int i = 0; i < nodes; ++i) e.nodes.push_back(node(path, "f" + std::to_string(i) + "_" + version));
  // The two copies of a call differ only in confidence, 0.5 and then 0.25, which makes visible how
  // a writer treats repeated edges.
  for (int i = 0; i < edges; ++i)
    for (int twice = 0; twice < 2; ++twice)
      e.edges.push_back(edge(path, path + "::f0_" + version, "target" + std::to_string(i), i,
                             {{"confidence", twice ? 0.25 : 0.5}}));
  return e;
}

// The prefix decides which files meet: files(3, "s") names s0.py to s2.py, which are also among
// those of files(5, "s").
std::vector<FileBatchEntry> files(int count, const std::string& prefix, int nodes = 3, int edges = 2) {
  std::vector<FileBatchEntry> out;
  for (int i = 0; i < count; ++i) out.push_back(file_entry(prefix + std::to_string(i) + ".py", nodes, edges));
  return out;
}

std::vector<std::string> paths_of(const std::vector<FileBatchEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.file_path);
  return out;
}

// Takes the entries by value because add consumes them; the caller's own stay whole. The listed
// paths may differ from those of the entries.
Status stream_entries(StoreConnection& conn, const std::vector<std::string>& listed,
                      std::vector<FileBatchEntry> entries) {
  HV_ASSIGN(FileBatchStream stream, FileBatchStream::begin(conn, listed));
  for (FileBatchEntry& e : entries) HV_TRY(stream.add(std::move(e)));
  return stream.commit();
}

struct Case {
  const char* name;
  // Run on both stores, so that they start out equal.
  std::function<void(StoreConnection&)> setup;
  std::vector<FileBatchEntry> entries;
  std::vector<std::string> listed;  // empty: the entries' paths
};

}  // namespace

TEST(FileBatchStream, SameStoreAsTheWholeBatchWriter) {
  auto nothing = [](StoreConnection&) {};
  auto five_files = [](StoreConnection& c) { ASSERT_TRUE(write_file_batch(c, files(5, "s", 4, 3))); };
  auto bulk_with_rows = [](StoreConnection& c) {
    ASSERT_TRUE(write_file_batch(c, files(5, "s", 4, 3)));
    ASSERT_TRUE(begin_bulk_load(c));
  };

  // Smaller versions of three of the five stored files; s3.py and s4.py are not in the batch and
  // keep their rows.
  std::vector<FileBatchEntry> replacing = files(3, "s", 2, 1);
  for (auto& e : replacing) e.file_hash = "new";
  // With its File node this file has 2 * kNodeRowsPerInsert + 6 node rows, and 2 *
  // kEdgeRowsPerInsert + 14 edges as each is doubled, so both kinds need two full chunks and a
  // rest.
  replacing.push_back(file_entry("n.py", 2 * static_cast<int>(kNodeRowsPerInsert) + 5,
                                 static_cast<int>(kEdgeRowsPerInsert) + 7));
  replacing.push_back(file_entry("m.py", 1, 1));

  // The same path twice: the second entry upserts the first one's nodes and
  // repeats one of its edges.
  std::vector<FileBatchEntry> twice = {file_entry("a.py", 3, 3, "1"), file_entry("b.py", 1, 1),
                                       file_entry("a.py", 3, 3, "1"), file_entry("s1.py", 1, 1, "2")};
  // Index 1 is f0_1. The changed line shows which of the two entries won.
  twice[2].nodes[1].line_start = 9;
  twice[2].edges.push_back(edge("a.py", "a.py::x", "y", 5));

  std::vector<FileBatchEntry> seventy = files(70, "b", 2, 4);
  std::vector<std::string> many_listed = paths_of(files(80, "x"));
  std::vector<Case> cases = {
      {"small first load", nothing, files(10, "a"), {}},
      {"first load of 70 files rebuilds the indexes", nothing, seventy, {}},
      {"64 listed but 10 parsed keeps the indexes", nothing, files(10, "a"),
       [&] {
         auto l = many_listed;
         l.resize(64);
         return l;
       }()},
      {"replacing stored files across insert chunks", five_files, replacing, {}},
      {"a path listed twice, empty store", nothing, twice, {}},
      {"a path listed twice, stored files", five_files, twice, {}},
      {"bulk loading already on, stored files", bulk_with_rows, replacing, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> listed = c.listed.empty() ? paths_of(c.entries) : c.listed;
    StoreConnection whole = open_memory_store();
    StoreConnection streamed = open_memory_store();
    c.setup(whole);
    c.setup(streamed);
    ASSERT_TRUE(write_file_batch(whole, c.entries));
    auto done = stream_entries(streamed, listed, c.entries);
    ASSERT_TRUE(done) << done.error().message();
    // Rows of an open transaction are visible on their own connection, so the dumps alone would
    // not reveal a missing commit.
    EXPECT_FALSE(streamed.db.in_transaction());
    EXPECT_EQ(store_dump(streamed.db), store_dump(whole.db));
  }
}

TEST(FileBatchStream, FailureOrAbandonLeavesTheStoreAsItWas) {
  StoreConnection conn = open_memory_store();
  ASSERT_TRUE(write_file_batch(conn, files(5, "s", 4, 3)));
  const std::string before = store_dump(conn.db);
  // ABORT undoes only the failing statement and leaves the transaction open, so taking back the
  // earlier rows is left to the stream.
  ASSERT_TRUE(conn.db.execute("CREATE TRIGGER boom BEFORE INSERT ON nodes WHEN NEW.name = 'boom' "
                              "BEGIN SELECT RAISE(ABORT, 'boom raised'); END"));
  {
    // The failing row goes out with a later chunk, after earlier inserts.
    std::vector<FileBatchEntry> entries = files(3, "s", 2, 1);
    entries.push_back(file_entry("n.py", 2 * static_cast<int>(kNodeRowsPerInsert), 3));
    // Comes after a File node and 2 * kNodeRowsPerInsert functions, so it cannot share an insert
    // with the file's first rows.
    entries.back().nodes.push_back(node("n.py", "boom"));
    auto stream = FileBatchStream::begin(conn, paths_of(entries));
    ASSERT_TRUE(stream);
    Status failed;
    for (auto& e : entries)
      if (failed = stream->add(std::move(e)); !failed) break;
    // Despite its name the variable is true on success. Commit runs only if each add went through,
    // and the error may surface in either.
    if (failed) failed = stream->commit();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "sqlite error: boom raised");
  }
  // Checked after the block, once the stream has been destroyed.
  EXPECT_FALSE(conn.db.in_transaction());
  ASSERT_TRUE(conn.db.execute("DROP TRIGGER boom"));
  EXPECT_EQ(store_dump(conn.db), before);
  {
    // Dropped before commit: rolled back.
    auto stream = FileBatchStream::begin(conn, {"s0.py"});
    ASSERT_TRUE(stream);
    // Replaces the four functions stored for s0.py, so there is something to roll back when the
    // block ends.
    ASSERT_TRUE(stream->add(file_entry("s0.py", 1, 1, "2")));
  }
  EXPECT_FALSE(conn.db.in_transaction());
  EXPECT_EQ(store_dump(conn.db), before);
}

// SQLite refused memory for a file's rows fails the stream as out of
// memory, which the module raises as MemoryError, and leaves the store as
// it was.
TEST(FileBatchStream, SqliteOutOfMemoryLeavesTheStoreAsItWas) {
  StoreConnection conn = open_memory_store();
  ASSERT_TRUE(write_file_batch(conn, files(5, "s", 4, 3)));
  const std::string before = store_dump(conn.db);
  std::vector<FileBatchEntry> entries = files(3, "s", 2, 1);
  entries.push_back(file_entry("n.py", 2, 1));
  // 32 << 20 is 33,554,432 bytes, four times the room that the limit below leaves to SQLite.
  entries.back().nodes.back().params = std::string(32 << 20, 'x');
  {
    auto stream = FileBatchStream::begin(conn, paths_of(entries));
    ASSERT_TRUE(stream);
    // SQLite's hard heap limit holds for the process: set back at once.
    const sqlite3_int64 unlimited = sqlite3_hard_heap_limit64(sqlite3_memory_used() + (8 << 20));
    Status failed;
    for (auto& e : entries)
      if (failed = stream->add(std::move(e)); !failed) break;
    if (failed) failed = stream->commit();
    // Comes before the assertions because a failing ASSERT returns from the test and would leave
    // the limit on for later ones.
    sqlite3_hard_heap_limit64(unlimited);
    ASSERT_FALSE(failed);
    // The kind is checked apart from the message, since callers choose the exception by it.
    EXPECT_EQ(failed.error().kind, ErrorKind::OutOfMemory);
    EXPECT_EQ(failed.error().message(), "sqlite error: out of memory");
  }
  EXPECT_FALSE(conn.db.in_transaction());
  EXPECT_EQ(store_dump(conn.db), before);
}

}  // namespace holvek
