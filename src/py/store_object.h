// store_object.h: the GraphStore Python object and the method frame every
// GraphStore method follows.
//
// Frame: arguments are converted first (no lock held), then the connection
// lock is taken (poisoned: "GraphStore lock poisoned"; closed: the closed
// message), the operation runs on the connection and returns a Result, the
// lock is released, and only then is the Python result built or the
// GraphError raised as RuntimeError.
#pragma once

#include "py/py_ref.h"

#include <optional>
#include <span>
#include <type_traits>
#include <variant>

#include "core/result.h"
#include "graph/store.h"
#include "py/boundary.h"

namespace holvek::py {

struct StoreObject {
  PyObject_HEAD
  Store* store;
};

// The GraphStore type, created once per process.
PyTypeObject* graph_store_type();

// The store behind `self` (a GraphStore, checked by the method table).
inline Store& store_of(PyObject* self) { return *reinterpret_cast<StoreObject*>(self)->store; }

template <class T>
struct FrameValue {
  using type = T;
};
template <>
struct FrameValue<void> {
  using type = std::monostate;
};

// Runs op(StoreConnection&) -> Result<T> under the connection lock.
// Returns the value, or std::nullopt with the Python exception set.
template <class F>
auto with_connection(PyObject* self, F&& op)
    -> std::optional<typename FrameValue<typename std::invoke_result_t<F, StoreConnection&>::value_type>::type> {
  using T = typename std::invoke_result_t<F, StoreConnection&>::value_type;
  using V = typename FrameValue<T>::type;
  Store& store = store_of(self);
  std::optional<std::invoke_result_t<F, StoreConnection&>> outcome;
  {
    PoisonGuard guard(store.conn_lock);
    if (guard.poisoned()) {
      guard.unlock();
      raise_runtime_error(kStoreLockPoisonedMessage);
      return std::nullopt;
    }
    if (!store.conn) {
      guard.unlock();
      raise_runtime_error(kClosedStoreMessage);
      return std::nullopt;
    }
    outcome.emplace(op(*store.conn));
  }
  if (!*outcome) {
    raise_graph_error(outcome->error());
    return std::nullopt;
  }
  if constexpr (std::is_void_v<T>) {
    return V{};
  } else {
    return V(std::move(**outcome));
  }
}

// Method tables of the GraphStore method families; each family lives in
// its own file and ends its table with a zeroed sentinel entry.
extern PyMethodDef kLifecycleMethods[];
extern PyMethodDef kMetadataMethods[];
extern PyMethodDef kWriteMethods[];
extern PyMethodDef kRemoveMethods[];
extern PyMethodDef kFileMetaMethods[];
extern PyMethodDef kNodeQueryMethods[];
extern PyMethodDef kEdgeQueryMethods[];
extern PyMethodDef kGraphQueryMethods[];
extern PyMethodDef kPipelineMethods[];
extern PyMethodDef kSearchMethods[];
extern PyMethodDef kFlowMethods[];
extern PyMethodDef kCommunityMethods[];
extern PyMethodDef kImpactMethods[];
extern PyMethodDef kPostprocMethods[];

}  // namespace holvek::py
