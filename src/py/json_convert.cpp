// json_convert.cpp: Python <-> JSON value conversion without recursion.
#include "py/json_convert.h"

#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/json_reader.h"

namespace holvek::py {

// Decides by type name. A static type carries its dotted name in tp_name and is settled by the
// first test; Python's own bool is static with the bare name "bool", so the heap-type test turns
// it away. A heap class called "bool" in some other module gets further and fails on `__module__`.
bool is_numpy_bool(PyObject* obj) {
  PyTypeObject* type = Py_TYPE(obj);
  const char* name = type->tp_name;
  if (std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0) return true;
  // Heap types carry the bare name; their module is a separate attribute.
  if (!(type->tp_flags & Py_TPFLAGS_HEAPTYPE)) return false;
  // Compared before the attribute lookup, so instances of other heap types cost two string
  // comparisons at most.
  if (std::strcmp(name, "bool_") != 0 && std::strcmp(name, "bool") != 0) return false;
  PyRef module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  if (!module) {
    // False means "not NumPy's" to the caller and not an error, so the lookup's exception must not
    // stay pending.
    PyErr_Clear();
    return false;
  }
  // A class can set `__module__` to any object, and the comparison needs a str.
  return PyUnicode_Check(module.get()) && PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0;
}

// PyObject_IsTrue counts an object with none of these three slots as true, so they are tested
// first and their absence becomes a TypeError.
bool numpy_bool_value(PyObject* obj, bool& out) {
  PyTypeObject* type = Py_TYPE(obj);
  bool has_truth = (type->tp_as_number && type->tp_as_number->nb_bool) ||
                   (type->tp_as_mapping && type->tp_as_mapping->mp_length) ||
                   (type->tp_as_sequence && type->tp_as_sequence->sq_length);
  if (!has_truth) {
    PyErr_Format(PyExc_TypeError, "object of type '%.200s' does not define a '__bool__' conversion", type->tp_name);
    return false;
  }
  int truth = PyObject_IsTrue(obj);
  if (truth < 0) return false;
  out = truth != 0;
  return true;
}

// None is named by its value, other objects by their type: an int key gives "'int' object is not
// an instance of 'str'".
void raise_not_instance(PyObject* obj, const char* expected) {
  if (obj == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
  } else {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not an instance of '%s'", Py_TYPE(obj)->tp_name, expected);
  }
}

namespace {

// The explicit size keeps embedded NUL characters. A str with a lone surrogate has no UTF-8 form
// and returns false with the exception set.
bool utf8_of(PyObject* str, std::string& out) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (!data) return false;
  out.assign(data, static_cast<size_t>(size));
  return true;
}

// Failed is the one outcome with a Python exception set. NotScalar asks py_to_json to open a
// container; Unconvertible lets extra_from_py try json.dumps.
enum class Scalar { Done, NotScalar, Unconvertible, Failed };

// Cases 1 to 6 of the conversion; containers are left to the caller.
Scalar scalar_to_json(PyObject* obj, JsonValue& out) {
  if (obj == Py_None) {
    out = nullptr;
    return Scalar::Done;
  }
  // Must come before the integer probe: bool is a subclass of int, so True would otherwise be
  // stored as 1.
  if (PyBool_Check(obj)) {
    out = obj == Py_True;
    return Scalar::Done;
  }
  // The common exact types skip the conversion probes.
  if (PyUnicode_CheckExact(obj)) {
    std::string s;
    if (!utf8_of(obj, s)) return Scalar::Failed;
    out = std::move(s);
    return Scalar::Done;
  }
  if (PyDict_CheckExact(obj) || PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) return Scalar::NotScalar;
  if (PyFloat_CheckExact(obj)) {
    double d = PyFloat_AS_DOUBLE(obj);
    if (!std::isfinite(d)) {
      PyErr_SetString(PyExc_ValueError, "invalid JSON number");
      return Scalar::Failed;
    }
    out = d;
    return Scalar::Done;
  }
  if (is_numpy_bool(obj)) {
    bool truth = false;
    if (!numpy_bool_value(obj, truth)) return Scalar::Failed;
    out = truth;
    return Scalar::Done;
  }
  // Signed 64-bit, then unsigned 64-bit through the index conversion.
  long long v = PyLong_AsLongLong(obj);
  // -1 is both a real value and the error mark, so a pending exception decides. The probes below
  // follow the same pattern and clear the exception before the next attempt.
  if (!(v == -1 && PyErr_Occurred())) {
    out = static_cast<int64_t>(v);
    return Scalar::Done;
  }
  PyErr_Clear();
  {
    // 2**63 is too large for the signed probe and is stored here as unsigned. 2**64 fails here too
    // and goes on to the float probe, as does -2**63 - 1, since a negative value has no unsigned
    // form.
    PyRef index(PyNumber_Index(obj));
    if (index) {
      unsigned long long u = PyLong_AsUnsignedLongLong(index.get());
      if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
        out = static_cast<uint64_t>(u);
        return Scalar::Done;
      }
    }
    PyErr_Clear();
  }
  // Also takes float subclasses and objects with `__float__`. An int beyond the range of a double,
  // such as 10**400, overflows here and ends as Unconvertible.
  double d = PyFloat_AsDouble(obj);
  if (!(d == -1.0 && PyErr_Occurred())) {
    if (!std::isfinite(d)) {
      PyErr_SetString(PyExc_ValueError, "invalid JSON number");
      return Scalar::Failed;
    }
    out = d;
    return Scalar::Done;
  }
  PyErr_Clear();
  // Subclasses of str arrive here, after the number probes, because the early test accepts the
  // exact type alone.
  if (PyUnicode_Check(obj)) {
    std::string s;
    if (!utf8_of(obj, s)) return Scalar::Failed;
    out = std::move(s);
    return Scalar::Done;
  }
  if (PyDict_Check(obj) || PyList_Check(obj) || PyTuple_Check(obj)) return Scalar::NotScalar;
  return Scalar::Unconvertible;
}

}  // namespace

// Alternates two steps: convert `current` into `*slot`, then let the inner loop choose the next
// pair. For {"a": [1]} the dict is opened, then the list under "a", then 1 is written, and both
// frames are popped. On other outcomes `out` may be partly filled.
PyJsonOutcome py_to_json(PyObject* root, JsonValue& out) {
  // One frame per open container: the container (a strong reference), its
  // JSON value, and the position of the next item.
  struct Frame {
    PyRef obj;
    // Points into the parent's JSON value. It stays valid because the parent gains no further item
    // until this frame is popped.
    JsonValue* value;
    // For a dict this is PyDict_Next's opaque cursor, for a list or tuple the index.
    Py_ssize_t pos;
    bool is_dict;
  };
  std::vector<Frame> stack;
  // The containers open on the path from the root, for the cycle test.
  std::unordered_set<PyObject*> open;
  PyRef current = PyRef::borrow(root);
  JsonValue* slot = &out;
  for (;;) {
    if (current) {
      PyObject* obj = current.get();
      switch (scalar_to_json(obj, *slot)) {
        case Scalar::Done:
          break;
        case Scalar::Failed:
          return PyJsonOutcome::Failed;
        case Scalar::Unconvertible:
          return PyJsonOutcome::Unconvertible;
        case Scalar::NotScalar: {
          // A container already open on the path is a cycle: it has no
          // JSON form.
          if (!open.insert(obj).second) return PyJsonOutcome::Unconvertible;
          bool is_dict = PyDict_Check(obj);
          *slot = is_dict ? JsonValue::object() : JsonValue::array();
          stack.push_back({std::move(current), slot, 0, is_dict});
          break;
        }
      }
      current = PyRef();
    }
    // The next item of the innermost open container.
    for (;;) {
      // A scalar root opens no frame, so it also finishes here.
      if (stack.empty()) return PyJsonOutcome::Converted;
      Frame& top = stack.back();
      PyObject* obj = top.obj.get();
      if (top.is_dict) {
        PyObject *key = nullptr, *value = nullptr;
        if (!PyDict_Next(obj, &top.pos, &key, &value)) {
          // Leaving the path makes the container usable again: [x, x] converts x twice, and only
          // an x inside itself is refused.
          open.erase(obj);
          stack.pop_back();
          continue;
        }
        if (!PyUnicode_Check(key)) {
          raise_not_instance(key, "str");
          // Failed rather than Unconvertible, so extra_from_py does not pass the dict to
          // json.dumps, which would turn an int key into a string.
          return PyJsonOutcome::Failed;
        }
        std::string k;
        if (!utf8_of(key, k)) return PyJsonOutcome::Failed;
        current = PyRef::borrow(value);
        slot = &(*top.value)[k];
        break;
      }
      bool is_list = PyList_Check(obj);
      // Read again for every item, since number probes can run Python code that changes a list.
      Py_ssize_t size = is_list ? PyList_GET_SIZE(obj) : PyTuple_GET_SIZE(obj);
      if (top.pos >= size) {
        open.erase(obj);
        stack.pop_back();
        continue;
      }
      // PyList_GetItemRef returns a new reference, the tuple macro a borrowed one, hence the two
      // ways of wrapping.
      current = is_list ? PyRef(PyList_GetItemRef(obj, top.pos)) : PyRef::borrow(PyTuple_GET_ITEM(obj, top.pos));
      if (!current) return PyJsonOutcome::Failed;
      ++top.pos;
      // The null placeholder gives `slot` an address; the next conversion overwrites it.
      top.value->push_back(nullptr);
      slot = &top.value->back();
      break;
    }
  }
}

namespace {

PyObject* scalar_to_py(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::boolean:
      return PyBool_FromLong(v.get<bool>());
    case JsonValue::value_t::number_integer:
      return PyLong_FromLongLong(v.get<int64_t>());
    case JsonValue::value_t::number_unsigned:
      return PyLong_FromUnsignedLongLong(v.get<uint64_t>());
    case JsonValue::value_t::number_float:
      return PyFloat_FromDouble(v.get<double>());
    case JsonValue::value_t::string: {
      const std::string& s = v.get_ref<const std::string&>();
      // "replace" turns invalid UTF-8 into U+FFFD instead of raising, so such stored text can
      // still be read.
      return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
    }
    default:
      Py_RETURN_NONE;
  }
}

}  // namespace

// Attaches each new object to its parent before filling it, so `result` owns the whole tree and an
// early return frees everything built so far.
PyObject* json_to_py(const JsonValue& root) {
  struct Frame {
    PyObject* obj;  // borrowed from its parent (or `result`)
    const JsonValue* value;
    JsonValue::const_iterator next;
  };
  PyRef result;
  std::vector<Frame> stack;
  const JsonValue* current = &root;
  PyObject* parent = nullptr;  // container the next object goes into
  std::string key;
  for (;;) {
    if (current) {
      PyRef made;
      bool container = current->is_array() || current->is_object();
      made = PyRef(container ? (current->is_array() ? PyList_New(0) : PyDict_New()) : scalar_to_py(*current));
      if (!made) return nullptr;
      PyObject* borrowed = made.get();
      if (!parent) {
        result = std::move(made);
      } else if (PyList_Check(parent)) {
        if (PyList_Append(parent, borrowed) < 0) return nullptr;
      } else {
        PyRef k(PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), "replace"));
        if (!k || PyDict_SetItem(parent, k.get(), borrowed) < 0) return nullptr;
      }
      // `borrowed` outlives `made` because the parent, or `result`, now holds a reference. An
      // empty container is pushed too and popped at once.
      if (container) stack.push_back({borrowed, current, current->begin()});
      current = nullptr;
    }
    for (;;) {
      if (stack.empty()) return result.release();
      Frame& top = stack.back();
      if (top.next == top.value->end()) {
        stack.pop_back();
        continue;
      }
      // Copied because the key is used on the next outer pass, when the iterator has already moved
      // on. The iterator advances here because a later push may reallocate the stack and
      // invalidate `top`.
      if (top.value->is_object()) key = top.next.key();
      current = &*top.next;
      ++top.next;
      parent = top.obj;
      break;
    }
  }
}

PyObject* json_list_to_py(std::span<const JsonValue> values) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    PyObject* item = json_to_py(values[i]);
    if (!item) return nullptr;
    // Steals the reference to `item`, which is why no PyRef holds it. If a later item fails, the
    // list is released with its remaining slots still null.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

// Only Unconvertible goes on to json.dumps. A cyclic list gets there and makes json.dumps raise
// its own error, while Failed returns at once with the first exception kept.
bool extra_from_py(PyObject* obj, JsonValue& out) {
  switch (py_to_json(obj, out)) {
    case PyJsonOutcome::Converted:
      return true;
    case PyJsonOutcome::Failed:
      return false;
    case PyJsonOutcome::Unconvertible:
      break;
  }
  PyRef json(PyImport_ImportModule("json"));
  if (!json) return false;
  PyRef dumps(PyObject_GetAttrString(json.get(), "dumps"));
  if (!dumps) return false;
  PyRef text(PyObject_CallOneArg(dumps.get(), obj));
  if (!text) return false;
  if (!PyUnicode_Check(text.get())) {
    raise_not_instance(text.get(), "str");
    return false;
  }
  Py_ssize_t size = 0;
  // The bytes belong to `text`, which must stay alive until parse_json has read them.
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (!data) return false;
  auto parsed = parse_json(std::string_view(data, static_cast<size_t>(size)));
  if (!parsed) {
    std::string msg = parsed.error().text();
    PyErr_SetString(PyExc_ValueError, msg.c_str());
    return false;
  }
  // Replaces whatever the first attempt left in `out`.
  out = std::move(*parsed);
  return true;
}

}  // namespace holvek::py
