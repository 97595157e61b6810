// parse_settings.cpp: the parse settings of a call, with a RuntimeWarning
// for each unusable value (see parse_settings.h).
#include "py/parse_settings.h"

#include "py/py_ref.h"

#include <string>
#include <vector>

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
  size_t workers = parser::file_worker_count(count, &unusable);
  if (!warn_each(unusable)) return std::nullopt;
  // The memory budget's own warning is given by the calls that parse.
  return parser::workers_within_budget(workers, parser::parse_limits_from_environment().max_parse_memory_bytes);
}

std::optional<CallParseSettings> call_parse_settings(size_t count) {
  std::vector<std::string> unusable;
  size_t workers = parser::file_worker_count(count, &unusable);
  if (!warn_each(unusable)) return std::nullopt;
  auto limits = call_parse_limits();
  if (!limits) return std::nullopt;
  return CallParseSettings{parser::workers_within_budget(workers, limits->max_parse_memory_bytes), *limits};
}

}  // namespace holvek::py
