// cpu_count.cpp: usable_cpu_count from sched_getaffinity on Linux, from
// std::thread::hardware_concurrency elsewhere.
#include "core/cpu_count.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace holvek {

size_t usable_cpu_count() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
#endif
  return std::max<unsigned>(1, std::thread::hardware_concurrency());
}

}  // namespace holvek
