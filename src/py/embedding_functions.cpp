// embedding_functions.cpp: the module functions embedding_search and
// embedding_search_prewarm. Arguments are converted with the interpreter
// lock held; the search itself (database reads, cache loading, scoring)
// runs with it released.
#include <exception>

#include "graph/embeddings.h"
#include "py/args.h"
#include "py/boundary.h"
#include "py/module_functions.h"

namespace holvek::py {

namespace {

// Lets Python search embeddings by database path, without a store object. Both functions first
// turn their Python arguments into C++ values, then run the holvek function of the same name
// through without_interpreter_lock, and build Python objects only once the lock is held again. A
// failed conversion returns at once with its exception set, while a failed search returns an error
// that raise_graph_error turns into an exception.
constexpr PyObject* kNoResult = nullptr;

// True for objects the interpreter treats as sequences, or instances of
// collections.abc.Sequence; -1 with an exception set on failure.
int is_sequence(PyObject* obj) {
  // PySequence_Check says no to dict and set but yes to list, tuple and classes with __getitem__,
  // so the common cases return before the import.
  if (PySequence_Check(obj)) return 1;
  PyRef abc(PyImport_ImportModule("collections.abc"));
  if (!abc) return -1;
  PyRef sequence(PyObject_GetAttrString(abc.get(), "Sequence"));
  if (!sequence) return -1;
  return PyObject_IsInstance(obj, sequence.get());
}

// The query as single-precision values.
std::optional<std::vector<float>> arg_query_vector(PyObject* obj) {
  const char* name = "query_vec";
  // A str is itself a sequence, so it is turned away before is_sequence can accept it. -1 means an
  // exception is already set, 0 raises the type message below.
  int seq = PyUnicode_Check(obj) ? 0 : is_sequence(obj);
  if (seq < 0) return std::nullopt;
  if (seq == 0) {
    raise_expected(name, "a list or tuple of float", obj);
    return std::nullopt;
  }
  PyRef items = sequence_snapshot(obj);
  if (!items) {
    name_argument_error(name);
    return std::nullopt;
  }
  Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
  PyObject** raw = PySequence_Fast_ITEMS(items.get());
  std::vector<float> out;
  out.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // An exact float is read directly; ints, float subclasses and objects with __float__ take the
    // checked call, so [1, 0.5] gives 1.0f and 0.5f.
    double v = PyFloat_CheckExact(raw[i]) ? PyFloat_AS_DOUBLE(raw[i]) : PyFloat_AsDouble(raw[i]);
    // -1.0 is both a valid component and the failure value, so only a pending exception tells them
    // apart.
    if (v == -1.0 && PyErr_Occurred()) {
      name_argument_error(name);
      return std::nullopt;
    }
    out.push_back(static_cast<float>(v));
  }
  return out;
}

std::optional<uint64_t> arg_limit(PyObject* obj) {
  // Ints and objects with __index__ pass, floats do not: 10 is accepted, 10.0 raises TypeError.
  PyRef index(PyNumber_Index(obj));
  if (!index) {
    name_argument_error("limit");
    return std::nullopt;
  }
  // Negative values and values from 2^64 up raise OverflowError. The failure value equals 2^64 -
  // 1, which is itself a valid limit, hence the check for a pending exception.
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    name_argument_error("limit");
    return std::nullopt;
  }
  return static_cast<uint64_t>(v);
}

// Runs `work` with the interpreter lock released; a C++ exception thrown
// inside is rethrown once the lock is held again.
template <class F>
auto without_interpreter_lock(F&& work) -> decltype(work()) {
  // Both variables stand outside the macros because Py_BEGIN_ALLOW_THREADS opens a block that
  // Py_END_ALLOW_THREADS closes.
  std::optional<decltype(work())> result;
  std::exception_ptr thrown;
  Py_BEGIN_ALLOW_THREADS
  try {
    result.emplace(work());
  } catch (...) {
    // An exception that left the block would skip Py_END_ALLOW_THREADS, and the thread would run
    // on without the lock.
    thrown = std::current_exception();
  }
  Py_END_ALLOW_THREADS
  if (thrown) std::rethrow_exception(thrown);
  return std::move(*result);
}

PyObject* embedding_search(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"db_path", "provider", "query_vec", "limit", nullptr};
    PyObject *path_obj = nullptr, *provider_obj = nullptr, *query_obj = nullptr, *limit_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO:embedding_search", const_cast<char**>(kw), &path_obj,
                                     &provider_obj, &query_obj, &limit_obj))
      return nullptr;
    // The order of conversion decides which error is reported when several arguments are bad:
    // provider, query_vec, limit, then db_path.
    auto provider = arg_str(provider_obj, "provider");
    if (!provider) return nullptr;
    auto query = arg_query_vector(query_obj);
    if (!query) return nullptr;
    auto limit = arg_limit(limit_obj);
    if (!limit) return nullptr;
    auto path = arg_fspath(path_obj, "db_path");
    if (!path) return nullptr;
    // Without the holvek:: prefix the name would find this wrapper. The lambda uses only converted
    // C++ values, since Python objects must not be touched while the lock is released.
    auto hits = without_interpreter_lock([&] { return holvek::embedding_search(*path, *provider, *query, *limit); });
    if (!hits) {
      raise_graph_error(hits.error());
      return nullptr;
    }
    PyRef list(PyList_New(static_cast<Py_ssize_t>(hits->size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < hits->size(); ++i) {
      const EmbeddingHit& h = (*hits)[i];
      PyRef name(to_py_str(h.qualified_name));
      PyRef score(PyFloat_FromDouble(static_cast<double>(h.score)));
      if (!name || !score) return nullptr;
      // PyTuple_Pack takes its own references to name and score, while PyList_SET_ITEM takes over
      // the one to pair, so pair must not be released here.
      PyObject* pair = PyTuple_Pack(2, name.get(), score.get());
      if (!pair) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return list.release();
  }, kNoResult);
}

PyObject* embedding_search_prewarm(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"db_path", "provider", nullptr};
    PyObject *path_obj = nullptr, *provider_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:embedding_search_prewarm", const_cast<char**>(kw),
                                     &path_obj, &provider_obj))
      return nullptr;
    auto provider = arg_str(provider_obj, "provider");
    if (!provider) return nullptr;
    auto path = arg_fspath(path_obj, "db_path");
    if (!path) return nullptr;
    auto count = without_interpreter_lock([&] { return holvek::embedding_search_prewarm(*path, *provider); });
    if (!count) {
      raise_graph_error(count.error());
      return nullptr;
    }
    return PyLong_FromUnsignedLongLong(*count);
  }, kNoResult);
}

}  // namespace

PyMethodDef kEmbeddingFunctions[] = {
    {"embedding_search", HV_PY_FUNC(embedding_search), METH_VARARGS | METH_KEYWORDS,
     "embedding_search(db_path, provider, query_vec, limit)\n--\n\n"},
    {"embedding_search_prewarm", HV_PY_FUNC(embedding_search_prewarm),
     METH_VARARGS | METH_KEYWORDS, "embedding_search_prewarm(db_path, provider)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
