// The per-call data-parallel loop: every index once, and an exception from
// any thread reaches the caller instead of ending the process.
#include "core/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "core/cpu_count.h"

namespace holvek {

TEST(ParallelFor, RunsEveryIndexOnce) {
  std::vector<std::atomic<int>> seen(5000);
  parallel_for(seen.size(), [&](size_t i) { seen[i].fetch_add(1); });
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i;
  parallel_for(0, [&](size_t) { FAIL(); });
}

TEST(ParallelFor, ExceptionOnAnyThreadReachesTheCallerAndStopsTheLoop) {
  // Every thread, the helpers and the caller, throws on its first index.
  std::atomic<size_t> calls{0};
  EXPECT_THROW(parallel_for(10000,
                            [&](size_t) {
                              calls.fetch_add(1);
                              throw std::runtime_error("boom");
                            }),
               std::runtime_error);
  EXPECT_LE(calls.load(), usable_cpu_count());
  // The loop is usable again afterwards.
  std::atomic<size_t> after{0};
  parallel_for(100, [&](size_t) { after.fetch_add(1); });
  EXPECT_EQ(after.load(), 100u);
}

}  // namespace holvek
