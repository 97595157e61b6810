// store_object.h: the GraphStore Python object and the method frame every
// GraphStore method follows.
//
// Frame: arguments are converted first (no lock held), then the connection
// lock is taken (lock_connection; poisoned: "GraphStore lock poisoned";
// closed: the closed message), the operation runs on the connection and returns a Result, the
// lock is released, and only then is the Python result built or the
// GraphError raised as RuntimeError. A C++ exception from the operation
// (std::bad_alloc, say) rolls back the transaction it left open and
// releases the lock unpoisoned before it passes on (store_recovery.h), so
// the store stays usable; only a failed roll-back leaves the lock poisoned.
#pragma once

#include "py/py_ref.h"

#include <exception>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>

#include "core/result.h"
#include "graph/source_read_bound.h"
#include "graph/store.h"
#include "graph/store_recovery.h"
#include "parser/parse_limits.h"
#include "py/boundary.h"
#include "py/gil.h"

namespace holvek::py {

struct StoreObject {
  PyObject_HEAD
  Store* store;
};

// The GraphStore type, created once per process.
PyTypeObject* graph_store_type();

// The store behind `self` (a GraphStore, checked by the method table).
inline Store& store_of(PyObject* self) { return *reinterpret_cast<StoreObject*>(self)->store; }

// Takes the connection lock for a thread that holds the interpreter lock.
// When another thread has the connection (a build that parses and writes
// without the interpreter lock, say), the interpreter lock is released
// while waiting, so the process's other Python threads keep running; no
// thread ever waits for the connection lock while holding the interpreter
// lock, so the thread that waits for the interpreter lock after taking the
// connection lock always gets it.
inline void lock_connection(PoisonGuard& guard) {
  if (guard.try_lock()) return;
  ReleasedGil released;
  guard.lock();
}

// The most of a file a full-text document reads: the parse size cap in
// force, so that no document reads more of a file than a parse could have
// taken (fts.h). It reads the environment: ask it holding the interpreter
// lock, before the frame.
inline uint64_t source_read_bytes() { return parser::parse_limits_from_environment().max_file_bytes; }
static_assert(kDefaultSourceReadBytes == parser::kDefaultParseMaxBytes);

template <class T>
struct FrameValue {
  using type = T;
};
template <>
struct FrameValue<void> {
  using type = std::monostate;
};

// The end of a frame: the value of an operation's Result, or std::nullopt
// with its GraphError raised as RuntimeError.
template <class T>
std::optional<typename FrameValue<T>::type> frame_value(Result<T>&& outcome) {
  using V = typename FrameValue<T>::type;
  if (!outcome) {
    raise_graph_error(outcome.error());
    return std::nullopt;
  }
  if constexpr (std::is_void_v<T>) {
    return V{};
  } else {
    return V(std::move(*outcome));
  }
}

// Runs op(StoreConnection&) -> Result<T> under the connection lock.
// Returns the value, or std::nullopt with the Python exception set.
template <class F>
auto with_connection(PyObject* self, F&& op)
    -> std::optional<typename FrameValue<typename std::invoke_result_t<F, StoreConnection&>::value_type>::type> {
  using T = typename std::invoke_result_t<F, StoreConnection&>::value_type;
  Store& store = store_of(self);
  std::optional<std::invoke_result_t<F, StoreConnection&>> outcome;
  {
    PoisonGuard guard(store.conn_lock, std::defer_lock);
    lock_connection(guard);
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
    const bool was_in_transaction = store.conn->db.in_transaction();
    try {
      outcome.emplace(op(*store.conn));
    } catch (...) {
      if (!recover_after_exception(*store.conn, was_in_transaction)) store.conn_lock.poison();
      guard.unlock();
      throw;
    }
  }
  return frame_value<T>(std::move(*outcome));
}

// The connection as the native store methods see it: the connection lock
// is taken when the operation first asks for the connection (a call that
// never asks takes no lock and notices no closed store), and released when
// this object goes.
class LazyConnection {
 public:
  explicit LazyConnection(Store& store) : store_(store) {}
  LazyConnection(const LazyConnection&) = delete;
  LazyConnection& operator=(const LazyConnection&) = delete;

  // The open connection, or null when the lock is poisoned or the store
  // closed (refused() then gives the message).
  StoreConnection* get() {
    if (refused_) return nullptr;
    if (!guard_) {
      guard_.emplace(store_.conn_lock);
      if (store_.conn) was_in_transaction_ = store_.conn->db.in_transaction();
    }
    if (guard_->poisoned())
      refused_ = kStoreLockPoisonedMessage;
    else if (!store_.conn)
      refused_ = kClosedStoreMessage;
    return refused_ ? nullptr : &*store_.conn;
  }
  const char* refused() const { return refused_; }
  // After an exception from the operation: undoes what it left open on the
  // connection (store_recovery.h), or poisons the lock when that fails.
  void recover() noexcept {
    if (!guard_ || refused_ || !store_.conn) return;
    if (!recover_after_exception(*store_.conn, was_in_transaction_)) store_.conn_lock.poison();
  }
  void release() {
    if (guard_) guard_->unlock();
  }

 private:
  Store& store_;
  std::optional<PoisonGuard> guard_;
  const char* refused_ = nullptr;
  bool was_in_transaction_ = false;
};

// The frame of the native store methods, whose parsing and writing
// overlap: the interpreter lock is released first; op(LazyConnection&)
// runs, taking the connection lock when it first needs the connection;
// the connection lock is released, and only then is the interpreter lock
// taken back and the result or error handed over (a refused connection
// raises its message, whatever op returned). This thread never holds the
// connection lock and waits for the interpreter lock. op's work is one
// transaction that rolls back when an exception leaves it (and whatever
// it still left open is rolled back here), so such an exception is passed
// on without poisoning the lock. op must not touch Python objects.
template <class F>
auto with_connection_released(PyObject* self, F&& op)
    -> std::optional<typename FrameValue<typename std::invoke_result_t<F, LazyConnection&>::value_type>::type> {
  using T = typename std::invoke_result_t<F, LazyConnection&>::value_type;
  Store& store = store_of(self);
  std::optional<std::invoke_result_t<F, LazyConnection&>> outcome;
  const char* refused = nullptr;
  std::exception_ptr thrown;
  {
    ReleasedGil released;
    LazyConnection conn(store);
    try {
      outcome.emplace(op(conn));
    } catch (...) {
      thrown = std::current_exception();
      conn.recover();
    }
    refused = conn.refused();
    conn.release();
  }
  if (thrown) std::rethrow_exception(thrown);
  if (refused) {
    raise_runtime_error(refused);
    return std::nullopt;
  }
  return frame_value<T>(std::move(*outcome));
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
