// poison_mutex.h: a mutex that remembers an abnormal exit.
//
// When a C++ exception unwinds through a guard that holds the mutex, the
// mutex is marked poisoned for good; every later taker learns it through
// PoisonGuard::poisoned() and reports the lock's own message instead of
// working on state that may be half-changed. The lock is fair (FairMutex):
// takers get it in the order they asked, so no caller starves under load.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "core/fair_mutex.h"

namespace holvek {

class PoisonMutex {
 public:
  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void poison() { poisoned_.store(true, std::memory_order_release); }
  FairMutex& raw() { return mutex_; }

 private:
  FairMutex mutex_;
  std::atomic<bool> poisoned_{false};
};

class PoisonGuard {
 public:
  explicit PoisonGuard(PoisonMutex& m)
      : mutex_(m), lock_(m.raw()), exceptions_at_entry_(std::uncaught_exceptions()) {}
  // Holds nothing until try_lock() or lock().
  PoisonGuard(PoisonMutex& m, std::defer_lock_t)
      : mutex_(m), lock_(m.raw(), std::defer_lock), exceptions_at_entry_(std::uncaught_exceptions()) {}
  ~PoisonGuard() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) mutex_.poison();
  }
  PoisonGuard(const PoisonGuard&) = delete;
  PoisonGuard& operator=(const PoisonGuard&) = delete;

  // True when an earlier holder exited abnormally.
  bool poisoned() const { return mutex_.is_poisoned(); }
  void unlock() { if (lock_.owns_lock()) lock_.unlock(); }
  // Runs `work` under the lock. An exception from it releases the lock
  // without poisoning it: for work that leaves what the lock guards whole
  // whatever it interrupts (a map's insert, a lookup copied out).
  template <class F>
  decltype(auto) run_unpoisoned(F&& work) {
    try {
      return std::forward<F>(work)();
    } catch (...) {
      unlock();
      throw;
    }
  }
  bool try_lock() { return lock_.try_lock(); }
  void lock() { lock_.lock(); }

 private:
  PoisonMutex& mutex_;
  std::unique_lock<FairMutex> lock_;
  int exceptions_at_entry_;
};

}  // namespace holvek
