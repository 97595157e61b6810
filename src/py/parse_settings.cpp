// parse_settings.cpp: the parse settings of a call, with a RuntimeWarning
// for each unusable value (see parse_settings.h).
#include "py/parse_settings.h"

#include "py/py_ref.h"

#include <string>
#include <vector>

#include "core/address_space.h"
#include "parser/file_workers.h"

namespace holvek::py {

namespace {

// False, with the exception set, when a warning was turned into an error.
bool warn_each(const std::vector<std::string>& messages) {
  for (const std::string& message : messages)
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) return false;
  return true;
}

}  // namespace

std::optional<parser::ParseLimits> call_parse_limits() {
  std::vector<std::string> unusable;
  parser::ParseLimits limits = parser::parse_limits_from_environment(&unusable);
  if (!warn_each(unusable)) return std::nullopt;
  return limits;
}

std::optional<size_t> call_worker_count(size_t count) {
  std::vector<std::string> unusable;
  // The memory budget's own warning is given by the calls that parse.
  const parser::WorkerCap cap =
      parser::worker_cap(parser::parse_limits_from_environment().max_parse_memory_bytes, address_space_left());
  size_t workers = parser::file_worker_count(count, &unusable, cap);
  if (!warn_each(unusable)) return std::nullopt;
  return workers;
}

std::optional<CallParseSettings> call_parse_settings(size_t count) {
  std::vector<std::string> unusable_limits;
  parser::ParseLimits limits = parser::parse_limits_from_environment(&unusable_limits);
  std::vector<std::string> unusable;
  size_t workers = parser::file_worker_count(
      count, &unusable, parser::worker_cap(limits.max_parse_memory_bytes, address_space_left()));
  if (!warn_each(unusable) || !warn_each(unusable_limits)) return std::nullopt;
  return CallParseSettings{workers, limits};
}

}  // namespace holvek::py
