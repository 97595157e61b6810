// wal_checkpointer.cpp: the helper-thread checkpoints of a writing
// connection (see wal_checkpointer.h).
#include "graph/wal_checkpointer.h"

#include <system_error>

#include "graph/snapshot_reader.h"

namespace holvek {

namespace {

// The writer's automatic checkpoint size in pages; 0 when they are off.
int autocheckpoint_pages(sql::Connection& conn) {
  auto stmt = conn.prepare("PRAGMA wal_autocheckpoint");
  if (!stmt) return 0;
  auto row = stmt->step();
  if (!row || !*row) return 0;
  auto pages = stmt->get_int(0);
  return pages && *pages > 0 ? static_cast<int>(*pages) : 0;
}

}  // namespace

WalCheckpointer::WalCheckpointer(sql::Connection& writer) : writer_(writer) {
  std::optional<std::string> file = wal_store_file(writer);
  if (!file) return;
  threshold_ = autocheckpoint_pages(writer);
  if (threshold_ == 0) return;
  auto conn = sql::Connection::open(*file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return;
  sqlite3_busy_timeout(conn->handle(), 5000);
  // A connection opens the log at its first read; a checkpoint before
  // that would find no log to copy.
  if (!conn->execute("SELECT COUNT(*) FROM sqlite_schema")) return;
  checkpointer_ = std::move(*conn);
  // The hook replaces the writer's automatic checkpoints until the
  // destructor restores them.
  sqlite3_wal_hook(writer_.handle(), &WalCheckpointer::on_commit, this);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    // The system refused the thread or its state (std::bad_alloc): the
    // writer checkpoints as before.
    sqlite3_wal_autocheckpoint(writer_.handle(), threshold_);
    checkpointer_->close();
  }
}

WalCheckpointer::~WalCheckpointer() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
  sqlite3_wal_autocheckpoint(writer_.handle(), threshold_);
  checkpointer_->close();
}

// Called by SQLite on the writer's thread after each commit, its write
// lock released; `frames` is the log's size in pages.
int WalCheckpointer::on_commit(void* self, sqlite3*, const char*, int frames) {
  auto* c = static_cast<WalCheckpointer*>(self);
  if (frames < c->threshold_) return SQLITE_OK;
  {
    std::lock_guard<std::mutex> lock(c->mutex_);
    c->pending_ = true;
  }
  c->wake_.notify_one();
  return SQLITE_OK;
}

void WalCheckpointer::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stop_; });
    const bool last = stop_;
    pending_ = false;
    lock.unlock();
    // A passive checkpoint copies what no reader still needs and waits for
    // nobody; its failures, as those of an automatic checkpoint, leave the
    // log to a later one. The last pass runs whatever the commits asked:
    // a reader that held an earlier pass back may be gone by then.
    (void)sqlite3_wal_checkpoint_v2(checkpointer_->handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
    if (last && !pending_) return;
  }
}

}  // namespace holvek
