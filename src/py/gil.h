// gil.h: releasing the interpreter lock around native work.
//
// The lock is taken back when the scope ends, also when a C++ exception
// leaves it, so the exception reaches guarded() with the lock held. Code
// inside the scope must not touch any Python object and must not take a
// store lock.
#pragma once

#include "py/py_ref.h"

namespace holvek::py {

class ReleasedGil {
 public:
  ReleasedGil() : state_(PyEval_SaveThread()) {}
  ~ReleasedGil() { PyEval_RestoreThread(state_); }
  ReleasedGil(const ReleasedGil&) = delete;
  ReleasedGil& operator=(const ReleasedGil&) = delete;

 private:
  PyThreadState* state_;
};

// Runs `work` without the interpreter lock and returns its result.
template <class F>
auto without_gil(F&& work) {
  ReleasedGil released;
  return work();
}

}  // namespace holvek::py
