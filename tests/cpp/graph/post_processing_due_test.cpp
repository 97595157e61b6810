// The record of due post-processing around writes that fail: every writer
// records its files before its own transaction, so a write that rolls back
// leaves them waiting for their rows, and post-processing, full or not,
// leaves them there until a later write succeeds.
#include "graph/post_processing_due.h"

#include <gtest/gtest.h>

#include <functional>

#include "graph/batch_stream.h"
#include "graph/batch_writer.h"
#include "graph/memory_store.h"
#include "graph/remove.h"

namespace holvek {

namespace {

using Paths = std::vector<std::string>;

// Stands in for a full disk while the old rows of a file are deleted.
constexpr const char* kFailDeletes =
    "CREATE TRIGGER full_disk BEFORE DELETE ON edges BEGIN SELECT RAISE(ABORT, 'disk is full'); END";

FileBatchEntry entry(const std::string& path, const std::string& version) {
  FileBatchEntry e;
  e.file_path = path;
  e.file_hash = "h" + version;
  NodeInput file;
  file.kind = "File";
  file.name = path;
  file.file_path = path;
  file.language = "python";
  e.nodes.push_back(file);
  EdgeInput call;
  call.kind = "CALLS";
  call.file_path = path;
  call.source = path;
  call.target = "callee_" + version;
  e.edges.push_back(call);
  return e;
}

Paths value(const Result<Paths>& paths) {
  EXPECT_TRUE(paths.has_value()) << paths.error().message();
  return paths.value_or(Paths{"<error>"});
}

struct Writer {
  const char* name;
  std::function<Status(StoreConnection&)> write;  // writes or removes a.py
};

const Writer kWriters[] = {
    {"batch", [](StoreConnection& c) { return write_file_batch(c, {entry("a.py", "2")}); }},
    {"stream",
     [](StoreConnection& c) -> Status {
       HV_ASSIGN(FileBatchStream stream, FileBatchStream::begin(c, {"a.py"}));
       HV_TRY(stream.add(entry("a.py", "2")));
       return stream.commit();
     }},
    {"removal of files", [](StoreConnection& c) { return remove_files_data(c.db, {"a.py"}); }},
    {"removal of one file", [](StoreConnection& c) { return remove_file_data(c.db, "a.py"); }},
};

TEST(PostProcessingDue, AFailedWriteLeavesItsFilesWaitingUntilOneSucceeds) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    StoreConnection c = testing::open_memory_store_connection();
    ASSERT_TRUE(write_file_batch(c, {entry("a.py", "1"), entry("b.py", "1")}));
    ASSERT_TRUE(settle_post_processing_due(c.db, std::nullopt));
    ASSERT_TRUE(c.db.execute(kFailDeletes));

    Status failed = writer.write(c);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().message().find("disk is full"), std::string::npos);
    EXPECT_EQ(value(post_processing_due(c.db)), Paths{"a.py"});
    EXPECT_EQ(value(files_waiting_for_rows(c.db)), Paths{"a.py"});

    // Post-processing cannot make the rows right: neither a run given the
    // file nor a full run takes it off.
    ASSERT_TRUE(settle_post_processing_due(c.db, Paths{"a.py"}));
    ASSERT_TRUE(settle_post_processing_due(c.db, std::nullopt));
    ASSERT_TRUE(keep_post_processing_due(c.db, Paths{"a.py", "b.py"}));
    EXPECT_EQ(value(files_waiting_for_rows(c.db)), Paths{"a.py"});

    ASSERT_TRUE(c.db.execute("DROP TRIGGER full_disk"));
    ASSERT_TRUE(writer.write(c));
    EXPECT_EQ(value(files_waiting_for_rows(c.db)), Paths{});
    EXPECT_EQ(value(post_processing_due(c.db)), (Paths{"a.py", "b.py"}));
    ASSERT_TRUE(settle_post_processing_due(c.db, std::nullopt));
    EXPECT_EQ(value(post_processing_due(c.db)), Paths{});
  }
}

}  // namespace

}  // namespace holvek
