// parse_functions.cpp: the parse functions that return one file's parse
// result as compact JSON: through the dispatcher, or through one language's
// extractor with a parser made for the call.
#include "py/args.h"
#include "py/boundary.h"
#include "py/module_functions.h"
#include "py/parse_settings.h"

#include "parser/dispatch.h"
#include "parser/extractors.h"
#include "parser/file_workers.h"
#include "parser/grammars.h"
#include "parser/parse_limits.h"
#include "parser/pipeline.h"
#include "parser/records.h"

namespace holvek::py {

namespace {

// Reads, hashes and parses the listed files (interpreter lock held).
PyObject* parse_rust_owned_files_compact_json(PyObject*, PyObject* args, PyObject* kwargs) {
  // The unnamed first parameter is null, because core_module_exec makes each function with no
  // self. Nothing here may use it.
  return guarded([&]() -> PyObject* {
    // The names follow the order of the two O units in the format, and the null entry ends the
    // list. The text after the colon is the function name that Python puts in argument errors.
    const char* kwlist[] = {"repo_root", "file_paths", nullptr};
    // The O units hand out borrowed references, so these pointers are not wrapped in PyRef and
    // must not be released.
    PyObject *root_obj = nullptr, *paths_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:parse_rust_owned_files_compact_json",
                                     const_cast<char**>(kwlist), &root_obj, &paths_obj))
      return nullptr;
    // The list is converted before the root, so when both are unusable the error for file_paths is
    // the one raised.
    auto paths = arg_str_list(paths_obj, "file_paths");
    if (!paths) return nullptr;
    auto root = arg_fspath(root_obj, "repo_root");
    if (!root) return nullptr;
    // The worker count depends on how many paths there are, so the settings can be read only after
    // the list is converted. A warning turned into an error ends the call here, before a file is
    // read.
    auto settings = call_parse_settings(paths->size());
    if (!settings) return nullptr;
    std::string text = parser::parse_files_compact_json(*root, *paths, settings->workers, settings->limits);
    // The explicit size keeps any NUL byte in the text. The bytes are decoded as UTF-8, and bytes
    // that are not valid UTF-8 give nullptr with an exception set.
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  }, static_cast<PyObject*>(nullptr));
}

// Reads (file_path: str, source: bytes) for `format`; the path is used as
// given (no fspath).
bool parse_str_path_and_source(PyObject* args, PyObject* kwargs, const char* format, std::string& path,
                               std::string& source) {
  // Both keywords are the same for the five functions that share this helper; only the name inside
  // `format` differs.
  const char* kwlist[] = {"file_path", "source", nullptr};
  PyObject *path_obj = nullptr, *source_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(kwlist), &path_obj, &source_obj))
    return false;
  auto p = arg_str(path_obj, "file_path");
  if (!p) return false;
  auto s = arg_bytes(source_obj, "source");
  if (!s) return false;
  // The outputs are assigned only after both conversions succeed, so a false return leaves the
  // caller's strings as they were.
  path = std::move(*p);
  source = std::move(*s);
  return true;
}

// Returns a new reference, or nullptr with an exception set when the text cannot be decoded.
PyObject* to_py_json(const std::string& json) {
  return PyUnicode_FromStringAndSize(json.data(), static_cast<Py_ssize_t>(json.size()));
}

// parse_rust_owned_file_compact_json(file_path: str, source: bytes): the
// file parsed by the language its path names, as compact JSON.
PyObject* parse_rust_owned_file_compact_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string path, source;
    if (!parse_str_path_and_source(args, kwargs, "OO:parse_rust_owned_file_compact_json", path, source))
      return nullptr;
    auto limits = call_parse_limits();
    if (!limits) return nullptr;
    // The cache is local to the call, so nothing in it carries over to the next one. parse_file
    // gets the limits only through it, so they must be set first.
    parser::ParserCache cache;
    cache.limits = *limits;
    return to_py_json(parser::parse_result_to_compact_json(parser::parse_file(cache, std::nullopt, path, source)));
  }, static_cast<PyObject*>(nullptr));
}

// One language's extractor run within the parse limits of the environment
// (read here, under the interpreter lock), as compact JSON.
PyObject* one_language_json(const std::string& path, const std::string& source, std::string_view language,
                            const std::function<parser::ParseResult()>& extract) {
  // When this fails, `extract` is never run and so no parser is made.
  auto limits = call_parse_limits();
  if (!limits) return nullptr;
  // The language comes from the caller, not from the path: parse_markdown_compact_json given
  // "notes.txt" still runs the Markdown extractor. The extractors capture path and source by
  // reference, so both must outlive this call.
  return to_py_json(parser::parse_result_to_compact_json(
      parser::parse_within_limits(*limits, path, source, source.size(), language, extract, nullptr)));
}

PyObject* parse_markdown_compact_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string path, source;
    if (!parse_str_path_and_source(args, kwargs, "OO:parse_markdown_compact_json", path, source)) return nullptr;
    return one_language_json(path, source, "markdown", [&] {
      // Both branches need this parser, while the Python one is made only for a notebook. The
      // choice rests on the source alone. Both returns must have the same type, since the lambda's
      // return type is deduced.
      parser::ParserPtr markdown = parser::new_markdown_parser();
      if (parser::is_marimo_markdown_notebook(source)) {
        parser::ParserPtr python = parser::new_python_parser();
        return parser::extract_marimo_markdown_notebook(path, source, markdown.get(), python.get(), std::nullopt);
      }
      return parser::extract_markdown(path, source, markdown.get());
    });
  }, static_cast<PyObject*>(nullptr));
}

PyObject* parse_terraform_compact_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string path, source;
    if (!parse_str_path_and_source(args, kwargs, "OO:parse_terraform_compact_json", path, source)) return nullptr;
    return one_language_json(path, source, "terraform", [&] {
      // Made inside the extractor, so it is released when the lambda ends; extract_terraform only
      // borrows it through get().
      parser::ParserPtr terraform = parser::new_terraform_parser();
      return parser::extract_terraform(path, source, terraform.get());
    });
  }, static_cast<PyObject*>(nullptr));
}

PyObject* parse_rust_compact_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string path, source;
    if (!parse_str_path_and_source(args, kwargs, "OO:parse_rust_compact_json", path, source)) return nullptr;
    return one_language_json(path, source, "rust", [&] {
      parser::ParserPtr rust = parser::new_rust_parser();
      return parser::extract_rust(path, source, rust.get());
    });
  }, static_cast<PyObject*>(nullptr));
}

PyObject* parse_python_compact_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string path, source;
    if (!parse_str_path_and_source(args, kwargs, "OO:parse_python_compact_json", path, source)) return nullptr;
    // The source goes to extract_python as it is, with no notebook check like the one in
    // parse_markdown_compact_json.
    return one_language_json(path, source, "python", [&] {
      parser::ParserPtr python = parser::new_python_parser();
      return parser::extract_python(path, source, python.get(), std::nullopt);
    });
  }, static_cast<PyObject*>(nullptr));
}

}  // namespace

// find_function matches these names by exact text against kFunctionOrder in module.cpp. A name
// listed there but absent from the tables fails the import with SystemError, and one present only
// here is never registered. The order of entries does not matter, but the null entry must stay
// last.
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
