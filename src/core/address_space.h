// address_space.h: how much more address space the process may take.
//
// A limit on the address space (RLIMIT_AS, `ulimit -v`) refuses any
// mapping past it: a thread's stack, the C library's arena of a new
// thread, a thread's block of thread-local data. glibc ends the process
// when it cannot allocate a thread's thread-local data, so the threads a
// call starts are counted against what the limit still leaves.
#pragma once

#include <cstdint>
#include <optional>

namespace holvek {

// The limit less the address space the process maps now (/proc/self/statm);
// none when the process has no limit. Zero when it is used up.
std::optional<uint64_t> address_space_left();

}  // namespace holvek
