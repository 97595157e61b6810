// write_records.cpp: the attribute rules of node and edge objects.
//
// Required attributes raise their lookup error, except that an object
// without one is not a node or an edge at all: that is a TypeError saying
// what was expected. Attributes with defaults take the default when missing
// (AttributeError) or None, while any other lookup failure (a property that
// raises ValueError, say) propagates. A batch entry that is not a
// (file_path, nodes, edges, file_hash[, mtime_ns]) sequence is a TypeError
// too.
#include "py/write_records.h"

#include <string>

#include "py/json_convert.h"

namespace holvek::py {

namespace {

constexpr const char kNodeExpected[] = "a node object (attributes kind, name, file_path, line_start, line_end)";
constexpr const char kEdgeExpected[] = "an edge object (attributes kind, source, target, file_path)";
constexpr const char kBatchExpected[] = "an iterable of (file_path, nodes, edges, file_hash[, mtime_ns]) entries";

// Replaces the pending exception with a TypeError of `message`, keeping the
// replaced one as its cause.
void raise_type_error_from_pending(const std::string& message) {
  PyObject* cause = PyErr_GetRaisedException();
  PyErr_SetString(PyExc_TypeError, message.c_str());
  PyObject* raised = PyErr_GetRaisedException();
  if (cause) PyException_SetCause(raised, cause);
  PyErr_SetRaisedException(raised);
}

std::string type_name(PyObject* obj) { return Py_TYPE(obj)->tp_name; }

// A required attribute: a new reference, or nullptr with the lookup error
// (TypeError naming `expected` when the object has no such attribute).
PyRef required_attr(PyObject* obj, const char* name, const char* expected) {
  PyRef value(PyObject_GetAttrString(obj, name));
  if (!value && PyErr_ExceptionMatches(PyExc_AttributeError))
    raise_type_error_from_pending(std::string("expected ") + expected + ", got " + type_name(obj) +
                                  " without the attribute '" + name + "'");
  return value;
}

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

bool required_text(PyObject* obj, const char* name, const char* expected, std::string& out) {
  PyRef v = required_attr(obj, name, expected);
  return v && text_of(v.get(), out);
}

bool required_int(PyObject* obj, const char* name, const char* expected, int64_t& out) {
  PyRef v = required_attr(obj, name, expected);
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

// Element `index` (0 to 3) of a batch entry. A text, or an entry that has
// no such element or cannot be subscripted, is refused with a TypeError.
PyRef entry_element(PyObject* entry, long index) {
  auto refused = [entry] {
    return std::string("expected ") + kBatchExpected + ", got an entry of type " + type_name(entry);
  };
  if (PyUnicode_Check(entry) || PyBytes_Check(entry)) {
    PyErr_SetString(PyExc_TypeError, refused().c_str());
    return PyRef();
  }
  PyRef value = subscript(entry, index);
  if (!value && (PyErr_ExceptionMatches(PyExc_LookupError) || PyErr_ExceptionMatches(PyExc_TypeError)))
    raise_type_error_from_pending(refused());
  return value;
}

}  // namespace

bool extract_node_input(PyObject* obj, NodeInput& n) {
  const char* expected = kNodeExpected;
  if (!required_text(obj, "kind", expected, n.kind) || !required_text(obj, "name", expected, n.name) ||
      !required_text(obj, "file_path", expected, n.file_path) ||
      !required_int(obj, "line_start", expected, n.line_start) ||
      !required_int(obj, "line_end", expected, n.line_end))
    return false;
  std::optional<std::string> language;
  if (!optional_text(obj, "language", language)) return false;
  n.language = language.value_or("");
  return optional_text(obj, "parent_name", n.parent_name) && optional_text(obj, "params", n.params) &&
         optional_text(obj, "return_type", n.return_type) && optional_text(obj, "modifiers", n.modifiers) &&
         flag(obj, "is_test", n.is_test) && extra_attr(obj, n.extra);
}

bool extract_edge_input(PyObject* obj, EdgeInput& e) {
  const char* expected = kEdgeExpected;
  if (!required_text(obj, "kind", expected, e.kind) || !required_text(obj, "source", expected, e.source) ||
      !required_text(obj, "target", expected, e.target) || !required_text(obj, "file_path", expected, e.file_path))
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
  if (PyUnicode_Check(iterable) || PyBytes_Check(iterable)) {
    PyErr_Format(PyExc_TypeError, "expected %s, got %.200s", kBatchExpected, Py_TYPE(iterable)->tp_name);
    return std::nullopt;
  }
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
    PyRef path = entry_element(entry.get(), 0);
    if (!path || !text_of(path.get(), e.file_path)) return std::nullopt;
    PyRef nodes = entry_element(entry.get(), 1);
    if (!nodes) return std::nullopt;
    PyRef edges = entry_element(entry.get(), 2);
    if (!edges) return std::nullopt;
    PyRef hash = entry_element(entry.get(), 3);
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
