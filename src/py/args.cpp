// args.cpp: argument converters and small result builders.
#include "py/args.h"

#include <cstring>
#include <string_view>

namespace holvek::py {

// Names the argument in an exception of the caller's own type: an
// exception whose arguments are one text takes the prefix there (its str()
// shows it); any other gets it as a note. Failures here are dropped: the
// exception itself matters more than its name.
static void name_in_place(PyObject* raised, PyObject* prefix) {
  // The caller has already taken `raised` out of the interpreter's error indicator, so the calls
  // here run with none pending, and the PyErr_Clear() at the end drops only their own failures,
  // not `raised`.
  PyRef args(PyException_GetArgs(raised));
  // An exception raised with the one argument "bad" ends up with "argument 'x': bad" in its place;
  // one with two arguments, or with a number, keeps its arguments and gets the note.
  if (args && PyTuple_Check(args.get()) && PyTuple_GET_SIZE(args.get()) == 1 &&
      PyUnicode_Check(PyTuple_GET_ITEM(args.get(), 0))) {
    PyRef named(PyUnicode_Concat(prefix, PyTuple_GET_ITEM(args.get(), 0)));
    PyRef named_args(named ? PyTuple_Pack(1, named.get()) : nullptr);
    if (named_args) PyException_SetArgs(raised, named_args.get());
  } else {
    PyRef note(PyUnicode_FromFormat("%Uwhile converting the argument", prefix));
    // The unnamed PyRef releases the result of add_note at once. A null result is accepted too,
    // since its error is cleared below.
    if (note) PyRef(PyObject_CallMethod(raised, "add_note", "O", note.get()));
  }
  PyErr_Clear();
}

// Takes the pending exception out of the interpreter, works on it and puts it, or its replacement,
// back. Both PyErr_SetRaisedException and PyException_SetCause take over the reference they are
// given, so `raised` needs a Py_DECREF only on the path that does neither.
void name_argument_error(const char* name) {
  PyObject* raised = PyErr_GetRaisedException();
  if (!raised) return;
  PyRef prefix(PyUnicode_FromFormat("argument '%s': ", name));
  // Here the error of the failed formatting stays pending in place of the original, so the caller
  // still returns with an exception set.
  if (!prefix) {
    Py_DECREF(raised);
    return;
  }
  // A UnicodeEncodeError keeps its type and fields; its reason takes the
  // prefix (its text is built from the fields).
  if (PyErr_GivenExceptionMatches(raised, PyExc_UnicodeEncodeError)) {
    // This case must come before the exact type tests below: UnicodeEncodeError is a subclass of
    // ValueError, so those tests would let it pass without a prefix.
    PyRef reason(PyUnicodeEncodeError_GetReason(raised));
    // Direction -1 compares at the start of the text. The result is 1 when the prefix is already
    // there, 0 when it is not and -1 on an error, so only 0 leads to a new reason.
    if (reason && PyUnicode_Tailmatch(reason.get(), prefix.get(), 0, PY_SSIZE_T_MAX, -1) == 0) {
      PyRef named(PyUnicode_Concat(prefix.get(), reason.get()));
      const char* text = named ? PyUnicode_AsUTF8(named.get()) : nullptr;
      if (text) PyUnicodeEncodeError_SetReason(raised, text);
    }
    PyErr_Clear();
    PyErr_SetRaisedException(raised);
    return;
  }
  // Errors of the interpreter's own conversions are raised again with the
  // prefix; a TypeError of a subclass (raised by the caller's own
  // __fspath__ or __index__) keeps its type and takes the prefix in place,
  // so that the caller's `except` clause for it still matches; any other
  // exception passes unchanged.
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(raised));
  // True only for a strict subclass of TypeError; TypeError itself takes the re-raise at the end.
  bool own_type_error = type != PyExc_TypeError && PyErr_GivenExceptionMatches(raised, PyExc_TypeError);
  // The types are compared exactly, so a subclass of ValueError or OverflowError is not renamed.
  // Setting `type` to null leaves `text` null too, which sends the exception out unchanged below.
  if (type != PyExc_TypeError && type != PyExc_OverflowError && type != PyExc_ValueError && !own_type_error)
    type = nullptr;
  // For a subclass this can run the caller's own __str__. If that fails, its error is cleared and
  // the original goes back.
  PyRef text(type ? PyObject_Str(raised) : nullptr);
  // Anything but 0 means already named or failed to compare. This lets sequence_items() call here
  // even after raise_expected(), whose text starts with the same prefix.
  if (!text || PyUnicode_Tailmatch(text.get(), prefix.get(), 0, PY_SSIZE_T_MAX, -1) != 0) {
    PyErr_Clear();
    PyErr_SetRaisedException(raised);
    return;
  }
  if (own_type_error) {
    name_in_place(raised, prefix.get());
    PyErr_SetRaisedException(raised);
    return;
  }
  // The new error keeps the conversion's own as its cause.
  PyErr_Format(type, "%U%U", prefix.get(), text.get());
  PyObject* named = PyErr_GetRaisedException();
  // The reference to `raised` passes to `named` here, so it must not be released afterwards.
  PyException_SetCause(named, raised);
  PyErr_SetRaisedException(named);
}

void raise_expected(const char* name, const char* expected, PyObject* got) {
  PyErr_Format(PyExc_TypeError, "argument '%s': expected %s, got %.200s", name, expected, Py_TYPE(got)->tp_name);
}

// The buffer belongs to the str object, so it is copied out. Taking the size from Python keeps
// text after an embedded NUL. On failure the exception is left without the argument's name, which
// arg_str() adds.
static std::optional<std::string> utf8_of(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (!data) return std::nullopt;
  return std::string(data, static_cast<size_t>(size));
}

std::optional<std::string> arg_str(PyObject* obj, const char* name) {
  if (!PyUnicode_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "argument '%s': '%.200s' object is not an instance of 'str'", name,
                 Py_TYPE(obj)->tp_name);
    return std::nullopt;
  }
  auto text = utf8_of(obj);
  // Only the encoding error needs the name added; the type error above already carries it.
  if (!text) name_argument_error(name);
  return text;
}

// The outer optional tells failure, the inner one absence: nullopt means an exception is pending,
// while an omitted argument or None gives a filled outer optional with an empty inner one.
std::optional<std::optional<std::string>> arg_opt_str(PyObject* obj, const char* name) {
  if (obj == nullptr || obj == Py_None) return std::optional<std::string>();
  auto s = arg_str(obj, name);
  if (!s) return std::nullopt;
  return std::optional<std::string>(std::move(*s));
}

std::optional<std::string> arg_fspath(PyObject* obj, const char* name) {
  PyRef os(PyImport_ImportModule("os"));
  if (!os) return std::nullopt;
  PyRef path(PyObject_CallMethod(os.get(), "fspath", "O", obj));
  if (!path) {
    name_argument_error(name);
    return std::nullopt;
  }
  // os.fspath also accepts bytes and returns them as they are, so the result's type has to be
  // tested here.
  if (!PyUnicode_Check(path.get())) {
    PyErr_Format(PyExc_TypeError, "argument '%s': expected a str path, got '%.200s'", name,
                 Py_TYPE(path.get())->tp_name);
    return std::nullopt;
  }
  return arg_str(path.get(), name);
}

std::optional<std::string> arg_fs_path(PyObject* obj, const char* name) {
  auto path = arg_fspath(obj, name);
  // The check raises its ValueError without the argument's name, so the name is added here, after
  // the fact.
  if (path && !check_path_has_no_nul(*path)) {
    name_argument_error(name);
    return std::nullopt;
  }
  return path;
}

std::optional<int64_t> arg_int64(PyObject* obj, const char* name) {
  PyRef index(PyNumber_Index(obj));
  if (!index) {
    name_argument_error(name);
    return std::nullopt;
  }
  long long v = PyLong_AsLongLong(index.get());
  // -1 is both a valid value and the error mark, so only a pending exception tells them apart. For
  // 2**63 it is an OverflowError.
  if (v == -1 && PyErr_Occurred()) {
    name_argument_error(name);
    return std::nullopt;
  }
  return static_cast<int64_t>(v);
}

// Matching the type's name needs neither NumPy's headers nor an import of it.
static bool is_numpy_bool(PyObject* obj) {
  PyTypeObject* type = Py_TYPE(obj);
  const char* tp = type->tp_name;  // "numpy.bool_" or "numpy.bool"
  return std::strcmp(tp, "numpy.bool_") == 0 || std::strcmp(tp, "numpy.bool") == 0;
}

// Truthiness is not enough: the int 1 is refused with "expected a bool, got int". True and False
// are single objects, so comparing pointers gives the value.
std::optional<bool> arg_bool(PyObject* obj, const char* name) {
  if (PyBool_Check(obj)) return obj == Py_True;
  if (is_numpy_bool(obj)) {
    int truth = PyObject_IsTrue(obj);
    if (truth < 0) {
      name_argument_error(name);
      return std::nullopt;
    }
    return truth != 0;
  }
  raise_expected(name, "a bool", obj);
  return std::nullopt;
}

std::optional<std::optional<bool>> arg_opt_bool(PyObject* obj, const char* name) {
  if (obj == nullptr || obj == Py_None) return std::optional<bool>();
  auto b = arg_bool(obj, name);
  if (!b) return std::nullopt;
  return std::optional<bool>(*b);
}

// True for lists and tuples and for anything collections.abc.Sequence
// accepts; sets, dicts, iterators and generators are refused.
static int is_sequence(PyObject* obj) {
  // Lists and tuples are settled without an import. Otherwise the result is 1, 0 or -1, where -1
  // means an exception is pending; callers must not read it as true.
  if (PyList_Check(obj) || PyTuple_Check(obj)) return 1;
  PyRef abc(PyImport_ImportModule("collections.abc"));
  if (!abc) return -1;
  PyRef sequence(PyObject_GetAttrString(abc.get(), "Sequence"));
  if (!sequence) return -1;
  return PyObject_IsInstance(obj, sequence.get());
}

// PySequence_Tuple hands back an exact tuple itself with a new reference and copies other
// sequences; a tuple's items cannot be removed, so both hold.
PyRef sequence_snapshot(PyObject* obj) { return PyRef(PySequence_Tuple(obj)); }

// A tuple of the items of a sequence argument, or nullptr with TypeError
// saying what was `expected`.
static PyRef sequence_items(PyObject* obj, const char* name, const char* expected) {
  // A str is itself a Sequence, so it is ruled out first; otherwise "abc" would be taken as three
  // items.
  int ok = PyUnicode_Check(obj) ? 0 : is_sequence(obj);
  if (ok == 0) raise_expected(name, expected, obj);
  PyRef items = ok > 0 ? sequence_snapshot(obj) : PyRef();
  // Covers both ways to fail: an error from the import or the copy gets its name here, while the
  // one from raise_expected() already has it and stays as it is.
  if (!items) name_argument_error(name);
  return items;
}

std::optional<std::vector<std::string>> arg_str_list(PyObject* obj, const char* name) {
  PyRef seq = sequence_items(obj, name, kExpectedStrList);
  if (!seq) return std::nullopt;
  // The _Fast_ macros need a list or tuple, which the snapshot is. `items` points into it, so
  // `seq` must live until the loop ends.
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  PyObject** items = PySequence_Fast_ITEMS(seq.get());
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto s = arg_str(items[i], name);
    if (!s) return std::nullopt;
    out.push_back(std::move(*s));
  }
  return out;
}

std::optional<std::vector<int64_t>> arg_int_list(PyObject* obj, const char* name) {
  PyRef seq = sequence_items(obj, name, "a list or tuple of int");
  if (!seq) return std::nullopt;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  PyObject** items = PySequence_Fast_ITEMS(seq.get());
  std::vector<int64_t> out;
  out.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto v = arg_int64(items[i], name);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

std::optional<std::string> arg_bytes(PyObject* obj, const char* name) {
  if (!PyBytes_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "argument '%s': '%.200s' object is not an instance of 'bytes'", name,
                 Py_TYPE(obj)->tp_name);
    return std::nullopt;
  }
  return std::string(PyBytes_AS_STRING(obj), static_cast<size_t>(PyBytes_GET_SIZE(obj)));
}

// "O:get_node_community_id" becomes "O:GraphStore.get_node_community_id". A format without a
// colon, or already carrying the class, comes back as it was.
std::string method_format(const char* format) {
  std::string_view text = format;
  constexpr std::string_view kClass = "GraphStore.";
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(colon + 1).starts_with(kClass)) return std::string(text);
  std::string out(text.substr(0, colon + 1));
  out += kClass;
  out += text.substr(colon + 1);
  return out;
}

bool check_path_has_no_nul(const std::string& path) {
  size_t nul = path.find('\0');
  if (nul == std::string::npos) return true;
  // For "a\0b" the position is 1, counted in bytes from zero.
  PyErr_Format(PyExc_ValueError, "nul byte found in provided data at position: %zu", nul);
  return false;
}

PyObject* to_py_str(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

PyObject* to_py_opt_str(const std::optional<std::string>& text) {
  if (!text) Py_RETURN_NONE;
  return to_py_str(*text);
}

PyObject* to_py_path(std::string_view text) {
  PyRef pathlib(PyImport_ImportModule("pathlib"));
  if (!pathlib) return nullptr;
  PyRef str(to_py_str(text));
  if (!str) return nullptr;
  return PyObject_CallMethod(pathlib.get(), "Path", "O", str.get());
}

PyObject* to_py_str_list(const std::vector<std::string>& items) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    PyObject* s = to_py_str(items[i]);
    if (!s) return nullptr;
    // PyList_SET_ITEM takes over the reference to `s`, so it is not released here. On an early
    // return the list frees the items set so far; its unset slots are null.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
  }
  return list.release();
}

}  // namespace holvek::py
