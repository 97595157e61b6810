// file_meta_methods.cpp: GraphStore methods over the files' change stamps:
// get_file_meta_for_files, get_file_meta_map, get_file_hashes,
// update_file_mtime, update_file_mtimes.
#include "graph/file_meta.h"
#include "py/args.h"
#include "py/sequence_args.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

// {path: (file_hash, mtime_ns)}.
PyObject* meta_dict(const FileMetaMap& map) {
  // PyDict_SetItem takes its own references, so key and value are dropped after each turn. On
  // failure the partly filled dict is freed by its PyRef.
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [path, meta] : map) {
    PyRef key(to_py_str(path));
    if (!key) return nullptr;
    // "N" hands the new string's reference to the tuple, and a null string makes the call fail
    // with the exception already set. "L" reads a long long from the variable arguments, where
    // nothing is converted, hence the cast. A hash "ab12" with stamp 1500 gives ("ab12", 1500).
    PyRef value(Py_BuildValue("(NL)", to_py_str(meta.file_hash), static_cast<long long>(meta.mtime_ns)));
    if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
  }
  return dict.release();
}

// Shared by the two methods that take only file_paths. The caller's format string carries the
// method name after the colon, which CPython uses in its argument errors. An empty optional means
// an exception is set.
std::optional<std::vector<std::string>> paths_arg(PyObject* args, PyObject* kwargs, const char* format) {
  const char* kwlist[] = {"file_paths", nullptr};
  PyObject* obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(kwlist), &obj)) return std::nullopt;
  return arg_sequence_of_str(obj, "file_paths");
}

PyObject* get_file_meta_for_files_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto paths = paths_arg(args, kwargs, "O:GraphStore.get_file_meta_for_files");
    if (!paths) return nullptr;
    // The paths are converted before with_connection is entered, so a bad argument never reaches
    // the database. The _method suffix keeps the wrapper's name apart from the graph function
    // called here.
    auto map = with_connection(self, [&](StoreConnection& c) { return get_file_meta_for_files(c.db, *paths); });
    if (!map) return nullptr;
    return meta_dict(*map);
  }, static_cast<PyObject*>(nullptr));
}

// Registered as METH_NOARGS, so CPython itself refuses arguments and the second parameter carries
// nothing.
PyObject* get_file_meta_map_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto map = with_connection(self, [&](StoreConnection& c) { return get_file_meta_map(c.db); });
    if (!map) return nullptr;
    return meta_dict(*map);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* get_file_hashes_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto paths = paths_arg(args, kwargs, "O:GraphStore.get_file_hashes");
    if (!paths) return nullptr;
    auto map = with_connection(self, [&](StoreConnection& c) { return get_file_hashes(c.db, *paths); });
    if (!map) return nullptr;
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    // Only paths in the returned map become keys; the requested list is not consulted again.
    for (const auto& [path, hash] : *map) {
      PyRef key(to_py_str(path));
      PyRef value(to_py_str(hash));
      if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return dict.release();
  }, static_cast<PyObject*>(nullptr));
}

PyObject* update_file_mtime_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"file_path", "mtime_ns", nullptr};
    PyObject *path_obj = nullptr, *mtime_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:GraphStore.update_file_mtime", const_cast<char**>(kwlist),
                                     &path_obj, &mtime_obj))
      return nullptr;
    auto path = arg_str(path_obj, "file_path");
    if (!path) return nullptr;
    auto mtime = arg_int64(mtime_obj, "mtime_ns");
    if (!mtime) return nullptr;
    // The result serves only as a success flag, and Python gets None.
    auto done = with_connection(self, [&](StoreConnection& c) { return update_file_mtime(c.db, *path, *mtime); });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, static_cast<PyObject*>(nullptr));
}

PyObject* update_file_mtimes_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"updates", nullptr};
    PyObject* obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:GraphStore.update_file_mtimes", const_cast<char**>(kwlist),
                                     &obj))
      return nullptr;
    // The whole argument is converted before the store is used, so a bad entry late in updates
    // raises before anything is written.
    auto updates = arg_mtime_updates(obj, "updates");
    if (!updates) return nullptr;
    auto done = with_connection(self, [&](StoreConnection& c) { return update_file_mtimes(c.db, *updates); });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, static_cast<PyObject*>(nullptr));
}

}  // namespace

// The parameter names in the signature texts repeat the kwlist arrays above, and nothing checks
// that they agree, so rename both together. The null entry marks the end of the table.
PyMethodDef kFileMetaMethods[] = {
    {"get_file_meta_for_files", HV_PY_FUNC(get_file_meta_for_files_method), METH_VARARGS | METH_KEYWORDS,
     "get_file_meta_for_files($self, file_paths)\n--\n\n"},
    {"get_file_meta_map", get_file_meta_map_method, METH_NOARGS, "get_file_meta_map($self)\n--\n\n"},
    {"get_file_hashes", HV_PY_FUNC(get_file_hashes_method), METH_VARARGS | METH_KEYWORDS,
     "get_file_hashes($self, file_paths)\n--\n\n"},
    {"update_file_mtime", HV_PY_FUNC(update_file_mtime_method), METH_VARARGS | METH_KEYWORDS,
     "update_file_mtime($self, file_path, mtime_ns)\n--\n\n"},
    {"update_file_mtimes", HV_PY_FUNC(update_file_mtimes_method), METH_VARARGS | METH_KEYWORDS,
     "update_file_mtimes($self, updates)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
