// boundary.h: the one place where internal errors become Python exceptions.
//
// GraphError values become RuntimeError with their display text (SQLite
// running out of memory MemoryError with it); C++
// exceptions are caught by guarded() so that none unwinds into CPython:
// std::bad_alloc becomes MemoryError, anything else RuntimeError. guarded()
// also takes a calling thread's thread-local data before its first work.
#pragma once

#include "py/py_ref.h"

#include <exception>
#include <new>
#include <string>

#include "core/graph_error.h"
#include "core/thread_start.h"

namespace holvek::py {

// Sets RuntimeError(error.message()), MemoryError for OutOfMemory.
void raise_graph_error(const GraphError& error);
void raise_runtime_error(const std::string& text);

// Sets the Python exception for the C++ exception being handled.
void raise_current_exception() noexcept;

// Sets MemoryError for a thread refused its thread-local data.
void raise_thread_local_refused();

// Runs `body` (returning PyObject* or int), translating escaping C++
// exceptions. Returns `on_error` when one escaped, or when the calling
// thread, entering the module for the first time, was refused its share of
// the libraries' thread-local data (core/thread_start.h).
template <class F, class R = decltype(std::declval<F>()())>
R guarded(F&& body, R on_error) noexcept {
  if (!take_thread_local_block()) {
    raise_thread_local_refused();
    return on_error;
  }
  try {
    return body();
  } catch (...) {
    raise_current_exception();
    return on_error;
  }
}

}  // namespace holvek::py
