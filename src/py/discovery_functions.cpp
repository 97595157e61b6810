// discovery_functions.cpp: repository discovery functions.
//
// Arguments are converted in the order the callers rely on (the flag or
// the lists first, then os.fspath of the root); the work itself never
// raises. It runs without the interpreter lock (git may take up to its
// time limit), and the Python result is built once the lock is back.
// collect_parseable_files reports what it left out of the ignore file, or
// a git listing cut short, as RuntimeWarnings; repository_ignore_patterns,
// which reads the ignore file the same way, reports what it could not read
// (its refused lines are the listing's to report), and the two filters the
// caller's patterns that cannot apply (too long to compile, or ending in
// "/"), never the repository's own patterns they are handed.
#include "core/utf8.h"
#include "parser/discovery.h"
#include "py/args.h"
#include "py/sequence_args.h"
#include "py/boundary.h"
#include "py/gil.h"
#include "py/module_functions.h"

namespace holvek::py {

namespace {

// Raises each warning as a RuntimeWarning; false when one became an error.
bool warn_all(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings)
    if (PyErr_WarnEx(PyExc_RuntimeWarning, utf8_lossy(warning).c_str(), 1) != 0) return false;
  return true;
}

// The optional list of the repository's own patterns: none (or None) is
// an empty list.
std::optional<std::vector<std::string>> optional_patterns(PyObject* obj) {
  if (!obj || obj == Py_None) return std::vector<std::string>{};
  return arg_str_list(obj, "repository_patterns");
}

PyObject* filter_parseable_files(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"repo_root", "candidates", "ignore_patterns", "repository_patterns", nullptr};
    PyObject *root_obj, *candidates_obj, *patterns_obj, *repository_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|O:filter_parseable_files", const_cast<char**>(kwlist),
                                     &root_obj, &candidates_obj, &patterns_obj, &repository_obj))
      return nullptr;
    auto candidates = arg_str_list(candidates_obj, "candidates");
    if (!candidates) return nullptr;
    auto patterns = arg_str_list(patterns_obj, "ignore_patterns");
    if (!patterns) return nullptr;
    auto repository = optional_patterns(repository_obj);
    if (!repository) return nullptr;
    auto root = arg_fs_path(root_obj, "repo_root");
    if (!root) return nullptr;
    std::vector<std::string> warnings;
    std::vector<std::string> kept = without_gil([&] {
      return parser::filter_parseable_paths(*root, *candidates, std::move(*patterns), &warnings, std::move(*repository));
    });
    if (!warn_all(warnings)) return nullptr;
    return to_py_str_list(kept);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* filter_incremental_candidates(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"repo_root", "candidates", "ignore_patterns", "repository_patterns", nullptr};
    PyObject *root_obj, *candidates_obj, *patterns_obj, *repository_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|O:filter_incremental_candidates", const_cast<char**>(kwlist),
                                     &root_obj, &candidates_obj, &patterns_obj, &repository_obj))
      return nullptr;
    auto candidates = arg_str_list(candidates_obj, "candidates");
    if (!candidates || !to_listing_form(*candidates, "candidates", ParentComponents::LeftToTheCall)) return nullptr;
    auto patterns = arg_str_list(patterns_obj, "ignore_patterns");
    if (!patterns) return nullptr;
    auto repository = optional_patterns(repository_obj);
    if (!repository) return nullptr;
    auto root = arg_fs_path(root_obj, "repo_root");
    if (!root) return nullptr;
    parser::IncrementalSplit split = without_gil([&] {
      return parser::filter_incremental_candidates(*root, *candidates, std::move(*patterns), std::move(*repository));
    });
    if (!warn_all(split.warnings)) return nullptr;
    PyRef kept(to_py_str_list(split.kept));
    if (!kept) return nullptr;
    PyRef dropped(to_py_str_list(split.dropped));
    if (!dropped) return nullptr;
    return PyTuple_Pack(2, kept.get(), dropped.get());
  }, static_cast<PyObject*>(nullptr));
}

PyObject* collect_parseable_files(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"repo_root", "recurse_submodules", nullptr};
    PyObject *root_obj, *recurse_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:collect_parseable_files", const_cast<char**>(kwlist),
                                     &root_obj, &recurse_obj))
      return nullptr;
    auto recurse = arg_opt_bool(recurse_obj, "recurse_submodules");
    if (!recurse) return nullptr;
    auto root = arg_fs_path(root_obj, "repo_root");
    if (!root) return nullptr;
    bool recurse_submodules = recurse->value_or(false);
    parser::CollectedFiles collected =
        without_gil([&] { return parser::collect_parseable_files(*root, recurse_submodules); });
    if (!warn_all(collected.warnings)) return nullptr;
    return to_py_str_list(collected.paths);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* repository_ignore_patterns(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"repo_root", nullptr};
    PyObject* root_obj;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:repository_ignore_patterns", const_cast<char**>(kwlist),
                                     &root_obj))
      return nullptr;
    auto root = arg_fs_path(root_obj, "repo_root");
    if (!root) return nullptr;
    std::vector<std::string> warnings;
    std::vector<std::string> patterns = without_gil([&] {
      parser::RepoContainment containment(*root);
      return parser::repository_ignore_patterns(*root, containment, warnings);
    });
    for (const std::string& warning : warnings)
      if (PyErr_WarnEx(PyExc_RuntimeWarning, utf8_lossy(warning).c_str(), 1) != 0) return nullptr;
    return to_py_str_list(patterns);
  }, static_cast<PyObject*>(nullptr));
}

}  // namespace

PyMethodDef kDiscoveryFunctions[] = {
    {"filter_parseable_files", HV_PY_FUNC(filter_parseable_files), METH_VARARGS | METH_KEYWORDS,
     "filter_parseable_files(repo_root, candidates, ignore_patterns, repository_patterns=None)\n--\n\n"},
    {"filter_incremental_candidates", HV_PY_FUNC(filter_incremental_candidates),
     METH_VARARGS | METH_KEYWORDS, "filter_incremental_candidates(repo_root, candidates, ignore_patterns, repository_patterns=None)\n--\n\n"},
    {"collect_parseable_files", HV_PY_FUNC(collect_parseable_files), METH_VARARGS | METH_KEYWORDS,
     "collect_parseable_files(repo_root, recurse_submodules=None)\n--\n\n"},
    {"repository_ignore_patterns", HV_PY_FUNC(repository_ignore_patterns), METH_VARARGS | METH_KEYWORDS,
     "repository_ignore_patterns(repo_root)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
