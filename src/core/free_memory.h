// free_memory.h: handing freed heap memory back to the system.
//
// The pipeline's worker threads allocate and free the records of many files
// each; the C library keeps what they free in per-thread pools, which the
// writing thread cannot reuse. Long loops call this now and then so that
// the process's peak memory follows what is live, not what was.
#pragma once

namespace holvek {

// Returns free heap pages to the system where the C library can (glibc);
// does nothing elsewhere.
void release_free_memory();

}  // namespace holvek
