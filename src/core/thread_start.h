// thread_start.h: the thread-local data a thread takes before its first
// work in the library, so that no later use of it can end the process.
//
// glibc gives a thread its block of a library's thread-local data in one
// of two ways. A block in the static area is allocated with the thread
// itself (by the system, with its stack) and is there from its start; a
// block of a library loaded by dlopen whose code reaches it through
// __tls_get_addr is allocated at the thread's first use, and when that
// allocation fails glibc ends the process ("cannot allocate memory for
// thread-local data: ABORT"), which no caller can catch. The library's
// own variables are declared HV_THREAD_LOCAL and so live in the static
// area (the module, loaded by dlopen, is marked to need it: glibc gives it
// room from the area's reserve when it loads, or refuses the import). The
// C++ runtime and other shared libraries keep dynamic blocks (libstdc++'s
// holds the exception state every throw and catch uses), so a thread first
// takes those, each after a block of its size was allocated and freed
// (glibc's allocation that follows is then served from it, on the same
// thread): a refusal is reported instead of ending the process.
//
// Worker threads take them first thing, before the call's parses take the
// address space; every entry point of the module takes them on the
// calling thread (py/boundary.h) and raises MemoryError when refused.
#pragma once

#include <cstdint>

// A thread-local variable of the library, in the static area: declared so,
// every use is one load from the thread's block, with no allocation on a
// thread's first use. Only trivially destructible types: glibc registers a
// destructor of a thread_local at the thread's first use, with an
// allocation whose failure ends the process.
#define HV_THREAD_LOCAL [[gnu::tls_model("initial-exec")]] thread_local

namespace holvek {

// The address space a thread needs beyond what its work takes: its stack
// (8 MiB by default) and its thread-local data, with room to spare.
inline constexpr uint64_t kThreadStartBytes = uint64_t{16} << 20;

// False when the process's address-space limit leaves less than
// kThreadStartBytes: starting another thread would take what is left.
bool room_for_another_thread();

// Takes the calling thread's blocks of every loaded library's thread-local
// data, once per thread. False when the system refused the memory for one
// of them: the thread must not go on into the library.
[[nodiscard]] bool take_thread_local_block();

}  // namespace holvek
