// write_methods.cpp: GraphStore methods that write nodes and edges:
// store_file_batch, store_file_batch_json, store_file_nodes_edges,
// begin_bulk_load, finish_bulk_load, upsert_node, upsert_edge,
// compute_missing_signatures. Python input is read completely before the
// connection lock is taken.
#include "graph/batch_writer.h"
#include "graph/compact_batch.h"
#include "graph/single_writes.h"
#include "py/args.h"
#include "py/store_object.h"
#include "py/write_records.h"

namespace holvek::py {

namespace {

// Lets Python write graph data into the store: whole files as a batch of objects or as JSON text,
// single nodes and edges, the two ends of a bulk load, and the filling in of signatures. The
// methods share one path: parse any arguments, convert them to C++ values, then run one
// graph-layer call through with_connection. An empty result from with_connection means that the
// Python exception is already set, so the method just returns null. Because conversion comes
// first, a bad argument is reported before the connection is looked at, even on a closed store.
PyObject* store_file_batch_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"batch", nullptr};
    PyObject* batch_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:GraphStore.store_file_batch", const_cast<char**>(kwlist),
                                     &batch_obj))
      return nullptr;
    auto batch = extract_file_batch(batch_obj);
    if (!batch) return nullptr;  // the reader's own exception
    // The cap is read once, before the frame, so the environment is not consulted while the
    // connection lock is held and the whole batch is written under one limit.
    const uint64_t read_bytes = source_read_bytes();
    auto done = with_connection(self, [&](StoreConnection& c) { return write_file_batch(c, *batch, read_bytes); });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, static_cast<PyObject*>(nullptr));
}

PyObject* store_file_batch_json_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  // The JSON is not parsed here. This method checks only that the argument is a str with a UTF-8
  // form; whatever store_file_batch_json itself refuses comes back as a Result error and is raised
  // as RuntimeError, not as a TypeError about the argument.
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"batch_json", nullptr};
    PyObject* text_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:GraphStore.store_file_batch_json",
                                     const_cast<char**>(kwlist), &text_obj))
      return nullptr;
    if (!PyUnicode_Check(text_obj)) {
      PyErr_Format(PyExc_TypeError, "argument 'batch_json': '%.200s' object is not an instance of 'str'",
                   Py_TYPE(text_obj)->tp_name);
      return nullptr;
    }
    // The text is borrowed from the str object, which the call keeps alive.
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text_obj, &size);
    if (!data) {
      name_argument_error("batch_json");
      return nullptr;
    }
    // The explicit size keeps text after an embedded NUL character in the view, where a plain C
    // string would end.
    std::string_view text(data, static_cast<size_t>(size));
    const uint64_t read_bytes = source_read_bytes();
    auto done = with_connection(self, [&](StoreConnection& c) { return store_file_batch_json(c, text, read_bytes); });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, static_cast<PyObject*>(nullptr));
}

PyObject* store_file_nodes_edges_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  // This is the one-file form of store_file_batch: it builds a single FileBatchEntry and hands it
  // to the same write_file_batch, so both routes store a file by the same rules.
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"file_path", "nodes", "edges", "fhash", "mtime_ns", nullptr};
    PyObject *path_obj = nullptr, *nodes_obj = nullptr, *edges_obj = nullptr, *hash_obj = nullptr,
             *mtime_obj = nullptr;
    // The arguments after the bar are optional, and their pointers stay null when left out, which
    // keeps the defaults of FileBatchEntry. An explicit None is not the same as leaving one out:
    // it is a non-null object and goes through the converter.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|OO:GraphStore.store_file_nodes_edges",
                                     const_cast<char**>(kwlist), &path_obj, &nodes_obj, &edges_obj, &hash_obj,
                                     &mtime_obj))
      return nullptr;
    FileBatchEntry entry;
    auto path = arg_str(path_obj, "file_path");
    if (!path) return nullptr;
    entry.file_path = std::move(*path);
    if (hash_obj) {
      auto hash = arg_str(hash_obj, "fhash");
      if (!hash) return nullptr;
      entry.file_hash = std::move(*hash);
    }
    if (mtime_obj) {
      auto mtime = arg_int64(mtime_obj, "mtime_ns");
      if (!mtime) return nullptr;
      entry.mtime_ns = *mtime;
    }
    // The lists are read after the scalar arguments, so a bad path, hash or mtime is reported
    // before any node or edge is walked.
    auto nodes = extract_node_list(nodes_obj);
    if (!nodes) return nullptr;
    auto edges = extract_edge_list(edges_obj);
    if (!edges) return nullptr;
    entry.nodes = std::move(*nodes);
    entry.edges = std::move(*edges);
    std::vector<FileBatchEntry> batch;
    // The entry is moved in, since building the vector from a braced list would copy its nodes and
    // edges.
    batch.push_back(std::move(entry));
    const uint64_t read_bytes = source_read_bytes();
    auto done = with_connection(self, [&](StoreConnection& c) { return write_file_batch(c, batch, read_bytes); });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, static_cast<PyObject*>(nullptr));
}

PyObject* begin_bulk_load_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    // The connection lock covers this call alone, not the span up to finish_bulk_load, so calls
    // from other threads can run between the two.
    auto done = with_connection(self, [](StoreConnection& c) { return begin_bulk_load(c); });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, static_cast<PyObject*>(nullptr));
}

PyObject* finish_bulk_load_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    // This takes the lock afresh, so it raises RuntimeError if the store was closed after
    // begin_bulk_load.
    auto done = with_connection(self, [](StoreConnection& c) { return finish_bulk_load(c); });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, static_cast<PyObject*>(nullptr));
}

PyObject* upsert_node_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"node", "file_hash", "mtime_ns", nullptr};
    PyObject *node_obj = nullptr, *hash_obj = nullptr, *mtime_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO:GraphStore.upsert_node", const_cast<char**>(kwlist),
                                     &node_obj, &hash_obj, &mtime_obj))
      return nullptr;
    // These starting values stand when the optional arguments are left out, and must agree with
    // the defaults shown in the method table's signature text.
    std::string file_hash;
    int64_t mtime_ns = 0;
    if (hash_obj) {
      auto hash = arg_str(hash_obj, "file_hash");
      if (!hash) return nullptr;
      file_hash = std::move(*hash);
    }
    if (mtime_obj) {
      auto mtime = arg_int64(mtime_obj, "mtime_ns");
      if (!mtime) return nullptr;
      mtime_ns = *mtime;
    }
    NodeInput node;
    // The reader fills node in place and reports failure as false, so node is used only after this
    // test.
    if (!extract_node_input(node_obj, node)) return nullptr;
    const uint64_t read_bytes = source_read_bytes();
    // The single-record writes get only the database handle, while the batch writes take the whole
    // StoreConnection with the further state it carries.
    auto id = with_connection(self,
                              [&](StoreConnection& c) { return upsert_node(c.db, node, file_hash, mtime_ns, read_bytes); });
    if (!id) return nullptr;
    // The row's id is turned into a Python int only here, after with_connection has released the
    // connection lock.
    return PyLong_FromLongLong(*id);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* upsert_edge_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"edge", nullptr};
    PyObject* edge_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:GraphStore.upsert_edge", const_cast<char**>(kwlist),
                                     &edge_obj))
      return nullptr;
    // The edge is read in full into this local, so the operation below works on C++ data and
    // touches no Python object under the lock.
    EdgeInput edge;
    if (!extract_edge_input(edge_obj, edge)) return nullptr;
    auto id = with_connection(self, [&](StoreConnection& c) { return upsert_edge(c.db, edge); });
    if (!id) return nullptr;
    return PyLong_FromLongLong(*id);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* compute_missing_signatures_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto count = with_connection(self, [](StoreConnection& c) { return compute_missing_signatures(c.db); });
    // This tests whether there is a result, not the number: a count of 0 passes and reaches Python
    // as 0, while a failure gives null.
    if (!count) return nullptr;
    return PyLong_FromLongLong(*count);
  }, static_cast<PyObject*>(nullptr));
}

}  // namespace

// Methods with keywords take three parameters where a plain PyCFunction takes two, so they need
// HV_PY_FUNC together with METH_KEYWORDS; without the flag Python would call them with too few
// arguments. CPython reads the text before "--" as the signature shown by help(). The defaults in
// it are only text, so a change to a default in the code must be repeated here.
PyMethodDef kWriteMethods[] = {
    {"store_file_batch", HV_PY_FUNC(store_file_batch_method), METH_VARARGS | METH_KEYWORDS,
     "store_file_batch($self, batch)\n--\n\n"},
    {"store_file_batch_json", HV_PY_FUNC(store_file_batch_json_method), METH_VARARGS | METH_KEYWORDS,
     "store_file_batch_json($self, batch_json)\n--\n\n"},
    {"store_file_nodes_edges", HV_PY_FUNC(store_file_nodes_edges_method), METH_VARARGS | METH_KEYWORDS,
     "store_file_nodes_edges($self, file_path, nodes, edges, fhash='', mtime_ns=0)\n--\n\n"},
    {"begin_bulk_load", begin_bulk_load_method, METH_NOARGS, "begin_bulk_load($self)\n--\n\n"},
    {"finish_bulk_load", finish_bulk_load_method, METH_NOARGS, "finish_bulk_load($self)\n--\n\n"},
    {"upsert_node", HV_PY_FUNC(upsert_node_method), METH_VARARGS | METH_KEYWORDS,
     "upsert_node($self, node, file_hash='', mtime_ns=0)\n--\n\n"},
    {"upsert_edge", HV_PY_FUNC(upsert_edge_method), METH_VARARGS | METH_KEYWORDS,
     "upsert_edge($self, edge)\n--\n\n"},
    {"compute_missing_signatures", compute_missing_signatures_method, METH_NOARGS,
     "compute_missing_signatures($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
