// parallel_for.cpp: per-call worker threads pulling indexes from a shared
// counter (see parallel_for.h).
#include "core/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/cpu_count.h"
#include "core/thread_start.h"

namespace holvek {

void parallel_for(size_t count, const std::function<void(size_t)>& body) {
  parallel_for(count, usable_cpu_count(), body);
}

void parallel_for(size_t count, size_t workers, const std::function<void(size_t)>& body) {
  if (count == 0) return;
  std::atomic<size_t> next{0};
  // The first exception thrown by body; taking it also moves the counter
  // past the end, so no thread starts another index.
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto work = [&]() {
    try {
      for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
           i = next.fetch_add(1, std::memory_order_relaxed))
        body(i);
    } catch (...) {
      std::lock_guard<std::mutex> guard(failure_lock);
      if (!failure) failure = std::current_exception();
      next.store(count, std::memory_order_relaxed);
    }
  };
  size_t helpers = std::min(std::max<size_t>(workers, 1), count) - 1;
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t) {
    if (!room_for_another_thread()) break;
    try {
      threads.emplace_back([&] {
        // A thread refused its thread-local data leaves the work to the
        // others.
        if (take_thread_local_block()) work();
      });
    } catch (...) {
      // The system refused the thread (std::system_error) or its state
      // (std::bad_alloc): the threads already started and the caller share
      // the rest. Nothing may leave here while a started thread runs.
      break;
    }
  }
  work();
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace holvek
