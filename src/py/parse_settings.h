// parse_settings.h: the parse limits and the worker count of one call, read
// from the environment with the interpreter lock held, each variable set to
// a value that cannot be used raised as a RuntimeWarning that names the
// variable, its value and the value used instead.
#pragma once

#include <cstddef>
#include <optional>

#include "parser/parse_limits.h"

namespace holvek::py {

// The limits of HOLVEK_PARSE_TIMEOUT_SECONDS, HOLVEK_PARSE_MAX_BYTES and
// HOLVEK_PARSE_MAX_MEMORY_BYTES; nothing (a Python exception set) when a
// warning filter turned a warning into an error.
std::optional<parser::ParseLimits> call_parse_limits();

// file_worker_count(count) after HOLVEK_PARSE_THREADS, at most one per
// share of the memory budget and of the address space left (worker_cap,
// parse_limits.h): every thread of the process costs its arena; nothing as
// above.
std::optional<size_t> call_worker_count(size_t count);

// Both of the above for a call that parses `count` files (the workers
// within the budget that the limits hold).
struct CallParseSettings {
  size_t workers;
  parser::ParseLimits limits;
};
std::optional<CallParseSettings> call_parse_settings(size_t count);

}  // namespace holvek::py
