// pipeline_methods.cpp: the GraphStore methods of the natively parsed file
// pipeline: store_rust_owned_files, classify_changed_rust_owned_files,
// store_changed_rust_owned_files, get_export_dependents and
// get_config_dependents.
//
// Each converts its arguments first. store_rust_owned_files then parses
// and writes in one step without the interpreter lock, under the
// connection lock (with_connection_released). The changed-file methods
// alternate between three phases that never overlap: store work under the
// connection lock (interpreter lock held), the per-file loop of reading,
// hashing and parsing with the interpreter lock released and no store lock
// held, and changed-file cache work under the cache lock alone.
#include <unordered_set>

#include "core/free_memory.h"
#include "graph/batch_stream.h"
#include "graph/batch_writer.h"
#include "graph/extraction.h"
#include "graph/file_meta.h"
#include "graph/post_processing_due.h"
#include "parser/config_dependents.h"
#include "parser/export_dependents.h"
#include "parser/file_workers.h"
#include "parser/pipeline.h"
#include "parser/repo_paths.h"
#include "py/args.h"
#include "py/gil.h"
#include "py/sequence_args.h"
#include "py/parse_settings.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

using parser::FileError;

// (repo_root, file_paths) converted in the order callers rely on: the
// list first (each path in its listing form; one with a ".." component is
// refused path by path by the call), then os.fspath of the root.
bool parse_root_and_paths(PyObject* args, PyObject* kwargs, const char* format, std::string& root,
                          std::vector<std::string>& paths) {
  const char* kwlist[] = {"repo_root", "file_paths", nullptr};
  PyObject *root_obj = nullptr, *paths_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(kwlist), &root_obj, &paths_obj))
    return false;
  auto converted_paths = arg_str_list(paths_obj, "file_paths");
  if (!converted_paths || !to_listing_form(*converted_paths, "file_paths", ParentComponents::LeftToTheCall))
    return false;
  auto converted_root = arg_fspath(root_obj, "repo_root");
  if (!converted_root) return false;
  root = std::move(*converted_root);
  paths = std::move(*converted_paths);
  return true;
}

PyObject* errors_to_py(const std::vector<FileError>& errors) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(errors.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < errors.size(); ++i) {
    PyRef path(to_py_str(errors[i].first));
    if (!path) return nullptr;
    PyRef message(to_py_str(errors[i].second));
    if (!message) return nullptr;
    PyObject* pair = PyTuple_Pack(2, path.get(), message.get());
    if (!pair) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);
  }
  return list.release();
}

// The paths that have a listing form: only those join the record of files
// due (a path with a ".." component is refused path by path and never
// written).
std::vector<std::string> with_listing_form(const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  kept.reserve(paths.size());
  for (const std::string& path : paths)
    if (parser::has_listing_form(path)) kept.push_back(path);
  return kept;
}

// (node count, edge count, error list)
PyObject* store_result(const parser::ParsedBatch& batch) {
  PyRef errors(errors_to_py(batch.errors));
  if (!errors) return nullptr;
  return Py_BuildValue("(LLO)", static_cast<long long>(batch.node_count), static_cast<long long>(batch.edge_count),
                       errors.get());
}

// The stored stamps of `paths`, with the files the store holds as stopped
// by a parse limit marked and those a failed write left waiting for their
// rows left out. With `add_limit_stopped` (a classification), every
// limit-stopped file that `paths` does not list is added to it first, so
// that the caller looks at it again whatever it was given, and the files
// another extraction wrote are first put on the record as waiting for
// their rows (extraction.h).
std::optional<FileMetaMap> stored_file_meta(PyObject* self, std::vector<std::string>& paths,
                                            bool add_limit_stopped) {
  return with_connection(self, [&](StoreConnection& c) -> Result<FileMetaMap> {
    if (add_limit_stopped) HV_TRY(redo_files_of_other_extraction(c.db));
    HV_ASSIGN(std::vector<std::string> stopped, get_limit_stopped_files(c.db));
    if (add_limit_stopped && !stopped.empty()) {
      std::unordered_set<std::string_view> listed(paths.begin(), paths.end());
      std::vector<std::string> extra;
      for (const std::string& path : stopped)
        if (!listed.contains(path)) extra.push_back(path);
      paths.insert(paths.end(), extra.begin(), extra.end());
    }
    HV_ASSIGN(FileMetaMap meta, get_file_meta_for_files(c.db, paths));
    mark_limit_stopped(meta, stopped);
    // A file whose last store or removal failed has rows that do not match
    // what it was given: its stamps are not trusted, so it counts as changed.
    HV_ASSIGN(std::vector<std::string> waiting, files_waiting_for_rows(c.db));
    for (const std::string& path : waiting) meta.erase(path);
    return meta;
  });
}

PyObject* store_rust_owned_files_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string root;
    std::vector<std::string> paths;
    if (!parse_root_and_paths(args, kwargs, "OO:GraphStore.store_rust_owned_files", root, paths)) return nullptr;
    // Files are parsed on worker threads while this thread writes the ones
    // done so far into the open transaction.
    auto settings = call_parse_settings(paths.size());
    if (!settings) return nullptr;
    const size_t workers = settings->workers;
    const parser::ParseLimits& limits = settings->limits;
    const std::vector<std::string> recorded = with_listing_form(paths);
    // A call that parses nothing takes no lock.
    auto stored = with_connection_released(self, [&](LazyConnection& conn) -> Result<parser::ParsedBatch> {
      std::optional<FileBatchStream> stream;
      Status failed;
      parser::ParsedBatch batch = parser::read_and_parse_files(root, paths, workers, limits, [&](FileBatchEntry&& entry) {
        if (!stream) {
          StoreConnection* c = conn.get();
          if (!c) {  // the frame raises the lock's or the closed store's message
            failed = sqlite_fail("no connection");
            return false;
          }
          auto begun = FileBatchStream::begin(*c, recorded, limits.max_file_bytes);
          if (!begun) {
            failed = std::unexpected(std::move(begun.error()));
            return false;
          }
          stream.emplace(std::move(*begun));
        }
        failed = stream->add(std::move(entry));
        return failed.has_value();
      });
      if (!failed) return std::unexpected(std::move(failed.error()));
      release_free_memory();
      // A file whose work failed stays waiting for its rows, recorded even
      // when no file of the call gave rows to write.
      std::vector<std::string> unwritten = with_listing_form(batch.failed);
      if (stream) {
        HV_TRY(stream->commit(unwritten));
      } else if (!unwritten.empty()) {
        StoreConnection* c = conn.get();
        if (!c) return sqlite_fail("no connection");  // the frame raises the lock's or the closed store's message
        HV_TRY(record_files_before_writing(c->db, unwritten));
      }
      return batch;
    });
    if (!stored) return nullptr;
    return store_result(*stored);
  }, static_cast<PyObject*>(nullptr));
}

PyObject* classify_changed_rust_owned_files_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string root;
    std::vector<std::string> paths;
    if (!parse_root_and_paths(args, kwargs, "OO:GraphStore.classify_changed_rust_owned_files", root, paths))
      return nullptr;
    auto stored = stored_file_meta(self, paths, true);
    if (!stored) return nullptr;
    auto settings = call_parse_settings(paths.size());
    if (!settings) return nullptr;
    const size_t workers = settings->workers;
    const parser::ParseLimits& limits = settings->limits;
    parser::Classification found =
        without_gil([&] { return parser::classify_files(root, paths, *stored, workers, limits); });

    std::vector<std::string> changed_paths;
    changed_paths.reserve(found.changed.size());
    if (!found.changed.empty()) {
      Store& store = store_of(self);
      PoisonGuard guard(store.changed_file_cache_lock);
      if (guard.poisoned()) {
        guard.unlock();
        raise_runtime_error(parser::kChangedFileCachePoisonedMessage);
        return nullptr;
      }
      // The cache holds whole entries whatever an exception interrupts, so
      // one (std::bad_alloc) releases the lock unpoisoned.
      guard.run_unpoisoned([&] {
        for (parser::ChangedFile& file : found.changed) {
          changed_paths.push_back(file.path);
          store.changed_file_cache.insert_or_assign(std::move(file.path), std::move(file.entry));
        }
      });
    }
    if (!found.unchanged.empty()) {
      // A handed file that holds what the store holds needs nothing more.
      std::vector<std::string> unchanged_paths;
      unchanged_paths.reserve(found.unchanged.size());
      for (const auto& [path, mtime] : found.unchanged) unchanged_paths.push_back(path);
      auto updated = with_connection(self, [&](StoreConnection& c) -> Status {
        HV_TRY(update_file_mtimes(c.db, found.unchanged));
        return sql::with_transaction(c.db, [&](sql::Connection& conn) {
          return settle_unchanged_handed_files(conn, unchanged_paths);
        });
      });
      if (!updated) return nullptr;
    }
    PyRef changed(to_py_str_list(changed_paths));
    if (!changed) return nullptr;
    PyRef errors(errors_to_py(found.errors));
    if (!errors) return nullptr;
    return PyTuple_Pack(2, changed.get(), errors.get());
  }, static_cast<PyObject*>(nullptr));
}

PyObject* store_changed_rust_owned_files_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string root;
    std::vector<std::string> paths;
    if (!parse_root_and_paths(args, kwargs, "OO:GraphStore.store_changed_rust_owned_files", root, paths))
      return nullptr;
    auto stored = stored_file_meta(self, paths, false);
    if (!stored) return nullptr;

    std::unordered_map<std::string, ChangedFileEntry> cached;
    {
      Store& store = store_of(self);
      PoisonGuard guard(store.changed_file_cache_lock);
      if (guard.poisoned()) {
        guard.unlock();
        raise_runtime_error(parser::kChangedFileCachePoisonedMessage);
        return nullptr;
      }
      // An entry an exception loses is read again from its file.
      guard.run_unpoisoned([&] {
        for (const std::string& path : paths) {
          auto node = store.changed_file_cache.extract(path);
          if (!node.empty()) cached.insert_or_assign(std::move(node.key()), std::move(node.mapped()));
        }
      });
    }
    auto settings = call_parse_settings(paths.size());
    if (!settings) return nullptr;
    const size_t workers = settings->workers;
    const parser::ParseLimits& limits = settings->limits;
    parser::ParsedBatch batch = without_gil(
        [&] { return parser::parse_changed_files(root, paths, *stored, std::move(cached), workers, limits); });

    // A file whose work failed stays waiting for its rows, as in
    // store_rust_owned_files.
    std::vector<std::string> unwritten = with_listing_form(batch.failed);
    if (!batch.unchanged.empty() || !batch.entries.empty() || !unwritten.empty()) {
      auto written = with_connection(self, [&](StoreConnection& c) -> Status {
        HV_TRY(update_file_mtimes(c.db, batch.unchanged));
        if (!batch.entries.empty()) HV_TRY(write_file_batch(c, batch.entries, limits.max_file_bytes));
        return record_files_before_writing(c.db, unwritten);
      });
      if (!written) return nullptr;
    }
    return store_result(batch);
  }, static_cast<PyObject*>(nullptr));
}

// Reads the stored surfaces, parses the files on disk without the
// interpreter lock and with no store lock held, then walks the importers.
PyObject* get_export_dependents_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string root;
    std::vector<std::string> paths;
    if (!parse_root_and_paths(args, kwargs, "OO:GraphStore.get_export_dependents", root, paths)) return nullptr;
    auto stored =
        with_connection(self, [&](StoreConnection& c) { return parser::stored_export_surfaces(c.db, paths); });
    if (!stored) return nullptr;
    auto limits_set = call_parse_limits();
    if (!limits_set) return nullptr;
    const parser::ParseLimits& limits = *limits_set;
    std::vector<parser::ChangedExports> changed =
        without_gil([&] { return parser::modules_with_changed_exports(root, *stored, limits); });
    auto dependents =
        with_connection(self, [&](StoreConnection& c) { return parser::export_dependents(c.db, root, changed, limits); });
    if (!dependents) return nullptr;
    return to_py_str_list(*dependents);
  }, static_cast<PyObject*>(nullptr));
}

// Reads the stored File nodes only; the configuration files themselves
// may be gone.
PyObject* get_config_dependents_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string root;
    std::vector<std::string> paths;
    if (!parse_root_and_paths(args, kwargs, "OO:GraphStore.get_config_dependents", root, paths)) return nullptr;
    auto dependents =
        with_connection(self, [&](StoreConnection& c) { return parser::config_dependents(c.db, root, paths); });
    if (!dependents) return nullptr;
    return to_py_str_list(*dependents);
  }, static_cast<PyObject*>(nullptr));
}

}  // namespace

PyMethodDef kPipelineMethods[] = {
    {"store_rust_owned_files", HV_PY_FUNC(store_rust_owned_files_method), METH_VARARGS | METH_KEYWORDS,
     "store_rust_owned_files($self, repo_root, file_paths)\n--\n\n"},
    {"classify_changed_rust_owned_files", HV_PY_FUNC(classify_changed_rust_owned_files_method),
     METH_VARARGS | METH_KEYWORDS, "classify_changed_rust_owned_files($self, repo_root, file_paths)\n--\n\n"},
    {"store_changed_rust_owned_files", HV_PY_FUNC(store_changed_rust_owned_files_method),
     METH_VARARGS | METH_KEYWORDS, "store_changed_rust_owned_files($self, repo_root, file_paths)\n--\n\n"},
    {"get_export_dependents", HV_PY_FUNC(get_export_dependents_method), METH_VARARGS | METH_KEYWORDS,
     "get_export_dependents($self, repo_root, file_paths)\n--\n\n"},
    {"get_config_dependents", HV_PY_FUNC(get_config_dependents_method), METH_VARARGS | METH_KEYWORDS,
     "get_config_dependents($self, repo_root, file_paths)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
