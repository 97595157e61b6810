// Poisoning: an exception that unwinds through a held guard marks the lock.
#include "core/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace holvek {

// Checks when a PoisonMutex becomes poisoned: an exception must leave the scope of a guard that
// was taken before the throw.
TEST(PoisonMutex, ExceptionWhileHeldPoisonsForLaterTakers) {
  PoisonMutex m;
  { PoisonGuard g(m); EXPECT_FALSE(g.poisoned()); }
  EXPECT_FALSE(m.is_poisoned());
  try {
    PoisonGuard g(m);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  PoisonGuard later(m);
  EXPECT_TRUE(later.poisoned());
}

TEST(PoisonMutex, GuardCreatedDuringUnwindingDoesNotPoisonOnNormalExit) {
  PoisonMutex m;
  struct Cleanup {
    PoisonMutex& m;
    // Runs while the exception is already in flight, but this guard's own scope ends normally, so
    // m must stay clean.
    ~Cleanup() { PoisonGuard g(m); }
  };
  try {
    Cleanup c{m};
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.is_poisoned());
}

}  // namespace holvek
