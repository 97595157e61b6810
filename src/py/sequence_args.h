// sequence_args.h: list arguments that must be real sequences (a list or a
// tuple: PySequence_Check), not any iterable.
#pragma once

#include "py/py_ref.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace holvek::py {

// A sequence of str; a str itself, a set, a dict or a generator is a
// TypeError carrying the argument's name.
std::optional<std::vector<std::string>> arg_sequence_of_str(PyObject* obj, const char* name);

// A sequence of (int, str) tuples, returned as (str, int) pairs.
std::optional<std::vector<std::pair<std::string, int64_t>>> arg_mtime_updates(PyObject* obj, const char* name);

}  // namespace holvek::py
