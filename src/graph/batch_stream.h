// batch_stream.h: writing the parsed files of one store call as they
// arrive.
//
// The rows go into one BEGIN IMMEDIATE transaction, as with
// write_file_batch, but each file is handed over as soon as it is parsed
// and let go once its rows are inserted, so memory holds a few files'
// records rather than the repository's. The stored rows equal those of
// write_file_batch over the same entries whenever every node and edge of
// an entry carries the entry's path, as the parsers' records do:
// - a path's old rows are removed before its first rows are inserted, once
//   however often the path is listed (nothing is removed when the store
//   was empty when the transaction began);
// - edges repeated within an entry, or across entries of one path, are
//   written once;
// - the indexes are dropped and rebuilt once when the 64th entry arrives
//   for a store that was empty (entries wait until then);
// - the full-text rows of every written path are refreshed at the end.
// Any failure, or dropping the stream before commit(), rolls back.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/source_read_bound.h"
#include "graph/store.h"
#include "graph/write_records.h"

namespace holvek {

class FileBatchStream {
 public:
  // Begins the transaction. `listed` are the call's paths in order: the
  // index rule needs their number, the edge check which of them repeat.
  // The full-text documents read at most `max_source_bytes` of a file.
  static Result<FileBatchStream> begin(StoreConnection& conn, const std::vector<std::string>& listed,
                                       uint64_t max_source_bytes = kDefaultSourceReadBytes);

  FileBatchStream(FileBatchStream&&) noexcept;
  FileBatchStream& operator=(FileBatchStream&&) = delete;
  ~FileBatchStream();

  // Takes one parsed file. After a failure the stream takes nothing more.
  Status add(FileBatchEntry&& entry);
  // Inserts what is still pending, rebuilds the indexes when they were
  // dropped, refreshes the full-text rows and commits. The listed paths are
  // marked written (post_processing_due.h) but for `unwritten`, the files
  // whose work failed before they had rows to give: they stay waiting for
  // their rows, so the next update parses them again.
  Status commit(std::span<const std::string> unwritten = {});

  // The stream's internals (batch_stream.cpp).
  struct State;

 private:
  explicit FileBatchStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace holvek
