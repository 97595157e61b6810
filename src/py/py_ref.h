// py_ref.h: an owning reference to a Python object.
//
// Every new reference the boundary creates is held by exactly one PyRef
// until it is handed to the interpreter with release().
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace holvek::py {

class PyRef {
 public:
  PyRef() = default;
  // Takes ownership of a new reference (may be null).
  explicit PyRef(PyObject* owned) : obj_(owned) {}
  ~PyRef() { Py_XDECREF(obj_); }
  PyRef(PyRef&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(obj_);
      obj_ = other.obj_;
      other.obj_ = nullptr;
    }
    return *this;
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;

  // A new reference to a borrowed object.
  static PyRef borrow(PyObject* borrowed) {
    Py_XINCREF(borrowed);
    return PyRef(borrowed);
  }

  PyObject* get() const { return obj_; }
  explicit operator bool() const { return obj_ != nullptr; }
  // Hands the reference to the caller.
  PyObject* release() { return std::exchange(obj_, nullptr); }

 private:
  PyObject* obj_ = nullptr;
};

}  // namespace holvek::py

// Casts a METH_VARARGS | METH_KEYWORDS (or METH_FASTCALL) function for a
// PyMethodDef entry, through void(*)(void) as CPython itself does.
#define HV_PY_FUNC(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f))
