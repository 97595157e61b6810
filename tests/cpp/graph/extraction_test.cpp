// The record of the extraction that wrote a store's files: a new store and
// a write into an empty one record this module's, a write into a store of
// another forgets it, and an update's first call puts every file another
// extraction wrote on the record of files due.
#include "graph/extraction.h"

#include <gtest/gtest.h>

#include <functional>

#include "graph/batch_stream.h"
#include "graph/batch_writer.h"
#include "graph/memory_store.h"
#include "graph/metadata.h"
#include "graph/post_processing_due.h"
#include "graph/single_writes.h"

namespace holvek {

namespace {

using Paths = std::vector<std::string>;

FileBatchEntry file_entry(const std::string& path) {
  FileBatchEntry e;
  e.file_path = path;
  e.file_hash = "h";
  NodeInput file;
  file.kind = "File";
  file.name = path;
  file.file_path = path;
  file.language = "python";
  e.nodes.push_back(file);
  return e;
}

std::optional<std::string> recorded(StoreConnection& c) {
  auto value = get_metadata(c.db, kExtractionKey);
  EXPECT_TRUE(value.has_value()) << value.error().message();
  return value.value_or(std::optional<std::string>("<error>"));
}

struct Writer {
  const char* name;
  std::function<Status(StoreConnection&)> write;  // writes b.py
};

const Writer kWriters[] = {
    {"batch", [](StoreConnection& c) { return write_file_batch(c, {file_entry("b.py")}); }},
    {"stream",
     [](StoreConnection& c) -> Status {
       HV_ASSIGN(FileBatchStream stream, FileBatchStream::begin(c, {"b.py"}));
       HV_TRY(stream.add(file_entry("b.py")));
       return stream.commit();
     }},
};

TEST(Extraction, WritesRecordItOnAnEmptyStoreAndForgetAnotherOne) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    StoreConnection c = testing::open_memory_store_connection();
    EXPECT_EQ(recorded(c), std::string(kExtractionVersion));
    ASSERT_TRUE(set_metadata(c.db, kExtractionKey, "another"));
    ASSERT_TRUE(writer.write(c));
    EXPECT_EQ(recorded(c), std::string(kExtractionVersion));  // the store held no rows

    ASSERT_TRUE(set_metadata(c.db, kExtractionKey, "another"));
    ASSERT_TRUE(writer.write(c));
    EXPECT_EQ(recorded(c), std::nullopt);  // files of two extractions

    ASSERT_TRUE(record_own_extraction(c.db));
    ASSERT_TRUE(writer.write(c));
    EXPECT_EQ(recorded(c), std::string(kExtractionVersion));
  }
}

// What another writer leaves: another extraction, none (earlier versions),
// a value that is no text, or the rows of an older release that knows no
// record and stored a node of a.py.
constexpr const char* kOtherWrites[] = {
    "UPDATE metadata SET value = 'another' WHERE key = 'extraction'",
    "DELETE FROM metadata WHERE key = 'extraction'",
    "UPDATE metadata SET value = CAST(value AS BLOB) WHERE key = 'extraction'",
    "INSERT INTO nodes (kind, name, qualified_name, file_path, updated_at) VALUES ('Function', 'f', 'a.py::f', "
    "'a.py', 0)",
};

TEST(Extraction, FilesOfAnotherExtractionJoinTheRecordOnce) {
  for (const char* other : kOtherWrites) {
    SCOPED_TRACE(other);
    StoreConnection c = testing::open_memory_store_connection();
    ASSERT_TRUE(write_file_batch(c, {file_entry("a.py"), file_entry("b.py")}));
    ASSERT_TRUE(settle_post_processing_due(c.db, std::nullopt));
    // The store's own writes keep it this extraction's.
    NodeInput node;
    node.kind = "Function";
    node.name = "g";
    node.file_path = "b.py";
    ASSERT_TRUE(upsert_node(c.db, node, "h", 0));
    ASSERT_TRUE(redo_files_of_other_extraction(c.db));
    ASSERT_EQ(post_processing_due(c.db).value_or(Paths{"<error>"}), Paths{});

    ASSERT_TRUE(c.db.execute(other));
    ASSERT_TRUE(redo_files_of_other_extraction(c.db));
    EXPECT_EQ(files_waiting_for_rows(c.db).value_or(Paths{"<error>"}), (Paths{"a.py", "b.py"}));
    EXPECT_EQ(recorded(c), std::string(kExtractionVersion));

    // Written again, they are no longer waiting; the next call finds this
    // module's extraction and puts nothing back.
    ASSERT_TRUE(write_file_batch(c, {file_entry("a.py"), file_entry("b.py")}));
    ASSERT_TRUE(settle_post_processing_due(c.db, std::nullopt));
    ASSERT_TRUE(redo_files_of_other_extraction(c.db));
    EXPECT_EQ(post_processing_due(c.db).value_or(Paths{"<error>"}), Paths{});
  }
}

}  // namespace

}  // namespace holvek
