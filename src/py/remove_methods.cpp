// remove_methods.cpp: GraphStore methods that remove the stored rows of
// files: remove_file_data, remove_files_data, remove_node_keyed_rows_for_files.
#include "graph/remove.h"
#include "py/args.h"
#include "py/sequence_args.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

PyObject* remove_file_data_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"file_path", nullptr};
    PyObject* obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:GraphStore.remove_file_data", const_cast<char**>(kwlist),
                                     &obj))
      return nullptr;
    auto path = arg_str(obj, "file_path");
    if (!path) return nullptr;
    std::vector<std::string> one{std::move(*path)};
    if (!to_listing_form(one, "file_path", ParentComponents::LeftToTheCall)) return nullptr;
    auto done = with_connection(self, [&](StoreConnection& c) { return remove_file_data(c.db, one.front()); });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, static_cast<PyObject*>(nullptr));
}

// The two list methods differ only in their argument name and operation,
// and in whether the list holds repository paths (brought to their listing
// form; one with a ".." component names only rows stored under that very
// spelling, which an older store may hold) or stored keys (taken as given).
template <Status (*Op)(sql::Connection&, const std::vector<std::string>&)>
PyObject* list_method(PyObject* self, PyObject* args, PyObject* kwargs, const char* format, const char* name,
                      bool repository_paths) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {name, nullptr};
    PyObject* obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(kwlist), &obj)) return nullptr;
    auto paths = arg_sequence_of_str(obj, name);
    if (!paths) return nullptr;
    if (repository_paths && !to_listing_form(*paths, name, ParentComponents::LeftToTheCall)) return nullptr;
    auto done = with_connection(self, [&](StoreConnection& c) { return Op(c.db, *paths); });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, static_cast<PyObject*>(nullptr));
}

PyObject* remove_files_data_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return list_method<remove_files_data>(self, args, kwargs, "O:GraphStore.remove_files_data", "file_paths",
                                        true);
}

PyObject* remove_node_keyed_rows_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return list_method<remove_node_keyed_rows_for_files>(
      self, args, kwargs, "O:GraphStore.remove_node_keyed_rows_for_files", "file_keys", false);
}

}  // namespace

PyMethodDef kRemoveMethods[] = {
    {"remove_file_data", HV_PY_FUNC(remove_file_data_method), METH_VARARGS | METH_KEYWORDS,
     "remove_file_data($self, file_path)\n--\n\n"},
    {"remove_files_data", HV_PY_FUNC(remove_files_data_method), METH_VARARGS | METH_KEYWORDS,
     "remove_files_data($self, file_paths)\n--\n\n"},
    {"remove_node_keyed_rows_for_files", HV_PY_FUNC(remove_node_keyed_rows_method), METH_VARARGS | METH_KEYWORDS,
     "remove_node_keyed_rows_for_files($self, file_keys)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
