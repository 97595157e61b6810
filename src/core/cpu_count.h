// cpu_count.h: how many processors this process may run on.
#pragma once

#include <cstddef>

namespace holvek {

// The processors in the process's affinity mask where the system tells it
// (a container or `taskset` limits it), else the machine's hardware
// threads; at least 1. Read on every call, never cached.
size_t usable_cpu_count();

}  // namespace holvek
