// args.h: conversion of Python arguments to native values.
//
// Each converter returns std::nullopt with a Python exception set on
// failure. Every error of a conversion (TypeError, OverflowError,
// ValueError, the UnicodeEncodeError of a str with a lone surrogate)
// carries "argument '<name>': " before its own text; an exception that the
// caller's own code raised (in __index__, say) passes unchanged.
#pragma once

#include "py/py_ref.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace holvek::py {

// A tuple holding its own references to the items of a sequence. Walk
// this, never the caller's list: converting an item may run Python code
// (__index__, __float__) that empties the list and frees the rest.
PyRef sequence_snapshot(PyObject* obj);

// Puts "argument '<name>': " in front of the pending conversion error, as
// the header says (once: an error already named stays as it is). The one
// place where argument errors get their names.
void name_argument_error(const char* name);

// Raises TypeError "argument '<name>': expected <expected>, got <type of
// got>", as in "expected a list or tuple of str, got str".
void raise_expected(const char* name, const char* expected, PyObject* got);
inline constexpr const char kExpectedStrList[] = "a list or tuple of str";

// A str (exactly, or a subclass) as UTF-8; lone surrogates raise
// UnicodeEncodeError.
std::optional<std::string> arg_str(PyObject* obj, const char* name);
std::optional<std::optional<std::string>> arg_opt_str(PyObject* obj, const char* name);
// os.fspath(obj), which must give a str.
std::optional<std::string> arg_fspath(PyObject* obj, const char* name);
// arg_fspath for a path handed to the file system: a NUL byte in it is a
// ValueError naming the argument.
std::optional<std::string> arg_fs_path(PyObject* obj, const char* name);
// Any int, bool or __index__ object as a signed 64-bit integer.
std::optional<int64_t> arg_int64(PyObject* obj, const char* name);
// A bool, or a NumPy boolean scalar.
std::optional<bool> arg_bool(PyObject* obj, const char* name);
std::optional<std::optional<bool>> arg_opt_bool(PyObject* obj, const char* name);
// A list or tuple of str (a str itself is refused).
std::optional<std::vector<std::string>> arg_str_list(PyObject* obj, const char* name);
std::optional<std::vector<int64_t>> arg_int_list(PyObject* obj, const char* name);
// bytes only (TypeError otherwise).
std::optional<std::string> arg_bytes(PyObject* obj, const char* name);

// `format` ("O|O:name") with the callable named "GraphStore.name", as the
// interpreter's errors about missing or surplus arguments must name a
// method.
std::string method_format(const char* format);

// PyArg_ParseTupleAndKeywords for a GraphStore method with a const keyword
// list, every argument taken as a PyObject* and converted afterwards by
// the arg_* functions.
template <class... P>
bool parse_args(PyObject* args, PyObject* kwargs, const char* format, const char* const* kwlist, P**... out) {
  return PyArg_ParseTupleAndKeywords(args, kwargs, method_format(format).c_str(), const_cast<char**>(kwlist),
                                     out...);
}

// The one argument `name` of a call, parsed with `format` ("O:method", or
// "|O:method" when it may be left out) and converted by
// `convert(obj, name)`, one of the arg_* functions.
template <class Convert>
auto parse_one_arg(PyObject* args, PyObject* kwargs, const char* format, const char* name, Convert convert)
    -> decltype(convert(nullptr, name)) {
  const char* kwlist[] = {name, nullptr};
  PyObject* obj = nullptr;
  if (!parse_args(args, kwargs, format, kwlist, &obj)) return std::nullopt;
  return convert(obj, name);
}

// A path with a NUL would be cut short by the C library and name another
// file: refuse it with ValueError before any file-system call.
bool check_path_has_no_nul(const std::string& path);

// New references built from native values (text decoded with U+FFFD
// replacement).
PyObject* to_py_str(std::string_view text);
PyObject* to_py_opt_str(const std::optional<std::string>& text);
// pathlib.Path(text), importing pathlib on each call.
PyObject* to_py_path(std::string_view text);
PyObject* to_py_str_list(const std::vector<std::string>& items);

}  // namespace holvek::py
