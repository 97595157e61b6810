// The ordered per-file worker loop: results taken in list order whatever
// the finishing order, early stops, failures carried to the caller, and
// the worker count.
#include "parser/file_workers.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/cpu_count.h"

namespace holvek::parser {
namespace {

TEST(FileWorkers, ConsumesInListOrderWithEveryWorkerCount) {
  for (size_t workers : {1u, 2u, 8u}) {
    SCOPED_TRACE(workers);
    const size_t count = 200;
    std::vector<size_t> produced(count, 0), consumed;
    std::vector<size_t> worker_of(count, 99);
    ordered_file_loop(
        count, workers,
        [&](size_t worker, size_t i) {
          // Later indexes often finish first.
          if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
          produced[i] = i * 3;
          worker_of[i] = worker;
          return size_t{0};
        },
        [&](size_t i) {
          consumed.push_back(produced[i]);
          return true;
        });
    ASSERT_EQ(consumed.size(), count);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(consumed[i], i * 3);
      EXPECT_LT(worker_of[i], workers);
    }
  }
}

TEST(FileWorkers, StopsWhenConsumeSaysSoAndRethrowsFailures) {
  for (size_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    std::vector<size_t> consumed;
    ordered_file_loop(
        1000, workers, [](size_t, size_t) { return size_t{0}; },
        [&](size_t i) {
          consumed.push_back(i);
          return i < 9;
        });
    EXPECT_EQ(consumed.size(), 10u);

    consumed.clear();
    EXPECT_THROW(ordered_file_loop(
                     1000, workers,
                     [](size_t, size_t i) {
                       if (i == 50) throw std::runtime_error("boom");
                       return size_t{0};
                     },
                     [&](size_t i) {
                       consumed.push_back(i);
                       return true;
                     }),
                 std::runtime_error);
    EXPECT_LE(consumed.size(), 50u);
    EXPECT_THROW(ordered_file_loop(
                     100, workers, [](size_t, size_t) { return size_t{0}; },
                     [](size_t i) -> bool {
                       if (i == 3) throw std::bad_alloc();
                       return true;
                     }),
                 std::bad_alloc);
  }
  ordered_file_loop(
      0, 4, [](size_t, size_t) -> size_t { ADD_FAILURE(); return 0; }, [](size_t) { return true; });
}

// While the first index is slow, light results let the other worker run
// far ahead; heavy ones (megabytes each) hold it to the few indexes it may
// always run ahead. Shown by events: the first index waits until the other
// worker has finished what the loop lets it, then notes the furthest index
// started meanwhile.
TEST(FileWorkers, RunsAheadOfASlowFileOnlyWhileWaitingResultsAreLight) {
  for (size_t weight : {size_t{100}, size_t{8} << 20}) {
    SCOPED_TRACE(weight);
    const bool heavy = weight > 1000;
    // Heavy: the indexes below the window of 4 per worker, the first
    // excepted; light: a good many, far past that window.
    const size_t expected = heavy ? 7 : 50;
    std::mutex m;
    std::condition_variable cv;
    size_t finished = 0, furthest = 0, furthest_while_first_ran = 0;
    bool reached = false;
    ordered_file_loop(
        200, 2,
        [&](size_t, size_t i) {
          std::unique_lock<std::mutex> guard(m);
          if (i == 0) {
            // A failsafe only: a loop that holds the other worker back
            // too early never gets there.
            reached = cv.wait_for(guard, std::chrono::minutes(15), [&] { return finished >= expected; });
            // A loop that let the heavy results pile up would be starting
            // further indexes now: give it the chance.
            for (int k = 0; k < 100 && heavy; ++k) {
              guard.unlock();
              std::this_thread::yield();
              guard.lock();
            }
            furthest_while_first_ran = furthest;
          } else {
            furthest = std::max(furthest, i);
            ++finished;
            cv.notify_all();
          }
          return weight;
        },
        [](size_t) { return true; });
    EXPECT_TRUE(reached);
    if (heavy) {
      EXPECT_EQ(furthest_while_first_ran, expected);
    } else {
      EXPECT_GE(furthest_while_first_ran, expected);
    }
  }
}

// A large file (by the size hint) within reach starts before the small
// files ahead of it; every index still runs once and is consumed in order.
// A hint that fails counts as unknown: the loop goes on.
TEST(FileWorkers, StartsALargeFileWithinReachFirst) {
  const size_t count = 40, large = 30;
  for (bool hinted : {false, true}) {
    SCOPED_TRACE(hinted);
    std::mutex m;
    std::condition_variable both_started;
    std::vector<size_t> starts, consumed;
    std::vector<size_t> hint_asked(count, 0);
    const std::function<uint64_t(size_t)> hint = [&](size_t i) {
      std::lock_guard<std::mutex> guard(m);
      ++hint_asked[i];
      return i == large ? uint64_t{1} << 20 : uint64_t{100};
    };
    ordered_file_loop(
        count, 2,
        [&](size_t, size_t i) {
          // The first two files the loop hands out wait for each other, so
          // no third one is handed out before both are noted: the two
          // noted first are the two the loop chose first, whichever of
          // their threads ran first.
          std::unique_lock<std::mutex> guard(m);
          starts.push_back(i);
          both_started.notify_all();
          // (The time is a failsafe only, for a loop that hands out one.)
          both_started.wait_for(guard, std::chrono::minutes(15), [&] { return starts.size() >= 2; });
          return size_t{0};
        },
        [&](size_t i) {
          consumed.push_back(i);
          return true;
        },
        hinted ? &hint : nullptr);
    ASSERT_EQ(starts.size(), count);
    std::vector<size_t> first_two(starts.begin(), starts.begin() + 2);
    std::sort(first_two.begin(), first_two.end());
    EXPECT_EQ(first_two, hinted ? (std::vector<size_t>{0, large}) : (std::vector<size_t>{0, 1}));
    std::sort(starts.begin(), starts.end());
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(starts[i], i);
      EXPECT_EQ(consumed[i], i);
      EXPECT_EQ(hint_asked[i], hinted ? 1u : 0u);
    }
  }
  const std::function<uint64_t(size_t)> failing = [](size_t i) -> uint64_t {
    if (i == 3) throw std::runtime_error("hint failed");
    return 0;
  };
  std::atomic<size_t> produced{0};
  ordered_file_loop(
      8, 2, [&](size_t, size_t) { return ++produced, size_t{0}; }, [](size_t) { return true; }, &failing);
  EXPECT_EQ(produced.load(), 8u);
}

TEST(FileWorkers, CountFollowsTheVariable) {
  const char* saved = std::getenv(kParseThreadsVariable);
  std::string old = saved ? saved : "";
  struct Case {
    const char* value;
    size_t files;
    size_t expected;  // 0: the machine's count, capped by files
  };
  const Case cases[] = {{"1", 100, 1}, {"8", 100, 8}, {"8", 3, 3}, {"1000", 500, kMaxFileWorkers},
                        {"0", 100, 0}, {"-2", 100, 0}, {"4x", 100, 0}, {"", 100, 0}};
  size_t machine = usable_cpu_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv(kParseThreadsVariable, c.value, 1);
    size_t expected = c.expected ? c.expected : std::min(machine, c.files);
    EXPECT_EQ(file_worker_count(c.files), expected);
  }
  setenv(kParseThreadsVariable, "8", 1);
  EXPECT_EQ(file_worker_count(0), 1u);

  // Without the variable the count follows the processors this thread may
  // run on (as under taskset or a container's CPU set), not the machine's.
  unsetenv(kParseThreadsVariable);
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_cpu_count(), 1u);
  EXPECT_EQ(file_worker_count(100), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_cpu_count(), static_cast<size_t>(CPU_COUNT(&all)));
  if (saved) setenv(kParseThreadsVariable, old.c_str(), 1);
  else unsetenv(kParseThreadsVariable);
}

}  // namespace
}  // namespace holvek::parser
