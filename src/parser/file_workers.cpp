// file_workers.cpp: per-call worker threads with results taken in list
// order (see file_workers.h).
#include "parser/file_workers.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "core/cpu_count.h"
#include "core/thread_start.h"
#include "parser/parse_limits.h"

namespace holvek::parser {

namespace {

// How many indexes each worker may always run ahead of the consumer, and
// how many while the finished results waiting for it weigh less than
// kWaitingWeightBudget (bytes): one slow file then does not stall
// the other workers, and a run of large files does not pile up. A file
// that takes a second (a generated module of several hundred kilobytes)
// lets the others finish a few hundred ordinary files meanwhile: the
// budget is sized for that, not for a few dozen.
constexpr size_t kAheadPerWorker = 4;
constexpr size_t kMaxAheadPerWorker = 64;
constexpr size_t kWaitingWeightBudget = size_t{8} << 20;
// A file at least this large (by the size hint) starts as soon as it is
// within reach of the consumer, before the files ahead of it.
constexpr uint64_t kLargeFileBytes = uint64_t{256} << 10;

void run_inline(size_t count, const std::function<size_t(size_t, size_t)>& produce,
                const std::function<bool(size_t)>& consume) {
  for (size_t i = 0; i < count; ++i) {
    produce(0, i);
    if (!consume(i)) return;
  }
}

// The state the workers and the consumer share, guarded by `lock`.
struct LoopState {
  std::mutex lock;
  std::condition_variable ready;  // an index finished, or the loop stops
  std::condition_variable room;   // the consumer moved on, or the loop stops
  std::vector<unsigned char> done;
  std::vector<unsigned char> taken;  // started by a worker
  std::vector<size_t> weight;  // of each finished index
  size_t next = 0;      // no index below this one is still to start
  size_t left = 0;      // indexes not started yet
  size_t consumed = 0;  // indexes below this one are consumed
  size_t window = 0;     // always open
  size_t max_window = 0;  // open while `waiting` is under the budget
  size_t waiting = 0;    // weight of the finished, unconsumed indexes
  // The large files (by the size hint), in list order, and the first of
  // them that may not have started yet.
  std::vector<size_t> large;
  size_t large_next = 0;
  size_t threads = 0;    // workers started
  size_t refused = 0;    // workers refused their thread-local data
  size_t hinted = 0;     // workers done with their share of the size hints
  bool hints_pending = false;  // no worker may start a file before the hints are in
  bool started = false;  // the loop has started all its threads
  bool stop = false;
  std::exception_ptr failure;
};

bool may_start(const LoopState& s, size_t i) {
  return i < s.consumed + s.window || (i < s.consumed + s.max_window && s.waiting < kWaitingWeightBudget);
}

// The index a worker takes now, or `count` when none may start yet: a
// large file as soon as it is within reach of the consumer, so that its
// long parse runs beside the small files before it instead of holding the
// consumer after them; otherwise the first index not started.
size_t index_to_start(LoopState& s, size_t count) {
  while (s.large_next < s.large.size() && s.taken[s.large[s.large_next]]) ++s.large_next;
  if (s.large_next < s.large.size() && may_start(s, s.large[s.large_next])) return s.large[s.large_next];
  while (s.next < count && s.taken[s.next]) ++s.next;
  if (s.next < count && may_start(s, s.next)) return s.next;
  return count;
}

// Records the failure that stops the loop (the first one wins) and wakes
// every thread.
void stop_for_failure(LoopState& s) {
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.failure) s.failure = std::current_exception();
  s.stop = true;
  s.ready.notify_all();
  s.room.notify_all();
}

// A worker's share of the size hints: every index `s.threads` apart from
// its own, so that the stat calls run on all threads at once. A hint that
// fails (an allocation refused) counts as unknown: it only orders the
// work. The last worker done lists the large files and lets every worker
// start.
void gather_size_hints(LoopState& s, size_t count, size_t worker, const std::function<uint64_t(size_t)>& size_hint,
                       std::vector<uint64_t>& sizes) {
  for (size_t i = worker; i < count; i += s.threads) {
    try {
      sizes[i] = size_hint(i);
    } catch (...) {
      sizes[i] = 0;
    }
  }
  std::lock_guard<std::mutex> guard(s.lock);
  if (++s.hinted < s.threads) return;
  for (size_t i = 0; i < count; ++i)
    if (sizes[i] >= kLargeFileBytes) s.large.push_back(i);
  s.hints_pending = false;
  s.room.notify_all();
}

// A worker's body. No exception leaves it (one would end the
// process): the pipeline's produce ends a failing file alone, and whatever
// still escapes stops the loop and is rethrown on the calling thread.
void worker_loop(LoopState& s, size_t count, size_t worker, const std::function<size_t(size_t, size_t)>& produce,
                 const std::function<uint64_t(size_t)>* size_hint, std::vector<uint64_t>& sizes) noexcept {
  // Before any file: the threads that start later find the address space
  // as the earlier ones did, not taken by their parses. A worker refused
  // its thread-local data takes no file (and no share of the size hints,
  // which stay unknown): the others do the work, and when every worker was
  // refused the loop fails with std::bad_alloc.
  const bool usable = take_thread_local_block();
  try {
    {
      std::unique_lock<std::mutex> guard(s.lock);
      s.room.wait(guard, [&] { return s.stop || s.started; });
      if (s.stop) return;
      if (!usable && ++s.refused == s.threads) {
        if (!s.failure) s.failure = std::make_exception_ptr(std::bad_alloc());
        s.stop = true;
        s.ready.notify_all();
        s.room.notify_all();
        return;
      }
    }
    if (size_hint) gather_size_hints(s, count, usable ? worker : count, *size_hint, sizes);
  } catch (...) {
    return stop_for_failure(s);
  }
  if (!usable) return;
  for (;;) {
    size_t i;
    {
      std::unique_lock<std::mutex> guard(s.lock);
      s.room.wait(guard, [&] {
        return s.stop || (!s.hints_pending && (s.left == 0 || index_to_start(s, count) < count));
      });
      if (s.stop || s.left == 0) return;
      i = index_to_start(s, count);
      s.taken[i] = 1;
      --s.left;
    }
    size_t weight = 0;
    try {
      weight = produce(worker, i);
    } catch (...) {
      return stop_for_failure(s);
    }
    std::lock_guard<std::mutex> guard(s.lock);
    s.done[i] = 1;
    s.weight[i] = weight;
    s.waiting += weight;
    s.ready.notify_all();
  }
}

}  // namespace

FileMemoryGate::Pass FileMemoryGate::enter(uint64_t bytes) {
  std::unique_lock<std::mutex> guard(lock_);
  const uint64_t ticket = next_ticket_++;
  changed_.wait(guard, [&] {
    return serving_ == ticket && (in_flight_ == 0 || in_flight_ + bytes <= budget_);
  });
  ++serving_;
  in_flight_ += bytes;
  changed_.notify_all();
  return Pass(*this, bytes);
}

void FileMemoryGate::leave(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    in_flight_ -= bytes;
  }
  changed_.notify_all();
}

uint64_t FileMemoryGate::in_flight() const {
  std::lock_guard<std::mutex> guard(lock_);
  return in_flight_;
}

size_t file_worker_count(size_t count, std::vector<std::string>* unusable, const WorkerCap& cap) {
  size_t workers = usable_cpu_count();
  const char* setting = std::getenv(kParseThreadsVariable);
  if (setting && *setting) {
    std::string_view text(setting);
    size_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool whole = ec == std::errc() && end == text.data() + text.size() && value > 0;
    if (whole) workers = std::min(value, kMaxFileWorkers);
    if (unusable && (!whole || value > kMaxFileWorkers)) {
      std::string used = std::to_string(workers);
      if (cap.workers < workers) used += ", capped at " + std::to_string(cap.workers) + " by " + cap.limited_by;
      unusable->push_back(unusable_setting_message(
          kParseThreadsVariable, text, "a positive whole number up to " + std::to_string(kMaxFileWorkers), used));
    }
  }
  return std::max<size_t>(1, std::min({workers, cap.workers, count}));
}

void ordered_file_loop(size_t count, size_t workers, const std::function<size_t(size_t, size_t)>& produce,
                       const std::function<bool(size_t)>& consume,
                       const std::function<uint64_t(size_t)>* size_hint) {
  if (count == 0) return;
  if (workers <= 1) return run_inline(count, produce, consume);

  LoopState s;
  s.done.assign(count, 0);
  s.taken.assign(count, 0);
  s.weight.assign(count, 0);
  s.left = count;
  s.window = workers * kAheadPerWorker;
  s.max_window = workers * kMaxAheadPerWorker;
  s.hints_pending = size_hint != nullptr;
  std::vector<uint64_t> sizes(size_hint ? count : 0);
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (size_t w = 0; w < workers; ++w) {
    if (!room_for_another_thread()) break;
    try {
      threads.emplace_back(worker_loop, std::ref(s), count, w, std::cref(produce), size_hint, std::ref(sizes));
    } catch (...) {
      // The system refused the thread (std::system_error) or its state
      // (std::bad_alloc): the threads already started share the work.
      // Nothing may leave here while a started thread runs.
      break;
    }
  }
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.threads = threads.size();
    s.started = true;
  }
  s.room.notify_all();
  if (threads.empty()) return run_inline(count, produce, consume);

  auto stop_and_join = [&] {
    {
      std::lock_guard<std::mutex> guard(s.lock);
      s.stop = true;
    }
    s.room.notify_all();
    for (std::thread& t : threads) t.join();
  };
  try {
    for (size_t i = 0; i < count; ++i) {
      {
        std::unique_lock<std::mutex> guard(s.lock);
        s.ready.wait(guard, [&] { return s.done[i] || s.stop; });
        if (!s.done[i]) break;  // a worker failed
      }
      bool go_on = consume(i);
      {
        std::lock_guard<std::mutex> guard(s.lock);
        s.consumed = i + 1;
        s.waiting -= s.weight[i];
        if (!go_on) s.stop = true;
      }
      s.room.notify_all();
      if (!go_on) break;
    }
  } catch (...) {
    stop_and_join();
    throw;
  }
  stop_and_join();
  if (s.failure) std::rethrow_exception(s.failure);
}

}  // namespace holvek::parser
