// sequence_args.cpp: sequence argument converters.
#include "py/sequence_args.h"

#include "parser/repo_paths.h"
#include "py/args.h"

namespace holvek::py {

namespace {

// Turns Python sequence arguments into C++ vectors, and repository paths into the spelling the
// listing uses. The converters first pass the object through check_sequence, which turns away a
// str although Python counts it as a sequence, and then read the items. A failure comes back as
// std::nullopt or false. Path normalisation is a separate step on a vector already built, so a
// caller runs it after the conversion.
bool check_sequence(PyObject* obj, const char* name, const char* expected) {
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    raise_expected(name, expected, obj);
    return false;
  }
  return true;
}

constexpr const char kExpectedUpdates[] = "a list or tuple of (mtime_ns, path) tuples";

}  // namespace

std::optional<std::vector<std::string>> arg_sequence_of_str(PyObject* obj, const char* name) {
  if (!check_sequence(obj, name, kExpectedStrList)) return std::nullopt;
  return arg_str_list(obj, name);
}

void raise_unlisted_path(const char* name, const std::string& path) {
  PyRef text(to_py_str(path));
  // Going on without the text would let PyErr_Format replace whatever exception the failed
  // conversion set.
  if (!text) return;
  // The '..' test comes first, so /a/../b is reported for its '..' component and not for being
  // absolute.
  const char* what = parser::has_parent_component(path) ? "has a '..' component"
                     : parser::is_absolute_path(path)   ? "is absolute"
                                                        : "names no file";
  PyErr_Format(PyExc_ValueError,
               "argument '%s': path %R %s: hand it as the listing gives it, relative to the root with no '.' or "
               "'..' components",
               name, text.get(), what);
}

bool to_listing_form(std::vector<std::string>& paths, const char* name, ParentComponents parents) {
  for (std::string& path : paths) {
    if (!parser::has_listing_form(path)) {
      if (parents == ParentComponents::LeftToTheCall) {
        // Only a path with a '..' component keeps its exact spelling here.
        if (!parser::has_parent_component(path)) path = parser::listing_form(path);
        continue;
      }
      raise_unlisted_path(name, path);
      // The vector is rewritten in place, so the paths before the refused one are already changed.
      return false;
    }
    path = parser::listing_form(path);
  }
  return true;
}

std::optional<std::vector<std::pair<std::string, int64_t>>> arg_mtime_updates(PyObject* obj, const char* name) {
  if (!check_sequence(obj, name, kExpectedUpdates)) return std::nullopt;
  PyRef seq = sequence_snapshot(obj);
  if (!seq) {
    name_argument_error(name);
    return std::nullopt;
  }
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  // The pointer reaches into the object that seq owns, so seq must outlive the loop.
  PyObject** items = PySequence_Fast_ITEMS(seq.get());
  std::vector<std::pair<std::string, int64_t>> out;
  out.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = items[i];
    if (!PyTuple_Check(item)) {
      PyErr_Format(PyExc_TypeError, "argument '%s': expected %s, got an item of type %.200s", name,
                   kExpectedUpdates, Py_TYPE(item)->tp_name);
      return std::nullopt;
    }
    Py_ssize_t len = PyTuple_GET_SIZE(item);
    if (len != 2) {
      PyErr_Format(PyExc_ValueError, "argument '%s': expected tuple of length 2, but got tuple of length %zd",
                   name, len);
      return std::nullopt;
    }
    auto mtime = arg_int64(PyTuple_GET_ITEM(item, 0), name);
    if (!mtime) return std::nullopt;
    auto path = arg_str(PyTuple_GET_ITEM(item, 1), name);
    if (!path) return std::nullopt;
    // The pair is turned round: (5, "a.py") becomes {"a.py", 5}.
    out.emplace_back(std::move(*path), *mtime);
  }
  return out;
}

}  // namespace holvek::py
