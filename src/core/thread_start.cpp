// thread_start.cpp: a worker thread's thread-local block taken at its start,
// and the address space another thread needs (see thread_start.h).
#include "core/thread_start.h"

#include "core/address_space.h"

namespace holvek {

namespace {

// Any of the library's thread-local variables: its first use on a thread
// makes the C library allocate the whole block of the library's.
thread_local volatile unsigned char t_started = 0;

}  // namespace

bool room_for_another_thread() {
  auto left = address_space_left();
  return !left || *left >= kThreadStartBytes;
}

void take_thread_local_block() { t_started = 1; }

}  // namespace holvek
