// parallel_for.h: the data-parallel loop used for large scoring jobs.
//
// Threads are started for the call and joined before it returns: nothing
// runs between calls, so the process can fork at any time (no pool is
// created at import or left behind for a child to inherit in a broken
// state).
#pragma once

#include <cstddef>
#include <functional>

namespace holvek {

// Calls body(i) once for every i in [0, count), spread over the calling
// thread and up to usable_cpu_count() - 1 helpers; returns when every
// call is done. When no helper thread can be started, everything runs on
// the calling thread. An exception from body (std::bad_alloc, say) stops
// the loop from starting further indexes and is rethrown on the calling
// thread once every helper has stopped; the first one thrown wins.
void parallel_for(size_t count, const std::function<void(size_t)>& body);

// The same with at most `workers` threads in all, the calling one included
// (0 or 1: everything on the calling thread).
void parallel_for(size_t count, size_t workers, const std::function<void(size_t)>& body);

}  // namespace holvek
