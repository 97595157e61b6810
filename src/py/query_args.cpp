// query_args.cpp: argument converters of the query methods (see
// query_args.h).
#include "py/query_args.h"

#include "py/args.h"

namespace holvek::py {

// Converts Python arguments to native containers and native results back to Python. A converter
// reports failure as an empty outer optional, so the optional-argument ones carry a second, inner
// optional to say that None or nothing was passed. The builders return a new reference or null,
// and PyRef frees whatever was half built.
std::optional<std::optional<std::vector<std::string>>> arg_opt_str_list(PyObject* obj, const char* name) {
  if (obj == nullptr || obj == Py_None) return std::optional<std::vector<std::string>>();
  auto list = arg_str_list(obj, name);
  if (!list) return std::nullopt;
  return std::optional<std::vector<std::string>>(std::move(*list));
}

std::optional<std::optional<int64_t>> arg_opt_int64(PyObject* obj, const char* name) {
  // The outer optional is filled and the inner one empty: success without a value.
  if (obj == nullptr || obj == Py_None) return std::optional<int64_t>();
  auto v = arg_int64(obj, name);
  if (!v) return std::nullopt;
  return std::optional<int64_t>(*v);
}

std::optional<std::unordered_set<std::string>> arg_str_set(PyObject* obj, const char* name) {
  if (!PyAnySet_Check(obj)) {
    raise_expected(name, "a set or frozenset of str", obj);
    return std::nullopt;
  }
  std::unordered_set<std::string> out;
  PyRef it(PyObject_GetIter(obj));
  if (!it) {
    name_argument_error(name);
    return std::nullopt;
  }
  // PyIter_Next returns a new reference, so item owns it and drops it each round.
  while (PyObject* raw = PyIter_Next(it.get())) {
    PyRef item(raw);
    auto s = arg_str(item.get(), name);
    if (!s) return std::nullopt;
    out.insert(std::move(*s));
  }
  // PyIter_Next returns null both at the end and on an error; only a pending exception tells them
  // apart.
  if (PyErr_Occurred()) {
    name_argument_error(name);
    return std::nullopt;
  }
  return out;
}

PyObject* to_py_str_set(const std::unordered_set<std::string>& items) {
  PyRef set(PySet_New(nullptr));
  if (!set) return nullptr;
  for (const std::string& s : items) {
    PyRef item(to_py_str(s));
    // PySet_Add takes its own reference, so item still releases its one.
    if (!item || PySet_Add(set.get(), item.get()) < 0) return nullptr;
  }
  return set.release();
}

PyObject* to_py_int_set(const std::unordered_set<int64_t>& items) {
  PyRef set(PySet_New(nullptr));
  if (!set) return nullptr;
  for (int64_t v : items) {
    PyRef item(PyLong_FromLongLong(v));
    if (!item || PySet_Add(set.get(), item.get()) < 0) return nullptr;
  }
  return set.release();
}

PyObject* to_py_count_dict(const std::unordered_map<std::string, int64_t>& counts) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, n] : counts) {
    PyRef k(to_py_str(key));
    PyRef v(PyLong_FromLongLong(n));
    if (!k || !v || PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return nullptr;
  }
  return dict.release();
}

}  // namespace holvek::py
