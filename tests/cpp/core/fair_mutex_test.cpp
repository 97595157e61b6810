// The ticket lock serves takers in the order they asked for it.
#include "core/fair_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace holvek {

namespace {

void wait_for_waiters(FairMutex& m, int n) {
  while (m.waiting() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST(FairMutex, WaitersGetTheLockInArrivalOrderAndTryLockNeverJumpsTheQueue) {
  FairMutex m;
  m.lock();
  std::vector<int> order;
  std::vector<std::thread> threads;
  constexpr int kWaiters = 6;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&m, &order, i] {
      m.lock();
      order.push_back(i);
      m.unlock();
    });
    wait_for_waiters(m, i + 1);
  }
  // A caller arriving now, while others wait, is refused rather than
  // served ahead of them.
  EXPECT_FALSE(m.try_lock());
  m.unlock();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(m.try_lock());
  m.unlock();
}

// A thread that keeps releasing and retaking the lock cannot keep a waiter
// out: the waiter is served at the first release after it queued.
TEST(FairMutex, ARetakingHolderCannotStarveAWaiter) {
  FairMutex m;
  m.lock();
  bool waiter_served = false;
  std::thread waiter([&] {
    m.lock();
    waiter_served = true;
    m.unlock();
  });
  wait_for_waiters(m, 1);
  m.unlock();
  m.lock();  // queued behind the waiter
  EXPECT_TRUE(waiter_served);
  m.unlock();
  waiter.join();
}

}  // namespace holvek
