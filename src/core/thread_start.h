// thread_start.h: what a worker thread takes when it starts, before any
// work, so that no later allocation of it can end the process.
//
// glibc gives a thread its block of the library's thread-local data at the
// thread's first use of it, and ends the process ("cannot allocate memory
// for thread-local data") when that allocation fails, as it does once a
// limit on the address space is reached. A worker that takes the block
// first thing, before the call's parses have taken the address space,
// never meets that; a thread that cannot start at all is a
// std::system_error its starter answers by going on with fewer threads.
#pragma once

#include <cstdint>

namespace holvek {

// The address space a thread needs beyond what its work takes: its stack
// (8 MiB by default) and its thread-local data, with room to spare.
inline constexpr uint64_t kThreadStartBytes = uint64_t{16} << 20;

// False when the process's address-space limit leaves less than
// kThreadStartBytes: starting another thread would take what is left.
bool room_for_another_thread();

// Takes the calling thread's block of the library's thread-local data.
// Worker threads call it first thing.
void take_thread_local_block();

}  // namespace holvek
