// boundary.cpp: error conversion at the module boundary.
#include "py/boundary.h"

namespace holvek::py {

void raise_graph_error(const GraphError& error) {
  if (error.kind == ErrorKind::OutOfMemory) {
    const std::string text = error.message();
    PyRef msg(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    // If decoding fails, its own exception is already pending, so the caller still finds one set.
    if (!msg) return;
    PyErr_SetObject(PyExc_MemoryError, msg.get());
    return;
  }
  raise_runtime_error(error.message());
}

void raise_runtime_error(const std::string& text) {
  PyRef msg(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (!msg) return;
  PyErr_SetObject(PyExc_RuntimeError, msg.get());
}

void raise_thread_local_refused() {
  PyErr_SetString(PyExc_MemoryError, "the system refused this thread's thread-local data");
}

void raise_current_exception() noexcept {
  // Leave an exception the interpreter already holds untouched.
  if (PyErr_Occurred()) return;
  // The bare `throw` raises the exception being handled again so that its type can be tested. Call
  // this only from inside a catch block: with nothing being handled, it ends the process.
  try {
    throw;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler has to come first.
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_runtime_error(std::string("internal error: ") + e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "internal error");
  }
}

}  // namespace holvek::py
