// file_workers.h: the worker threads of the pipeline's per-file loops,
// handing each file's result back to the calling thread in list order.
//
// Threads are started for one loop and joined before it returns, like
// parallel_for: nothing runs between calls, nothing is started at import,
// and the process can fork at any time. The calling thread only takes the
// results, so what it builds from them is the same whatever the number of
// workers and whatever order they finish in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "parser/parse_limits.h"

namespace holvek::parser {

// Sets the number of workers when it holds a positive whole number (at
// most kMaxFileWorkers); "1" runs every loop on the calling thread alone.
inline constexpr const char* kParseThreadsVariable = "HOLVEK_PARSE_THREADS";
inline constexpr size_t kMaxFileWorkers = 64;

// Workers for a loop over `count` files: usable_cpu_count() or
// kParseThreadsVariable, capped by `cap` (worker_cap in parse_limits.h)
// and by `count`; at least 1. A variable set to anything but a positive
// whole number (empty counts as unset) is not used, and one above
// kMaxFileWorkers gives that many: either way `unusable`, when given,
// receives the message about it (unusable_setting_message in
// parse_limits.h), naming the count used and, when `cap` lowers it, the
// cap and what sets it. It reads the environment, which Python changes
// under the interpreter lock: callers in the module ask it while they hold
// that lock.
size_t file_worker_count(size_t count, std::vector<std::string>* unusable = nullptr, const WorkerCap& cap = {});

// Calls produce(worker, i) for every i in [0, count) on `workers` threads
// (worker < workers identifies the thread, for per-thread state), and
// consume(i) on the calling thread in index order, each once produce has
// returned for i. produce returns the weight of what it leaves for consume
// (the pipeline: the bytes of the file read, or of the JSON made of it).
// Work runs a few indexes per worker ahead of the last one consumed, and
// further (up to 64 per worker) only while the finished results waiting
// weigh less than eight megabytes, so one slow file does not stall the
// others and results do not pile up. Given `size_hint` (the bytes of index
// i's file, 0 when unknown, as is a hint that throws; the workers ask it
// for every index before any starts, a share each), a file of 256 KiB or
// more starts as soon as it is
// within that reach, ahead of the smaller files before it: its long parse
// then runs beside theirs rather than after them, while the consumer waits
// for it alone. When consume returns false no further index
// is started or consumed. With one worker, or when no
// thread can be started, the calling thread runs produce(0, i) then
// consume(i) for each i in turn. An exception from produce or consume is
// rethrown on the calling thread once every worker has stopped.
void ordered_file_loop(size_t count, size_t workers, const std::function<size_t(size_t, size_t)>& produce,
                       const std::function<bool(size_t)>& consume,
                       const std::function<uint64_t(size_t)>* size_hint = nullptr);

// The bytes of source files that the workers of one loop may read and parse
// at once. Parsing takes a hundred times a file's size and more, so the
// files in flight are bounded by their size, not their number: several
// files go together while their sizes add up to this, and a larger file
// runs alone.
inline constexpr uint64_t kFilesInFlightBytes = uint64_t{4} << 20;

// Lets the workers of one loop start on files while the files in flight
// stay within a byte budget. Files are let in in the order they ask, so a
// large file waiting for the others to finish is not passed by the files
// after it.
class FileMemoryGate {
 public:
  explicit FileMemoryGate(uint64_t budget_bytes = kFilesInFlightBytes) : budget_(budget_bytes) {}
  FileMemoryGate(const FileMemoryGate&) = delete;
  FileMemoryGate& operator=(const FileMemoryGate&) = delete;

  // A file's place in flight, given up when it goes out of scope.
  class Pass {
   public:
    Pass(FileMemoryGate& gate, uint64_t bytes) : gate_(gate), bytes_(bytes) {}
    ~Pass() { gate_.leave(bytes_); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    FileMemoryGate& gate_;
    uint64_t bytes_;
  };

  // Waits until the file fits: nothing is in flight, or the bytes in flight
  // and `bytes` stay within the budget.
  [[nodiscard]] Pass enter(uint64_t bytes);

  uint64_t in_flight() const;

 private:
  void leave(uint64_t bytes);

  mutable std::mutex lock_;
  std::condition_variable changed_;
  uint64_t budget_;
  uint64_t in_flight_ = 0;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
};

}  // namespace holvek::parser
