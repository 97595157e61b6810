// wall_clock.h: the wall-clock time stamps the store writes.
#pragma once

#include "core/result.h"

namespace holvek {

// Seconds since the Unix epoch with the sub-second fraction (whole seconds
// plus nanoseconds / 1e9); a clock before the epoch is "system clock error".
Result<double> unix_time_now();

}  // namespace holvek
