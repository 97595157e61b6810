// metadata_methods.cpp: GraphStore methods over the metadata table and the
// path-key rules: get_metadata, set_metadata, get_repo_root,
// resolve_file_path, _normalize_file_path_key, _normalize_qualified_key,
// and the record of files due for post-processing: get_post_processing_due,
// record_files_due, record_files_handed.
#include "graph/extraction.h"
#include "graph/metadata.h"
#include "graph/post_processing_due.h"
#include "parser/repo_paths.h"
#include "py/args.h"
#include "py/sequence_args.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

// Parses the single str argument `name` of method `fname`.
std::optional<std::string> one_str_arg(PyObject* args, PyObject* kwargs, const char* format, const char* name) {
  const char* kwlist[] = {name, nullptr};
  PyObject* obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(kwlist), &obj)) return std::nullopt;
  return arg_str(obj, name);
}

PyObject* get_metadata_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto key = one_str_arg(args, kwargs, "O:GraphStore.get_metadata", "key");
    if (!key) return nullptr;
    auto value = with_connection(self, [&](StoreConnection& c) { return get_metadata(c.db, *key); });
    if (!value) return nullptr;
    return to_py_opt_str(*value);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* set_metadata_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"key", "value", nullptr};
    PyObject *key_obj = nullptr, *value_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:GraphStore.set_metadata", const_cast<char**>(kwlist),
                                     &key_obj, &value_obj))
      return nullptr;
    auto key = arg_str(key_obj, "key");
    if (!key) return nullptr;
    auto value = arg_str(value_obj, "value");
    if (!value) return nullptr;
    auto done = with_connection(self, [&](StoreConnection& c) { return set_metadata(c.db, *key, *value); });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, static_cast<PyObject*>(nullptr));
}

PyObject* get_repo_root_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto root = with_connection(self, [&](StoreConnection& c) { return get_metadata(c.db, "repo_root"); });
    if (!root) return nullptr;
    if (!*root) Py_RETURN_NONE;
    return to_py_path(**root);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* resolve_file_path_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto path = one_str_arg(args, kwargs, "O:GraphStore.resolve_file_path", "file_path");
    if (!path) return nullptr;
    auto resolved = with_connection(self, [&](StoreConnection& c) { return resolve_file_path(c.db, *path); });
    if (!resolved) return nullptr;
    return to_py_path(*resolved);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* normalize_file_path_key_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto path = one_str_arg(args, kwargs, "O:GraphStore._normalize_file_path_key", "file_path");
    if (!path) return nullptr;
    auto key = with_connection(self, [&](StoreConnection& c) { return normalize_file_path_key(c.db, *path); });
    if (!key) return nullptr;
    return to_py_str(*key);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* normalize_qualified_key_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto name = one_str_arg(args, kwargs, "O:GraphStore._normalize_qualified_key", "qualified_name");
    if (!name) return nullptr;
    auto key = with_connection(self, [&](StoreConnection& c) { return normalize_qualified_key(c.db, *name); });
    if (!key) return nullptr;
    return to_py_str(*key);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* get_post_processing_due_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto paths = with_connection(self, [&](StoreConnection& c) { return post_processing_due(c.db); });
    if (!paths) return nullptr;
    return to_py_str_list(*paths);
  }, static_cast<PyObject*>(nullptr));
}

// Which paths a recording call takes.
enum class Recorded {
  // Paths an update is handed: each in its listing form, relative to the
  // root.
  Handed,
  // Paths an update will write: also an absolute one (the store calls read
  // it as given), and one without a listing form that the record holds
  // already (an older version, or a removal of that very spelling, left it
  // there): the update removes what is stored under it, and it stays on the
  // record as it is.
  Due,
};

// Runs `record` on the store with the one argument `file_paths`, a
// sequence of str, of the method `format` names. A path the call does not
// take raises ValueError naming it, and nothing is recorded.
template <typename Record>
PyObject* record_files(PyObject* self, PyObject* args, PyObject* kwargs, const char* format, Recorded which,
                       Record record) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"file_paths", nullptr};
    PyObject* obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(kwlist), &obj)) return nullptr;
    auto paths = arg_sequence_of_str(obj, "file_paths");
    if (!paths) return nullptr;
    const bool handed = which == Recorded::Handed;
    if (!to_listing_form(*paths, "file_paths", handed ? ParentComponents::Refused : ParentComponents::LeftToTheCall))
      return nullptr;
    if (handed) {
      for (const std::string& path : *paths)
        if (parser::is_absolute_path(path)) {
          raise_unlisted_path("file_paths", path);
          return nullptr;
        }
    }
    auto refused = with_connection(self, [&](StoreConnection& c) -> Result<std::optional<std::string>> {
      std::vector<std::string> taken;
      taken.reserve(paths->size());
      for (std::string& path : *paths) {
        if (!parser::has_listing_form(path)) {
          HV_ASSIGN(bool recorded, is_on_record(c.db, path));
          if (!recorded) return std::optional<std::string>(std::move(path));
          continue;
        }
        taken.push_back(std::move(path));
      }
      HV_TRY(record(c.db, taken));
      return std::optional<std::string>();
    });
    if (!refused) return nullptr;
    if (*refused) {
      raise_unlisted_path("file_paths", **refused);
      return nullptr;
    }
    Py_RETURN_NONE;
  }, static_cast<PyObject*>(nullptr));
}

// Records the paths as waiting for their rows before an update writes any
// of them, so that whatever stops the update the next one finds them all.
PyObject* record_files_due_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return record_files(self, args, kwargs, "O:GraphStore.record_files_due", Recorded::Due,
                      [](sql::Connection& conn, const std::vector<std::string>& paths) {
                        return record_files_before_writing(conn, paths);
                      });
}

// Records the paths an update is handed before it looks at them, so that
// whatever stops the update the next one compares them again.
PyObject* record_files_handed_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return record_files(self, args, kwargs, "O:GraphStore.record_files_handed", Recorded::Handed,
                      [](sql::Connection& conn, const std::vector<std::string>& paths) -> Status {
                        // The update's first call: files another extraction
                        // wrote join the record, to be parsed again.
                        HV_TRY(redo_files_of_other_extraction(conn));
                        return record_files_handed(conn, paths);
                      });
}

}  // namespace

PyMethodDef kMetadataMethods[] = {
    {"get_metadata", HV_PY_FUNC(get_metadata_method), METH_VARARGS | METH_KEYWORDS,
     "get_metadata($self, key)\n--\n\n"},
    {"set_metadata", HV_PY_FUNC(set_metadata_method), METH_VARARGS | METH_KEYWORDS,
     "set_metadata($self, key, value)\n--\n\n"},
    {"get_repo_root", get_repo_root_method, METH_NOARGS,
     "get_repo_root($self)\n--\n\n"},
    {"resolve_file_path", HV_PY_FUNC(resolve_file_path_method), METH_VARARGS | METH_KEYWORDS,
     "resolve_file_path($self, file_path)\n--\n\n"},
    {"_normalize_file_path_key", HV_PY_FUNC(normalize_file_path_key_method),
     METH_VARARGS | METH_KEYWORDS,
     "_normalize_file_path_key($self, file_path)\n--\n\n"},
    {"_normalize_qualified_key", HV_PY_FUNC(normalize_qualified_key_method),
     METH_VARARGS | METH_KEYWORDS,
     "_normalize_qualified_key($self, qualified_name)\n--\n\n"},
    {"get_post_processing_due", get_post_processing_due_method, METH_NOARGS,
     "get_post_processing_due($self)\n--\n\n"},
    {"record_files_due", HV_PY_FUNC(record_files_due_method), METH_VARARGS | METH_KEYWORDS,
     "record_files_due($self, file_paths)\n--\n\n"},
    {"record_files_handed", HV_PY_FUNC(record_files_handed_method), METH_VARARGS | METH_KEYWORDS,
     "record_files_handed($self, file_paths)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
