// query_args.h: argument converters used only by the query methods, on top
// of those in args.h.
#pragma once

#include "py/py_ref.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace holvek::py {

// None or absent -> an absent list; otherwise as arg_str_list.
std::optional<std::optional<std::vector<std::string>>> arg_opt_str_list(PyObject* obj, const char* name);
// None or absent -> absent; otherwise as arg_int64.
std::optional<std::optional<int64_t>> arg_opt_int64(PyObject* obj, const char* name);
// A set or frozenset (subclasses too) of str; anything else, a list
// included, is a TypeError.
std::optional<std::unordered_set<std::string>> arg_str_set(PyObject* obj, const char* name);

// Python values built from native ones (new references).
PyObject* to_py_str_set(const std::unordered_set<std::string>& items);
PyObject* to_py_int_set(const std::unordered_set<int64_t>& items);
// {str: int} from a map of counts.
PyObject* to_py_count_dict(const std::unordered_map<std::string, int64_t>& counts);

}  // namespace holvek::py
