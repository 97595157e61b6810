// store_type.cpp: the GraphStore type: construction, freeing, the
// lifecycle methods (close, _force_close, commit, rollback,
// _invalidate_cache) and the properties db_path, _leases and _pinned.
#include <string.h>

#include <vector>

#include "graph/change_record.h"
#include "graph/foreign_triggers.h"
#include "graph/schema.h"
#include "py/args.h"
#include "py/docstrings.h"
#include "postproc/resolution/name_changes.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

// Builds the Python GraphStore type and handles the life of each store: opening the database,
// sharing it through a lease count, ending transactions and freeing. Construction opens the
// connection and settles its triggers before a Python object exists, so a failed open leaves no
// half-built store. After that the state sits in one Store with separate locks for the connection,
// the lease count and the pinned flag. close takes the lease lock and then the connection lock,
// never both at once. Closing empties the connection slot while the object lives on, so later
// calls that need the connection meet the closed message.
PyObject* store_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kwlist[] = {"db_path", nullptr};
    PyObject* path_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:GraphStore.__new__", const_cast<char**>(kwlist),
                                     &path_obj))
      return nullptr;
    auto path = arg_fspath(path_obj, "db_path");
    if (!path) return nullptr;
    if (!check_path_has_no_nul(*path)) return nullptr;

    auto conn = open_store_connection(*path);
    // A later version's store opens as it is (schema.h): its triggers are
    // not this version's to judge.
    bool later = false;
    if (conn) {
      auto is_later = later_schema_version(*conn);
      // A failed step swaps the connection for its error. The steps after it test conn and are
      // skipped, and the single check further down raises the first error met.
      if (!is_later) conn = std::unexpected(std::move(is_later.error()));
      else later = *is_later;
    }
    // The name passes' record lives with post-processing, above the store:
    // it is checked here, as the change record is by the open itself.
    if (conn && !later) {
      auto mended = ensure_name_change_record(*conn);
      if (!mended) conn = std::unexpected(std::move(mended.error()));
    }
    // Then every other trigger on the store's tables is another program's.
    if (conn && !later) {
      // The list must hold the trigger names of both records, since a name missing from it would
      // count as foreign in the call below.
      std::vector<std::string_view> own = change_record_trigger_names();
      for (std::string_view name : name_change_trigger_names()) own.push_back(name);
      auto dropped = drop_foreign_triggers(*conn, own);
      if (!dropped) conn = std::unexpected(std::move(dropped.error()));
    }
    if (!conn) {
      raise_graph_error(conn.error());
      return nullptr;
    }
    auto store = std::make_unique<Store>();
    // The path can be moved only now, after the open has read it.
    store->db_path = std::move(*path);
    store->conn.emplace(StoreConnection{std::move(*conn), false, {}});

    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;  // the connection closes with `store`
    // Ownership passes to the Python object only after the last step that can fail. Until then the
    // unique_ptr frees the store on an early return or an exception; afterwards store_dealloc
    // does.
    reinterpret_cast<StoreObject*>(self)->store = store.release();
    return self;
  }, static_cast<PyObject*>(nullptr));
}

void store_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  // The connection, if still held, is closed without COMMIT or ROLLBACK.
  delete reinterpret_cast<StoreObject*>(self)->store;
  type->tp_free(self);
  // An instance of a heap type holds a reference to its type. It is given back last, because
  // tp_free is read from that type.
  Py_DECREF(type);
}

// Empties the connection slot under the connection lock.
PyObject* take_connection(Store& store) {
  PoisonGuard guard(store.conn_lock, std::defer_lock);
  lock_connection(guard);
  if (guard.poisoned()) {
    guard.unlock();
    raise_runtime_error(kStoreLockPoisonedMessage);
    return nullptr;
  }
  // Moving from an optional leaves it engaged, so the reset is what makes later tests of
  // store.conn see a closed store. On a second close the slot is already empty, nothing is closed,
  // and the call still returns None.
  std::optional<StoreConnection> conn = std::move(store.conn);
  store.conn.reset();
  if (conn) conn->db.close();
  Py_RETURN_NONE;
}

PyObject* store_close(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    Store& store = store_of(self);
    bool stays_open;
    {
      PoisonGuard guard(store.lease_lock);
      if (guard.poisoned()) {
        guard.unlock();
        raise_runtime_error(kPoisonedLockMessage);
        return nullptr;
      }
      int64_t n = store.leases;
      // With 2 leases the count drops to 1 and the store stays open; with 1 it drops to 0 and the
      // connection goes. With 0 or less the store closes at once and the count is left as it is.
      if (n >= 1) {
        store.leases = n - 1;
        stays_open = n - 1 != 0;
      } else {
        stays_open = false;
      }
    }
    if (stays_open) Py_RETURN_NONE;
    // The lease lock is free again by now, and has to be: take_connection may wait with the
    // interpreter lock released, while get_leases takes the lease lock with the interpreter lock
    // held. Keeping the lease lock through that wait could stall the other Python threads.
    return take_connection(store);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* store_force_close(PyObject* self, PyObject*) {
  // The lease count is neither read nor changed, so _leases can still be above 0 on a store closed
  // this way.
  return guarded([&]() -> PyObject* { return take_connection(store_of(self)); },
                 static_cast<PyObject*>(nullptr));
}

// COMMIT or ROLLBACK; "no transaction is active" is not an error.
PyObject* end_transaction(PyObject* self, const char* sql_text) {
  return guarded([&]() -> PyObject* {
    auto done = with_connection(self, [&](StoreConnection& c) -> Status {
      auto rc = c.db.execute(sql_text);
      // The case is recognised by SQLite's message text. "cannot commit - no transaction is
      // active" and the rollback wording share this tail, so one test serves both statements. Any
      // other error goes on to become a RuntimeError.
      if (!rc && rc.error().detail.find("no transaction is active") != std::string::npos) return {};
      return rc;
    });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, static_cast<PyObject*>(nullptr));
}

PyObject* store_commit(PyObject* self, PyObject*) { return end_transaction(self, "COMMIT"); }
PyObject* store_rollback(PyObject* self, PyObject*) { return end_transaction(self, "ROLLBACK"); }
PyObject* store_invalidate_cache(PyObject*, PyObject*) { Py_RETURN_NONE; }

PyObject* get_db_path(PyObject* self, void*) {
  // This needs no connection, so the path can still be read after close, which empties only the
  // connection slot.
  return guarded([&]() -> PyObject* { return to_py_path(store_of(self).db_path); },
                 static_cast<PyObject*>(nullptr));
}

PyObject* get_leases(PyObject* self, void*) {
  Store& store = store_of(self);
  PoisonGuard guard(store.lease_lock);
  if (guard.poisoned()) {
    guard.unlock();
    raise_runtime_error(kPoisonedLockMessage);
    return nullptr;
  }
  // The count is copied out and the lock released before the Python int is made, in keeping with
  // the method frame: results are built with no lock held.
  long long n = store.leases;
  guard.unlock();
  return PyLong_FromLongLong(n);
}

int set_leases(PyObject* self, PyObject* value, void*) {
  // Python calls a setter with a null value for `del store._leases`.
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "property has no deleter");
    return -1;
  }
  // Conversion comes before the lock, so a value of the wrong type returns with its exception set
  // and the count untouched.
  auto n = arg_int64(value, "value");
  if (!n) return -1;
  Store& store = store_of(self);
  PoisonGuard guard(store.lease_lock);
  if (guard.poisoned()) {
    guard.unlock();
    raise_runtime_error(kPoisonedLockMessage);
    return -1;
  }
  // The number is stored as given; store_close treats a value below 1 as no lease.
  store.leases = *n;
  return 0;
}

PyObject* get_pinned(PyObject* self, void*) {
  Store& store = store_of(self);
  PoisonGuard guard(store.pinned_lock);
  if (guard.poisoned()) {
    guard.unlock();
    raise_runtime_error(kPoisonedLockMessage);
    return nullptr;
  }
  bool pinned = store.pinned;
  guard.unlock();
  return PyBool_FromLong(pinned);
}

int set_pinned(PyObject* self, PyObject* value, void*) {
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "property has no deleter");
    return -1;
  }
  auto flag = arg_bool(value, "value");
  if (!flag) return -1;
  Store& store = store_of(self);
  PoisonGuard guard(store.pinned_lock);
  if (guard.poisoned()) {
    guard.unlock();
    raise_runtime_error(kPoisonedLockMessage);
    return -1;
  }
  store.pinned = *flag;
  return 0;
}

// The null setter makes db_path read-only, so Python raises AttributeError on assignment. The
// zeroed last entry ends the table.
PyGetSetDef kGetSet[] = {
    {"db_path", get_db_path, nullptr,
     "The store's database file, as a pathlib.Path: the path GraphStore was opened with.",
     nullptr},
    {"_leases", get_leases, set_leases, nullptr, nullptr},
    {"_pinned", get_pinned, set_pinned, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Every family's methods, each with its description after its signature.
DocumentedMethods all_methods() {
  // A family's methods reach the type only through this list, so a new table has to be added here
  // as well as declared in store_object.h.
  return document_methods({kLifecycleMethods, kMetadataMethods, kWriteMethods, kRemoveMethods, kFileMetaMethods,
                             kNodeQueryMethods, kEdgeQueryMethods, kGraphQueryMethods, kPipelineMethods,
                             kSearchMethods, kFlowMethods, kCommunityMethods,
                             kImpactMethods, kPostprocMethods});
}

}  // namespace

PyMethodDef kLifecycleMethods[] = {
    {"close", store_close, METH_NOARGS,
     "close($self)\n--\n\nClose the store; later calls on it raise RuntimeError.\n\nA store that several "
     "holders share through leases closes when the last of them calls close();\neach call before that gives "
     "back one lease and leaves the store open."},
    {"_force_close", store_force_close, METH_NOARGS,
     "_force_close($self)\n--\n\nDrop the SQLite connection regardless of leases."},
    {"commit", store_commit, METH_NOARGS, "commit($self)\n--\n\n"},
    {"rollback", store_rollback, METH_NOARGS, "rollback($self)\n--\n\n"},
    {"_invalidate_cache", store_invalidate_cache, METH_NOARGS,
     "_invalidate_cache($self)\n--\n\nDoes nothing: the store keeps no in-memory graph that a write could "
     "leave stale.\n\nCallers may call it after their writes without checking that it exists."},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject* graph_store_type() {
  // Created once per process and shared by every initialisation of the
  // module; the method list must outlive the type.
  static DocumentedMethods methods = all_methods();
  static PyObject* type = nullptr;
  if (type) return reinterpret_cast<PyTypeObject*>(type);
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(store_new)},
      {Py_tp_dealloc, reinterpret_cast<void*>(store_dealloc)},
      {Py_tp_methods, methods.defs.data()},
      {Py_tp_getset, kGetSet},
      {Py_tp_doc, const_cast<char*>(kGraphStoreDoc)},
      {0, nullptr},
  };
  // Without Py_TPFLAGS_BASETYPE Python code cannot subclass GraphStore, and the immutable flag
  // stops it from setting attributes on the type.
  PyType_Spec spec = {"holvek._core.GraphStore", sizeof(StoreObject), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
  // On failure type stays null and the null is returned with the exception set, so a later call
  // tries again.
  type = PyType_FromSpec(&spec);
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace holvek::py
