// discovery_functions.cpp: repository discovery functions.
#include "py/module_functions.h"

namespace holvek::py {

namespace {

PyObject* filter_parseable_files(PyObject*, PyObject*, PyObject*) {
  return not_built_yet("filter_parseable_files (repository discovery)");
}
PyObject* filter_incremental_candidates(PyObject*, PyObject*, PyObject*) {
  return not_built_yet("filter_incremental_candidates (repository discovery)");
}
PyObject* collect_parseable_files(PyObject*, PyObject*, PyObject*) {
  return not_built_yet("collect_parseable_files (repository discovery)");
}

}  // namespace

PyMethodDef kDiscoveryFunctions[] = {
    {"filter_parseable_files", HV_PY_FUNC(filter_parseable_files), METH_VARARGS | METH_KEYWORDS,
     "filter_parseable_files(repo_root, candidates, ignore_patterns)\n--\n\n"},
    {"filter_incremental_candidates", HV_PY_FUNC(filter_incremental_candidates),
     METH_VARARGS | METH_KEYWORDS, "filter_incremental_candidates(repo_root, candidates, ignore_patterns)\n--\n\n"},
    {"collect_parseable_files", HV_PY_FUNC(collect_parseable_files), METH_VARARGS | METH_KEYWORDS,
     "collect_parseable_files(repo_root, recurse_submodules=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
