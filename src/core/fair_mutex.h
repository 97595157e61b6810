// fair_mutex.h: a mutex that hands itself to waiters in the order they came.
//
// std::mutex lets a thread that arrives just as the lock is released take it
// ahead of threads that have waited for a long time; under a steady stream
// of callers one waiter can starve. This is a ticket lock: each taker draws
// the next number and the lock serves the numbers in order, so a thread gets
// the lock after the takers already waiting and before any that come later.
// try_lock() succeeds only when nobody holds the lock and nobody waits, so it
// never jumps the queue either.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace holvek {

class FairMutex {
 public:
  void lock() {
    std::unique_lock<std::mutex> state(state_lock_);
    const uint64_t ticket = next_ticket_++;
    if (ticket == now_serving_) return;
    ++waiting_;
    turn_.wait(state, [&] { return now_serving_ == ticket; });
    --waiting_;
  }

  bool try_lock() {
    std::lock_guard<std::mutex> state(state_lock_);
    if (next_ticket_ != now_serving_) return false;
    ++next_ticket_;
    return true;
  }

  void unlock() {
    bool wake;
    {
      std::lock_guard<std::mutex> state(state_lock_);
      ++now_serving_;
      wake = waiting_ > 0;
    }
    // Every waiter checks whether its number came up; waiters are few (one
    // per thread calling into the store), so waking them all is cheap.
    if (wake) turn_.notify_all();
  }

  // Threads blocked in lock() right now (for tests and diagnostics).
  int waiting() {
    std::lock_guard<std::mutex> state(state_lock_);
    return waiting_;
  }

 private:
  std::mutex state_lock_;
  std::condition_variable turn_;
  uint64_t next_ticket_ = 0;
  uint64_t now_serving_ = 0;
  int waiting_ = 0;
};

}  // namespace holvek
