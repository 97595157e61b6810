// result_builders.cpp: stored rows as objects of holvek.graph.types (see
// result_builders.h).
#include "py/result_builders.h"

#include "py/args.h"
#include "py/json_convert.h"

namespace holvek::py {

namespace {

// Turns stored rows into Python objects. The public builders fetch their class through
// result_class, then hand rows to graph_node or graph_edge, which convert the fields and finish in
// call_positional; list_of and dict_of wrap that step for many rows. Rows are moved from on the
// way, so a container passed in is used up. A failure anywhere drops what was built so far and
// returns nullptr, so callers never get a partial list or dict.
constexpr const char* kTypesModule = "holvek.graph.types";

// Calls `cls` with the `n` new references in `args` (consumed, null
// entries allowed when an earlier conversion failed).
PyObject* call_positional(PyObject* cls, PyObject** args, size_t n) {
  // Checking here lets callers fill the whole array without a test per field. If slot 9 of 15 is
  // null, the other 14 references are released and the class is never called.
  for (size_t i = 0; i < n; ++i)
    if (!args[i]) {
      for (size_t j = 0; j < n; ++j) Py_XDECREF(args[j]);
      return nullptr;
    }
  // Vectorcall only borrows its arguments, so the references are dropped afterwards whether the
  // call worked or not. The null last argument means there are no keyword arguments.
  PyObject* out = PyObject_Vectorcall(cls, args, n, nullptr);
  for (size_t i = 0; i < n; ++i) Py_DECREF(args[i]);
  return out;
}

// A list holding make(cls, row) for every row, in order.
template <class Row, class Make>
PyObject* list_of(PyObject* cls, std::vector<Row>& rows, Make&& make) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < rows.size(); ++i) {
    PyObject* item = make(cls, std::move(rows[i]));
    if (!item) return nullptr;
    // Takes over the reference to item, unlike PyDict_SetItem in dict_of, which adds its own and
    // leaves item and py_key to be released by their PyRefs.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

// A dict holding key(k) -> value(v) for every entry of `map`.
template <class Map, class Key, class Value>
PyObject* dict_of(Map& map, Key&& key, Value&& value) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (auto& [k, v] : map) {
    PyRef item(value(v));
    if (!item) return nullptr;
    PyRef py_key(key(k));
    if (!py_key || PyDict_SetItem(dict.get(), py_key.get(), item.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* text_key(const std::string& key) { return to_py_str(key); }
PyObject* id_key(int64_t id) { return PyLong_FromLongLong(id); }

}  // namespace

// An empty PyRef means the import or the attribute lookup failed, with the Python error set, so
// callers must test it before use.
PyRef result_class(const char* name) {
  PyRef module(PyImport_ImportModule(kTypesModule));
  if (!module) return PyRef();
  return PyRef(PyObject_GetAttrString(module.get(), name));
}

PyObject* graph_node(PyObject* node_class, NodeRow&& row) {
  // Converted first so that a failure can return before any other reference exists. Once placed in
  // args, extra belongs to call_positional. The array order must match the positional parameters
  // of the Python class.
  PyObject* extra = json_to_py(row.extra);
  if (!extra) return nullptr;
  PyObject* args[15] = {
      PyLong_FromLongLong(row.id),
      to_py_str(row.kind),
      to_py_str(row.name),
      to_py_str(row.qualified_name),
      to_py_str(row.file_path),
      PyLong_FromLongLong(row.line_start),
      PyLong_FromLongLong(row.line_end),
      to_py_str(row.language),
      to_py_opt_str(row.parent_name),
      to_py_opt_str(row.params),
      to_py_opt_str(row.return_type),
      PyBool_FromLong(row.is_test),
      to_py_opt_str(row.file_hash),
      extra,
      to_py_opt_str(row.signature),
  };
  return call_positional(node_class, args, 15);
}

// Follows the same ownership steps as graph_node, with 9 arguments; the confidence tier is passed
// as its name, not as a number.
PyObject* graph_edge(PyObject* edge_class, EdgeRow&& row) {
  PyObject* extra = json_to_py(row.extra);
  if (!extra) return nullptr;
  PyObject* args[9] = {
      PyLong_FromLongLong(row.id),
      to_py_str(row.kind),
      to_py_str(row.source_qualified),
      to_py_str(row.target_qualified),
      to_py_str(row.file_path),
      PyLong_FromLongLong(row.line),
      extra,
      PyFloat_FromDouble(row.confidence),
      to_py_str(tier_name(row.confidence_tier)),
  };
  return call_positional(edge_class, args, 9);
}

PyObject* graph_node_list(std::vector<NodeRow>&& rows) {
  PyRef cls = result_class("GraphNode");
  if (!cls) return nullptr;
  return list_of(cls.get(), rows, graph_node);
}

PyObject* graph_edge_list(std::vector<EdgeRow>&& rows) {
  PyRef cls = result_class("GraphEdge");
  if (!cls) return nullptr;
  return list_of(cls.get(), rows, graph_edge);
}

// A missing row returns before the class is looked up, so the types module is not imported in that
// case.
PyObject* optional_graph_node(std::optional<NodeRow>&& row) {
  if (!row) Py_RETURN_NONE;
  PyRef cls = result_class("GraphNode");
  if (!cls) return nullptr;
  return graph_node(cls.get(), std::move(*row));
}

PyObject* graph_node_list_from_map(std::unordered_map<std::string, NodeRow>&& map) {
  PyRef cls = result_class("GraphNode");
  if (!cls) return nullptr;
  return dict_of(map, text_key, [&](NodeRow& row) { return graph_node(cls.get(), std::move(row)); });
}

// Builds a new dict of lists. The class is read once and shared by all the inner lists, and an
// empty vector becomes an empty list under its key.
PyObject* append_graph_edges(std::unordered_map<std::string, std::vector<EdgeRow>>&& map) {
  PyRef cls = result_class("GraphEdge");
  if (!cls) return nullptr;
  return dict_of(map, text_key, [&](std::vector<EdgeRow>& rows) { return list_of(cls.get(), rows, graph_edge); });
}

PyObject* graph_node_dict_by_id(std::unordered_map<int64_t, NodeRow>&& map) {
  PyRef cls = result_class("GraphNode");
  if (!cls) return nullptr;
  return dict_of(map, id_key, [&](NodeRow& row) { return graph_node(cls.get(), std::move(row)); });
}

PyObject* graph_node_lists_from_map(std::unordered_map<std::string, std::vector<NodeRow>>&& map) {
  PyRef cls = result_class("GraphNode");
  if (!cls) return nullptr;
  return dict_of(map, text_key, [&](std::vector<NodeRow>& rows) { return list_of(cls.get(), rows, graph_node); });
}

}  // namespace holvek::py
