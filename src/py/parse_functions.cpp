// parse_functions.cpp: the parse functions that return compact JSON. A
// language whose extractor is not built yet yields the empty result.
#include "py/args.h"
#include "py/boundary.h"
#include "py/module_functions.h"

namespace holvek::py {

namespace {

constexpr const char* kEmptyResult = "[[],[]]";

// Parses (file_path, source) for `fname`; file_path goes through fspath.
bool parse_path_and_source(PyObject* args, PyObject* kwargs, const char* format, std::string& path,
                           std::string& source) {
  const char* kwlist[] = {"file_path", "source", nullptr};
  PyObject *path_obj = nullptr, *source_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(kwlist), &path_obj, &source_obj))
    return false;
  auto p = arg_fspath(path_obj);
  if (!p) return false;
  auto s = arg_bytes(source_obj, "source");
  if (!s) return false;
  path = std::move(*p);
  source = std::move(*s);
  return true;
}

PyObject* empty_parse(PyObject* args, PyObject* kwargs, const char* format) {
  return guarded([&]() -> PyObject* {
    std::string path, source;
    if (!parse_path_and_source(args, kwargs, format, path, source)) return nullptr;
    return PyUnicode_FromString(kEmptyResult);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* parse_rust_owned_files_compact_json(PyObject*, PyObject*, PyObject*) {
  return not_built_yet("parse_rust_owned_files_compact_json (natively parsed file pipeline)");
}
PyObject* parse_rust_owned_file_compact_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return empty_parse(args, kwargs, "OO:parse_rust_owned_file_compact_json");
}
PyObject* parse_markdown_compact_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return empty_parse(args, kwargs, "OO:parse_markdown_compact_json");
}
PyObject* parse_terraform_compact_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return empty_parse(args, kwargs, "OO:parse_terraform_compact_json");
}
PyObject* parse_rust_compact_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return empty_parse(args, kwargs, "OO:parse_rust_compact_json");
}
PyObject* parse_python_compact_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return empty_parse(args, kwargs, "OO:parse_python_compact_json");
}

}  // namespace

PyMethodDef kParseFunctions[] = {
    {"parse_rust_owned_files_compact_json", HV_PY_FUNC(parse_rust_owned_files_compact_json),
     METH_VARARGS | METH_KEYWORDS, "parse_rust_owned_files_compact_json(repo_root, file_paths)\n--\n\n"},
    {"parse_rust_owned_file_compact_json", HV_PY_FUNC(parse_rust_owned_file_compact_json),
     METH_VARARGS | METH_KEYWORDS, "parse_rust_owned_file_compact_json(file_path, source)\n--\n\n"},
    {"parse_markdown_compact_json", HV_PY_FUNC(parse_markdown_compact_json),
     METH_VARARGS | METH_KEYWORDS, "parse_markdown_compact_json(file_path, source)\n--\n\n"},
    {"parse_terraform_compact_json", HV_PY_FUNC(parse_terraform_compact_json),
     METH_VARARGS | METH_KEYWORDS, "parse_terraform_compact_json(file_path, source)\n--\n\n"},
    {"parse_rust_compact_json", HV_PY_FUNC(parse_rust_compact_json), METH_VARARGS | METH_KEYWORDS,
     "parse_rust_compact_json(file_path, source)\n--\n\n"},
    {"parse_python_compact_json", HV_PY_FUNC(parse_python_compact_json),
     METH_VARARGS | METH_KEYWORDS, "parse_python_compact_json(file_path, source)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
