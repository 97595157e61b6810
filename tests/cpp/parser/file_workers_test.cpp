// The ordered per-file worker loop: results taken in list order whatever
// the finishing order, early stops, and failures carried to the caller.
#include "parser/file_workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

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
        1000, workers, [](size_t, size_t) {},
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
                     },
                     [&](size_t i) {
                       consumed.push_back(i);
                       return true;
                     }),
                 std::runtime_error);
    EXPECT_LE(consumed.size(), 50u);
    EXPECT_THROW(ordered_file_loop(
                     100, workers, [](size_t, size_t) {},
                     [](size_t i) -> bool {
                       if (i == 3) throw std::bad_alloc();
                       return true;
                     }),
                 std::bad_alloc);
  }
  ordered_file_loop(0, 4, [](size_t, size_t) { FAIL(); }, [](size_t) { return true; });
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
  size_t machine = std::max<unsigned>(1, std::thread::hardware_concurrency());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv(kParseThreadsVariable, c.value, 1);
    size_t expected = c.expected ? c.expected : std::min(machine, c.files);
    EXPECT_EQ(file_worker_count(c.files), expected);
  }
  setenv(kParseThreadsVariable, "8", 1);
  EXPECT_EQ(file_worker_count(0), 1u);
  if (saved) setenv(kParseThreadsVariable, old.c_str(), 1);
  else unsetenv(kParseThreadsVariable);
}

}  // namespace
}  // namespace holvek::parser
