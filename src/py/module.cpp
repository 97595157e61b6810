// module.cpp: the module definition of holvek._core and its execution slot,
// which adds GraphStore and the twelve functions, in order, to the module
// and to its __all__.
#include <cstring>

#include "core/sqlite_library.h"
#include "py/docstrings.h"
#include "py/module_functions.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

// Registration order of the module's public names after "GraphStore".
constexpr const char* kFunctionOrder[] = {
    "filter_parseable_files",
    "filter_incremental_candidates",
    "collect_parseable_files",
    "repository_ignore_patterns",
    "parse_rust_owned_files_compact_json",
    "parse_rust_owned_file_compact_json",
    "parse_markdown_compact_json",
    "parse_terraform_compact_json",
    "parse_rust_compact_json",
    "parse_python_compact_json",
    "embedding_search",
    "embedding_search_prewarm",
};

// The function definitions with their descriptions. They are made once per
// process and must outlive every function object made from them.
PyMethodDef* find_function(const char* name) {
  static DocumentedMethods functions =
      document_methods({kDiscoveryFunctions, kParseFunctions, kEmbeddingFunctions});
  for (PyMethodDef& m : functions.defs)
    if (m.ml_name && std::strcmp(m.ml_name, name) == 0) return &m;
  return nullptr;
}

// Appends `name` to __all__ (creating it when missing), then sets the
// attribute. Steals nothing: `value` stays the caller's.
int add_public(PyObject* module, const char* name, PyObject* value) {
  PyRef all;
  if (PyObject_GetOptionalAttrString(module, "__all__", reinterpret_cast<PyObject**>(&all)) < 0) return -1;
  if (!all) {
    all = PyRef(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  }
  PyRef text(PyUnicode_FromString(name));
  if (!text || PyList_Append(all.get(), text.get()) < 0) return -1;
  return PyObject_SetAttrString(module, name, value);
}

int core_module_exec(PyObject* module) {
  return guarded([&]() -> int {
    if (auto problem = sql::sqlite_library_problem()) {
      PyErr_SetString(PyExc_ImportError, problem->c_str());
      return -1;
    }
    PyTypeObject* type = graph_store_type();
    if (!type) return -1;
    if (add_public(module, "GraphStore", reinterpret_cast<PyObject*>(type)) < 0) return -1;
    PyRef module_name(PyUnicode_FromString("holvek._core"));
    if (!module_name) return -1;
    for (const char* name : kFunctionOrder) {
      PyMethodDef* def = find_function(name);
      if (!def) {
        PyErr_Format(PyExc_SystemError, "function %s is not defined", name);
        return -1;
      }
      PyRef fn(PyCFunction_NewEx(def, nullptr, module_name.get()));
      if (!fn || add_public(module, name, fn.get()) < 0) return -1;
    }
    return 0;
  }, -1);
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(core_module_exec)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    // The process-wide caches (patterns, embeddings, segmenter) must not be
    // shared between interpreters.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_core", kModuleDoc, 0, nullptr, kSlots, nullptr, nullptr, nullptr,
};

}  // namespace

PyObject* not_built_yet(const char* what) {
  PyErr_Format(PyExc_NotImplementedError, "%s is not built yet", what);
  return nullptr;
}

}  // namespace holvek::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__core(void) {
  return PyModuleDef_Init(&holvek::py::kModule);
}
