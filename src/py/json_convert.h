// json_convert.h: conversion between Python objects and JSON values.
//
// py_to_json reads the `extra` attribute of node and edge objects;
// json_to_py and json_list_to_py hand stored JSON (extra columns, computed
// results) back to Python as dict, list and scalars, object keys in their
// sorted order. Both walk nested values with explicit stacks.
#pragma once

#include "py/py_ref.h"

#include <span>

#include "core/json_value.h"

namespace holvek::py {

enum class PyJsonOutcome {
  Converted,      // `out` holds the value
  Unconvertible,  // some object has no JSON form (a set, bytes, an instance)
  Failed,         // a Python exception is set
};

// None, bool (and NumPy bool), int (64-bit signed, then unsigned, then as a
// float), float (NaN/inf: ValueError "invalid JSON number"), str, dict with
// str keys (else TypeError), list and tuple.
PyJsonOutcome py_to_json(PyObject* obj, JsonValue& out);

// A new reference, or nullptr with an exception set.
PyObject* json_to_py(const JsonValue& value);
// A new list of the converted values.
PyObject* json_list_to_py(std::span<const JsonValue> values);

// The `extra` rule: py_to_json, and for an unconvertible value the text of
// json.dumps(value) read back as JSON (a reader error: ValueError). Returns
// false with an exception set.
bool extra_from_py(PyObject* obj, JsonValue& out);

// True for NumPy's boolean scalar types (by type name; NumPy is never
// imported).
bool is_numpy_bool(PyObject* obj);
// The truth value of such a scalar; a type without a truth conversion is a
// TypeError. Returns false with the exception set.
bool numpy_bool_value(PyObject* obj, bool& out);

// The "'<type>' object is not an instance of '<expected>'" TypeError (or
// "'None' is not an instance of ..." for None).
void raise_not_instance(PyObject* obj, const char* expected);

}  // namespace holvek::py
