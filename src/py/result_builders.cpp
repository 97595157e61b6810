// result_builders.cpp: stored rows as objects of holvek.graph.types (see
// result_builders.h).
#include "py/result_builders.h"

#include "py/args.h"
#include "py/json_convert.h"

namespace holvek::py {

namespace {

constexpr const char* kTypesModule = "holvek.graph.types";

// Calls `cls` with the `n` new references in `args` (consumed, null
// entries allowed when an earlier conversion failed).
PyObject* call_positional(PyObject* cls, PyObject** args, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!args[i]) {
      for (size_t j = 0; j < n; ++j) Py_XDECREF(args[j]);
      return nullptr;
    }
  PyObject* out = PyObject_Vectorcall(cls, args, n, nullptr);
  for (size_t i = 0; i < n; ++i) Py_DECREF(args[i]);
  return out;
}

}  // namespace

PyRef result_class(const char* name) {
  PyRef module(PyImport_ImportModule(kTypesModule));
  if (!module) return PyRef();
  return PyRef(PyObject_GetAttrString(module.get(), name));
}

PyObject* graph_node(PyObject* node_class, NodeRow&& row) {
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
  PyRef list(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < rows.size(); ++i) {
    PyObject* node = graph_node(cls.get(), std::move(rows[i]));
    if (!node) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), node);
  }
  return list.release();
}

PyObject* graph_edge_list(std::vector<EdgeRow>&& rows) {
  PyRef cls = result_class("GraphEdge");
  if (!cls) return nullptr;
  PyRef list(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < rows.size(); ++i) {
    PyObject* edge = graph_edge(cls.get(), std::move(rows[i]));
    if (!edge) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), edge);
  }
  return list.release();
}

PyObject* optional_graph_node(std::optional<NodeRow>&& row) {
  if (!row) Py_RETURN_NONE;
  PyRef cls = result_class("GraphNode");
  if (!cls) return nullptr;
  return graph_node(cls.get(), std::move(*row));
}

PyObject* graph_node_list_from_map(std::unordered_map<std::string, NodeRow>&& map) {
  PyRef cls = result_class("GraphNode");
  if (!cls) return nullptr;
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (auto& [key, row] : map) {
    PyRef node(graph_node(cls.get(), std::move(row)));
    if (!node) return nullptr;
    PyRef k(to_py_str(key));
    if (!k || PyDict_SetItem(dict.get(), k.get(), node.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* append_graph_edges(std::unordered_map<std::string, std::vector<EdgeRow>>&& map) {
  PyRef cls = result_class("GraphEdge");
  if (!cls) return nullptr;
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (auto& [key, rows] : map) {
    PyRef list(PyList_New(0));
    if (!list) return nullptr;
    for (EdgeRow& row : rows) {
      PyRef edge(graph_edge(cls.get(), std::move(row)));
      if (!edge || PyList_Append(list.get(), edge.get()) < 0) return nullptr;
    }
    PyRef k(to_py_str(key));
    if (!k || PyDict_SetItem(dict.get(), k.get(), list.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* graph_node_dict_by_id(std::unordered_map<int64_t, NodeRow>&& map) {
  PyRef cls = result_class("GraphNode");
  if (!cls) return nullptr;
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (auto& [id, row] : map) {
    PyRef node(graph_node(cls.get(), std::move(row)));
    if (!node) return nullptr;
    PyRef k(PyLong_FromLongLong(id));
    if (!k || PyDict_SetItem(dict.get(), k.get(), node.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* graph_node_lists_from_map(std::unordered_map<std::string, std::vector<NodeRow>>&& map) {
  PyRef cls = result_class("GraphNode");
  if (!cls) return nullptr;
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (auto& [key, rows] : map) {
    PyRef list(PyList_New(0));
    if (!list) return nullptr;
    for (NodeRow& row : rows) {
      PyRef node(graph_node(cls.get(), std::move(row)));
      if (!node || PyList_Append(list.get(), node.get()) < 0) return nullptr;
    }
    PyRef k(to_py_str(key));
    if (!k || PyDict_SetItem(dict.get(), k.get(), list.get()) < 0) return nullptr;
  }
  return dict.release();
}

}  // namespace holvek::py
