// wall_clock.cpp: wall-clock time stamps.
#include "core/wall_clock.h"

#include <chrono>

namespace holvek {

// Turns the system clock's nanosecond count into fractional seconds, failing on a negative count.
Result<double> unix_time_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return fail(GraphError::system_clock());
  // Split while still an integer: present-day counts exceed 2^53, so converting ns whole to double
  // would round before the division.
  int64_t secs = ns / 1'000'000'000;
  int64_t frac = ns % 1'000'000'000;
  return static_cast<double>(secs) + static_cast<double>(frac) / 1e9;
}

}  // namespace holvek
