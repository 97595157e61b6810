// write_records.cpp: the attribute rules of node and edge objects.
//
// Every failure is the Python exception itself, neither wrapped nor renamed:
// a required attribute raises its lookup error (a node without `kind`, the
// AttributeError of that lookup), a value of the wrong type the TypeError of
// its conversion. Attributes with defaults take the default when missing
// (AttributeError) or None, while any other lookup failure (a property that
// raises ValueError, say) propagates. A batch entry is subscripted 0 to 4,
// and a failing subscript raises its own error.
#include "py/write_records.h"

#include "py/json_convert.h"

namespace holvek::py {

namespace {

// A required attribute: a new reference, or nullptr with the lookup error.
PyRef required_attr(PyObject* obj, const char* name) { return PyRef(PyObject_GetAttrString(obj, name)); }

// An attribute with a default: `found` is false when it is missing or None.
// Returns false when the lookup failed with anything but AttributeError.
bool optional_attr(PyObject* obj, const char* name, PyRef& out) {
  out = PyRef(PyObject_GetAttrString(obj, name));
  if (!out) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    return true;
  }
  if (out.get() == Py_None) out = PyRef();
  return true;
}

bool text_of(PyObject* value, std::string& out) {
  if (!PyUnicode_Check(value)) {
    raise_not_instance(value, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (!data) return false;
  out.assign(data, static_cast<size_t>(size));
  return true;
}

bool int_of(PyObject* value, int64_t& out) {
  long long v = PyLong_AsLongLong(value);
  if (v == -1 && PyErr_Occurred()) return false;
  out = static_cast<int64_t>(v);
  return true;
}

bool required_text(PyObject* obj, const char* name, std::string& out) {
  PyRef v = required_attr(obj, name);
  return v && text_of(v.get(), out);
}

bool required_int(PyObject* obj, const char* name, int64_t& out) {
  PyRef v = required_attr(obj, name);
  return v && int_of(v.get(), out);
}

bool optional_text(PyObject* obj, const char* name, std::optional<std::string>& out) {
  PyRef v;
  if (!optional_attr(obj, name, v)) return false;
  if (!v) return true;
  std::string s;
  if (!text_of(v.get(), s)) return false;
  out = std::move(s);
  return true;
}

bool flag(PyObject* obj, const char* name, bool& out) {
  PyRef v;
  if (!optional_attr(obj, name, v)) return false;
  if (!v) return true;
  if (PyBool_Check(v.get())) {
    out = v.get() == Py_True;
    return true;
  }
  if (is_numpy_bool(v.get())) return numpy_bool_value(v.get(), out);
  raise_not_instance(v.get(), "bool");
  return false;
}

bool extra_attr(PyObject* obj, JsonValue& out) {
  PyRef v;
  if (!optional_attr(obj, "extra", v)) return false;
  if (!v) {
    out = JsonValue::object();
    return true;
  }
  return extra_from_py(v.get(), out);
}

template <class T, bool (*Extract)(PyObject*, T&)>
std::optional<std::vector<T>> extract_list(PyObject* iterable) {
  PyRef it(PyObject_GetIter(iterable));
  if (!it) return std::nullopt;
  std::vector<T> out;
  for (;;) {
    PyRef item(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return std::nullopt;
      return out;
    }
    T record;
    if (!Extract(item.get(), record)) return std::nullopt;
    out.push_back(std::move(record));
  }
}

PyRef subscript(PyObject* obj, long index) {
  PyRef key(PyLong_FromLong(index));
  if (!key) return PyRef();
  return PyRef(PyObject_GetItem(obj, key.get()));
}

}  // namespace

bool extract_node_input(PyObject* obj, NodeInput& n) {
  if (!required_text(obj, "kind", n.kind) || !required_text(obj, "name", n.name) ||
      !required_text(obj, "file_path", n.file_path) || !required_int(obj, "line_start", n.line_start) ||
      !required_int(obj, "line_end", n.line_end))
    return false;
  std::optional<std::string> language;
  if (!optional_text(obj, "language", language)) return false;
  n.language = language.value_or("");
  return optional_text(obj, "parent_name", n.parent_name) && optional_text(obj, "params", n.params) &&
         optional_text(obj, "return_type", n.return_type) && optional_text(obj, "modifiers", n.modifiers) &&
         flag(obj, "is_test", n.is_test) && extra_attr(obj, n.extra);
}

bool extract_edge_input(PyObject* obj, EdgeInput& e) {
  if (!required_text(obj, "kind", e.kind) || !required_text(obj, "source", e.source) ||
      !required_text(obj, "target", e.target) || !required_text(obj, "file_path", e.file_path))
    return false;
  PyRef line;
  if (!optional_attr(obj, "line", line)) return false;
  if (line && !int_of(line.get(), e.line)) return false;
  return extra_attr(obj, e.extra);
}

std::optional<std::vector<NodeInput>> extract_node_list(PyObject* iterable) {
  return extract_list<NodeInput, extract_node_input>(iterable);
}

std::optional<std::vector<EdgeInput>> extract_edge_list(PyObject* iterable) {
  return extract_list<EdgeInput, extract_edge_input>(iterable);
}

std::optional<std::vector<FileBatchEntry>> extract_file_batch(PyObject* iterable) {
  PyRef it(PyObject_GetIter(iterable));
  if (!it) return std::nullopt;
  std::vector<FileBatchEntry> out;
  for (;;) {
    PyRef entry(PyIter_Next(it.get()));
    if (!entry) {
      if (PyErr_Occurred()) return std::nullopt;
      return out;
    }
    FileBatchEntry e;
    PyRef path = subscript(entry.get(), 0);
    if (!path || !text_of(path.get(), e.file_path)) return std::nullopt;
    PyRef nodes = subscript(entry.get(), 1);
    if (!nodes) return std::nullopt;
    PyRef edges = subscript(entry.get(), 2);
    if (!edges) return std::nullopt;
    PyRef hash = subscript(entry.get(), 3);
    if (!hash || !text_of(hash.get(), e.file_hash)) return std::nullopt;
    // A four-element entry has no modification time; only a missing index
    // counts as absent, other failures propagate.
    PyRef mtime = subscript(entry.get(), 4);
    if (!mtime) {
      if (!PyErr_ExceptionMatches(PyExc_LookupError)) return std::nullopt;
      PyErr_Clear();
    } else if (!int_of(mtime.get(), e.mtime_ns)) {
      return std::nullopt;
    }
    auto node_list = extract_node_list(nodes.get());
    if (!node_list) return std::nullopt;
    auto edge_list = extract_edge_list(edges.get());
    if (!edge_list) return std::nullopt;
    e.nodes = std::move(*node_list);
    e.edges = std::move(*edge_list);
    out.push_back(std::move(e));
  }
}

}  // namespace holvek::py
