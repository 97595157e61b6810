// wal_checkpointer.h: copying a store's write-ahead log back into its
// database file on a helper thread while one connection goes on writing.
//
// SQLite checkpoints (copies the log's pages into the database file) at the
// commit that finds the log past a size, on the committing thread: a long
// run of write steps, as post-processing is, waits for every copy. While a
// WalCheckpointer lives, those commits only wake a helper thread with a
// connection of its own, which checkpoints passively (never waiting for a
// reader or the writer) when the log has grown as far as would have made
// the writer checkpoint. When it goes, a last pass copies whatever no
// reader still needs (at least what the writer's own checkpoint at its last
// commit would have), and the writer's automatic checkpoints are back as
// they were. What
// the store holds is the same either way; only the thread that copies
// differs.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/sqlite_db.h"

namespace holvek {

class WalCheckpointer {
 public:
  // Inactive (the writer keeps checkpointing itself) when no second
  // connection can work beside `writer` (see wal_store_file), the writer's
  // automatic checkpoints are off, or the helper cannot be started.
  explicit WalCheckpointer(sql::Connection& writer);
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  bool active() const { return thread_.joinable(); }

 private:
  static int on_commit(void* self, sqlite3* db, const char* schema, int frames);
  void run();

  sql::Connection& writer_;
  int threshold_ = 0;  // the writer's automatic checkpoint size, in pages
  std::optional<sql::Connection> checkpointer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;  // a commit left the log at or past the threshold
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace holvek
