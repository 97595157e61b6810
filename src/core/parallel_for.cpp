// parallel_for.cpp: per-call worker threads pulling indexes from a shared
// counter (see parallel_for.h).
#include "core/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "core/cpu_count.h"

namespace holvek {

void parallel_for(size_t count, const std::function<void(size_t)>& body) {
  if (count == 0) return;
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed))
      body(i);
  };
  size_t hardware = usable_cpu_count();
  size_t helpers = std::min(hardware, count) - 1;
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads already started and the caller share the rest
    }
  }
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace holvek
