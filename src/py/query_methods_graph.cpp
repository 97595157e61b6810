// query_methods_graph.cpp: GraphStore methods over the graph as a whole:
// statistics, nodes without a signature, and the test, dependency and call
// target walks.
#include "graph/queries_stats.h"
#include "graph/queries_walks.h"
#include "py/args.h"
#include "py/query_args.h"
#include "py/result_builders.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

// Lets Python run graph-wide queries and set one node's signature. The methods share one path:
// Python arguments, where there are some, become C++ values, with_connection runs a single graph
// function on the store's connection, and the result becomes new Python objects. A conversion or
// query that fails ends the method with nullptr, which CPython reads as "an exception is set", so
// no later step works on a missing value. kNoResult is that same nullptr, typed so that it can be
// handed to guarded as its second argument. The table at the end binds the functions to their
// Python names.
constexpr PyObject* kNoResult = nullptr;

// Builds one GraphStats by position, so the order of the call's arguments is the contract with the
// Python class: total_nodes, total_edges, nodes_by_kind, edges_by_kind, languages, files_count,
// last_updated.
PyObject* get_stats(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto stats = with_connection(self, [&](StoreConnection& c) { return graph_stats(c.db); });
    if (!stats) return nullptr;
    PyRef cls = result_class("GraphStats");
    if (!cls) return nullptr;
    PyRef nodes_by_kind(to_py_count_dict(stats->nodes_by_kind));
    if (!nodes_by_kind) return nullptr;
    PyRef edges_by_kind(to_py_count_dict(stats->edges_by_kind));
    if (!edges_by_kind) return nullptr;
    PyRef total_nodes(PyLong_FromLongLong(stats->total_nodes));
    PyRef total_edges(PyLong_FromLongLong(stats->total_edges));
    PyRef languages(to_py_str_list(stats->languages));
    PyRef files_count(PyLong_FromLongLong(stats->files_count));
    PyRef last_updated(to_py_opt_str(stats->last_updated));
    // PyObject_CallFunctionObjArgs stops at the first null pointer. A failed conversion passed on
    // would therefore shorten the argument list instead of failing, so all values are checked
    // before the call.
    if (!total_nodes || !total_edges || !languages || !files_count || !last_updated) return nullptr;
    return PyObject_CallFunctionObjArgs(cls.get(), total_nodes.get(), total_edges.get(), nodes_by_kind.get(),
                                        edges_by_kind.get(), languages.get(), files_count.get(),
                                        last_updated.get(), nullptr);
  }, kNoResult);
}

// Returns a list of plain tuples (id, name, kind, params, return_type) in row order; no class from
// the types module is needed.
PyObject* get_nodes_without_signature(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto rows = with_connection(self, [&](StoreConnection& c) { return nodes_without_signature(c.db); });
    if (!rows) return nullptr;
    // The list gets its full length at once and its slots start out null. Each must be filled
    // before the list reaches Python; dropping a half-filled list on an early return is fine, as
    // CPython skips null slots.
    PyRef list(PyList_New(static_cast<Py_ssize_t>(rows->size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < rows->size(); ++i) {
      const UnsignedNodeRow& r = (*rows)[i];
      PyRef id(PyLong_FromLongLong(r.id));
      PyRef name(to_py_str(r.name));
      PyRef kind(to_py_str(r.kind));
      PyRef params(to_py_opt_str(r.params));
      PyRef ret(to_py_opt_str(r.return_type));
      if (!id || !name || !kind || !params || !ret) return nullptr;
      // PyTuple_Pack takes its own references, so the PyRefs still release theirs. The 5 has to
      // match the number of items that follow.
      PyObject* tuple = PyTuple_Pack(5, id.get(), name.get(), kind.get(), params.get(), ret.get());
      if (!tuple) return nullptr;
      // PyList_SET_ITEM takes over the reference to the tuple, so it must not be released here as
      // well.
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), tuple);
    }
    return list.release();
  }, kNoResult);
}

// Both arguments are required and converted before the store is touched, so a bad signature leaves
// the row as it was. Success gives None.
PyObject* update_node_signature_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"node_id", "signature", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, "OO:update_node_signature", kw, &a, &b)) return nullptr;
    auto id = arg_int64(a, "node_id");
    if (!id) return nullptr;
    auto signature = arg_str(b, "signature");
    if (!signature) return nullptr;
    auto done = with_connection(self, [&](StoreConnection& c) { return update_node_signature(c.db, *id, *signature); });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, kNoResult);
}

// A test record {"file_path","indirect","kind","name","qualified_name"} as
// a dict with those keys in that order.
PyObject* test_record(const JsonValue& brief) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, value] : brief.items()) {
    // Only booleans and strings are handled: in nlohmann::json, get_ref throws for a value of
    // another type. A record field of a new type needs its own branch here.
    PyRef v(value.is_boolean() ? PyBool_FromLong(value.get<bool>())
                               : to_py_str(value.get_ref<const std::string&>()));
    if (!v || PyDict_SetItemString(dict.get(), key.c_str(), v.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* get_transitive_tests(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"qualified_name", "max_depth", nullptr};
    PyObject *a = nullptr, *b = nullptr;
    if (!parse_args(args, kwargs, "O|O:get_transitive_tests", kw, &a, &b)) return nullptr;
    auto name = arg_str(a, "qualified_name");
    if (!name) return nullptr;
    // Used when max_depth is omitted and b stays null. The signature text in the method table
    // repeats this 1, so change both together.
    int64_t max_depth = 1;
    if (b) {
      auto v = arg_int64(b, "max_depth");
      if (!v) return nullptr;
      max_depth = *v;
    }
    auto records = with_connection(self, [&](StoreConnection& c) { return transitive_tests(c.db, *name, max_depth); });
    if (!records) return nullptr;
    PyRef list(PyList_New(static_cast<Py_ssize_t>(records->size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < records->size(); ++i) {
      PyObject* record = test_record((*records)[i]);
      if (!record) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), record);
    }
    return list.release();
  }, kNoResult);
}

PyObject* get_direct_dependents(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto paths = parse_one_arg(args, kwargs, "O:get_direct_dependents", "file_paths", arg_str_list);
    if (!paths) return nullptr;
    auto files = with_connection(self, [&](StoreConnection& c) { return direct_dependents(c.db, *paths); });
    if (!files) return nullptr;
    return to_py_str_list(*files);
  }, kNoResult);
}

// Gives Python a set, so callers get no order and no repeats. Without an argument,
// include_file_sources is true.
PyObject* get_all_call_targets(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"include_file_sources", nullptr};
    PyObject* a = nullptr;
    if (!parse_args(args, kwargs, "|O:get_all_call_targets", kw, &a)) return nullptr;
    bool include = true;
    if (a) {
      auto flag = arg_bool(a, "include_file_sources");
      if (!flag) return nullptr;
      include = *flag;
    }
    auto targets = with_connection(self, [&](StoreConnection& c) { return all_call_targets(c.db, include); });
    if (!targets) return nullptr;
    return to_py_str_set(*targets);
  }, kNoResult);
}

constexpr int kArgs = METH_VARARGS | METH_KEYWORDS;

}  // namespace

// CPython takes the text before "--" as the method's signature for help() and inspect. It is only
// text: the defaults that count are set in the functions. The all-null last entry marks the end of
// the table and must stay last.
PyMethodDef kGraphQueryMethods[] = {
    {"get_stats", get_stats, METH_NOARGS, "get_stats($self)\n--\n\n"},
    {"get_nodes_without_signature", get_nodes_without_signature, METH_NOARGS,
     "get_nodes_without_signature($self)\n--\n\n"},
    {"update_node_signature", HV_PY_FUNC(update_node_signature_method), kArgs,
     "update_node_signature($self, node_id, signature)\n--\n\n"},
    {"get_transitive_tests", HV_PY_FUNC(get_transitive_tests), kArgs,
     "get_transitive_tests($self, qualified_name, max_depth=1)\n--\n\n"},
    {"get_direct_dependents", HV_PY_FUNC(get_direct_dependents), kArgs,
     "get_direct_dependents($self, file_paths)\n--\n\n"},
    {"get_all_call_targets", HV_PY_FUNC(get_all_call_targets), kArgs,
     "get_all_call_targets($self, include_file_sources=True)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
