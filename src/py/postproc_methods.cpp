// postproc_methods.cpp: GraphStore methods of post-processing: the
// resolution passes, the visibility lookups, manifest bridges, hub and
// bridge scores, summaries, pruning and the post-processing driver.
#include <cstdint>

#include "parser/file_workers.h"
#include "postproc/driver.h"
#include "postproc/pruning.h"
#include "postproc/resolution/artifact_refs.h"
#include "postproc/resolution/bare_names.h"
#include "postproc/resolution/manifest_bridges.h"
#include "postproc/resolution/visibility.h"
#include "postproc/scores/centrality.h"
#include "postproc/summaries.h"
#include "py/args.h"
#include "py/parse_settings.h"
#include "py/gil.h"
#include "py/query_args.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

// Exposes the post-processing passes of a graph store to Python through a method table. A wrapper
// runs its body inside guarded, converts its arguments if it has any, calls the native pass
// through with_connection and builds the Python result only after that call has returned. A null
// pointer or empty result at one step ends the wrapper with a null return, which tells the
// interpreter that the call failed. The full run also drops the interpreter lock around its work
// and turns the notices it collected into Python warnings.
constexpr PyObject* kNoResult = nullptr;
// Functions with these flags take a third parameter for the keywords, so their table entries need
// the HV_PY_FUNC cast. METH_NOARGS functions already have the PyCFunction signature.
constexpr int kArgs = METH_VARARGS | METH_KEYWORDS;

// Returns a new tuple with the values in list order, so {3, 1} becomes (3, 1), or null if an
// allocation fails.
PyObject* int_tuple(std::initializer_list<int64_t> values) {
  PyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
  if (!tuple) return nullptr;
  Py_ssize_t i = 0;
  for (int64_t v : values) {
    PyObject* item = PyLong_FromLongLong(v);
    // The partly filled tuple is freed by PyRef here. Its remaining slots are still null, which
    // tuple deallocation accepts.
    if (!item) return nullptr;
    // PyTuple_SET_ITEM steals the reference, so item is not held in a PyRef; releasing it here as
    // well would leave the tuple pointing at a freed object.
    PyTuple_SET_ITEM(tuple.get(), i++, item);
  }
  return tuple.release();
}

// {str: [str, ...]} from a map of sets.
PyObject* str_list_dict(const StringSetMap& map) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, values] : map) {
    PyRef k(to_py_str(key));
    // The set is copied into a vector because to_py_str_list works on one, and the list keeps the
    // set's iteration order.
    PyRef v(to_py_str_list(std::vector<std::string>(values.begin(), values.end())));
    // PyDict_SetItem takes its own references, so k and v still drop theirs at the end of each
    // round.
    if (!k || !v || PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return nullptr;
  }
  return dict.release();
}

// The no-argument passes that return one count.
template <Result<int64_t> (*Op)(sql::Connection&)>
PyObject* count_method(PyObject* self, PyObject*) {
  // Op is a template argument, not a captured value, so each pass gets its own plain function
  // whose address can stand in the method table.
  return guarded([&]() -> PyObject* {
    auto n = with_connection(self, [](StoreConnection& c) { return Op(c.db); });
    if (!n) return nullptr;
    return PyLong_FromLongLong(*n);
  }, kNoResult);
}

PyObject* resolve_markdown_refs(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto n = with_connection(self, [](StoreConnection& c) { return resolve_markdown_artifact_refs(c.db); });
    if (!n) return nullptr;
    // Python sees only positions, not field names, so this order is part of the interface and must
    // not change.
    return int_tuple({n->resolved, n->dropped, n->re_resolved, n->still_unresolved});
  }, kNoResult);
}

PyObject* resolve_terraform_refs(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto n = with_connection(self, [](StoreConnection& c) { return resolve_terraform_artifact_refs(c.db); });
    if (!n) return nullptr;
    // Two counts here against four for markdown, so callers cannot unpack both results the same
    // way.
    return int_tuple({n->resolved, n->still_unresolved});
  }, kNoResult);
}

PyObject* import_targets(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto map = with_connection(self, [](StoreConnection& c) { return import_targets_by_file(c.db); });
    if (!map) return nullptr;
    return str_list_dict(*map);
  }, kNoResult);
}

PyObject* symbol_visibility(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto vis = with_connection(self, [](StoreConnection& c) { return symbol_visibility_by_file(c.db); });
    if (!vis) return nullptr;
    // Each dict is checked before the next is built, so no further Python objects are created
    // while an exception is pending. The PyRefs free the finished dicts on an early return.
    PyRef a(str_list_dict(vis->namespaces_by_file));
    if (!a) return nullptr;
    PyRef b(str_list_dict(vis->imported_namespaces_by_file));
    if (!b) return nullptr;
    PyRef c(str_list_dict(vis->class_files_by_name));
    if (!c) return nullptr;
    // Unlike PyTuple_SET_ITEM, PyTuple_Pack adds its own references, so a, b and c must keep
    // theirs and drop them on return.
    return PyTuple_Pack(3, a.get(), b.get(), c.get());
  }, kNoResult);
}

PyObject* replace_manifest_bridges(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // The names follow the order of the O's in the format string, and the null marks the end.
    static const char* kw[] = {"extractor_id", "nodes_json", "edges_json", nullptr};
    PyObject *a = nullptr, *b = nullptr, *c = nullptr;
    if (!parse_args(args, kwargs, "OOO:replace_manifest_bridges_json", kw, &a, &b, &c)) return nullptr;
    // All three texts are converted before the store is touched, so a bad argument raises without
    // changing any bridge.
    auto extractor = arg_str(a, "extractor_id");
    if (!extractor) return nullptr;
    auto nodes = arg_str(b, "nodes_json");
    if (!nodes) return nullptr;
    auto edges = arg_str(c, "edges_json");
    if (!edges) return nullptr;
    auto n = with_connection(self, [&](StoreConnection& s) {
      return replace_manifest_bridges_json(s.db, *extractor, *nodes, *edges);
    });
    if (!n) return nullptr;
    return PyLong_FromLongLong(*n);
  }, kNoResult);
}

PyObject* persist_centrality(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // The result is doubly optional: an empty outer value means the conversion failed, an empty
    // inner one means None or no argument. Passing *files on keeps None distinct from an empty
    // list.
    auto files = parse_one_arg(args, kwargs, "|O:persist_centrality_scores", "changed_files", arg_opt_str_list);
    if (!files) return nullptr;
    auto workers_set = call_worker_count(SIZE_MAX);
    if (!workers_set) return nullptr;
    const size_t workers = *workers_set;
    auto counts = with_connection(self, [&](StoreConnection& c) { return persist_centrality_scores(c.db, *files, workers); });
    if (!counts) return nullptr;
    return to_py_count_dict(*counts);
  }, kNoResult);
}

PyObject* summaries(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    // The pass has no figure to report, so done only separates success from failure.
    auto done = with_connection(self, [](StoreConnection& c) { return compute_summaries(c.db); });
    if (!done) return nullptr;
    Py_RETURN_NONE;
  }, kNoResult);
}

PyObject* prune_orphans(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto counts = with_connection(self, [](StoreConnection& c) { return prune_orphaned_graph_structures(c.db); });
    if (!counts) return nullptr;
    return to_py_count_dict(*counts);
  }, kNoResult);
}

PyObject* run_post_processing(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"manifest_extractor_id", "manifest_nodes_json", "manifest_edges_json",
                               "min_community_size", "changed_files", nullptr};
    // The pointers start as null because the parser leaves omitted optional arguments untouched; d
    // and e rely on that below.
    PyObject *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr;
    if (!parse_args(args, kwargs, "OOO|OO:run_post_processing_json", kw, &a, &b, &c, &d, &e)) return nullptr;
    PostProcessingArgs run;
    auto extractor = arg_str(a, "manifest_extractor_id");
    if (!extractor) return nullptr;
    auto nodes = arg_str(b, "manifest_nodes_json");
    if (!nodes) return nullptr;
    auto edges = arg_str(c, "manifest_edges_json");
    if (!edges) return nullptr;
    // When omitted, the field keeps the value PostProcessingArgs starts with. An explicit None is
    // not treated as omitted and goes to arg_int64.
    if (d) {
      auto size = arg_int64(d, "min_community_size");
      if (!size) return nullptr;
      run.min_community_size = *size;
    }
    auto files = arg_opt_str_list(e, "changed_files");
    if (!files) return nullptr;
    // The moves wait until every argument has been converted; the optionals are not read again
    // after this.
    run.manifest_extractor_id = std::move(*extractor);
    run.manifest_nodes_json = std::move(*nodes);
    run.manifest_edges_json = std::move(*edges);
    run.changed_files = std::move(*files);
    // The run takes seconds on a large store: the other Python threads go
    // on meanwhile (the connection lock is held, the interpreter lock not).
    auto workers_set = call_worker_count(SIZE_MAX);
    if (!workers_set) return nullptr;
    run.workers = *workers_set;
    run.max_source_bytes = source_read_bytes();
    // Notices are gathered as native strings because the Python warning API may not be called
    // while the interpreter lock is released.
    std::vector<std::string> notices;
    auto json = with_connection(self, [&](StoreConnection& s) -> Result<std::string> {
      // Nothing inside this lambda may touch a Python object, which is why run holds native copies
      // of the arguments.
      return without_gil([&] { return run_post_processing_json(s.db, run, &notices); });
    });
    // A failed run returns here, so its notices are dropped and only the error reaches Python.
    if (!json) return nullptr;
    // PyErr_WarnEx returns nonzero when a warning filter turns the warning into an exception. The
    // call then raises although the run has finished, and the JSON is not returned.
    for (const std::string& notice : notices)
      if (PyErr_WarnEx(PyExc_RuntimeWarning, notice.c_str(), 1) != 0) return nullptr;
    return to_py_str(*json);
  }, kNoResult);
}

}  // namespace

// CPython reads the text before the "--" line as the signature shown by inspect, so it has to
// match the keyword names and defaults used above. The all-null entry ends the table.
PyMethodDef kPostprocMethods[] = {
    {"resolve_bare_call_targets", count_method<resolve_bare_call_targets>, METH_NOARGS,
     "resolve_bare_call_targets($self)\n--\n\n"},
    {"import_targets_by_file", import_targets, METH_NOARGS, "import_targets_by_file($self)\n--\n\n"},
    {"symbol_visibility_by_file", symbol_visibility, METH_NOARGS, "symbol_visibility_by_file($self)\n--\n\n"},
    {"resolve_bare_inheritance_targets", count_method<resolve_bare_inheritance_targets>, METH_NOARGS,
     "resolve_bare_inheritance_targets($self)\n--\n\n"},
    {"demote_unresolved_endpoint_edges", count_method<demote_unresolved_endpoint_edges>, METH_NOARGS,
     "demote_unresolved_endpoint_edges($self)\n--\n\n"},
    {"resolve_markdown_artifact_refs", resolve_markdown_refs, METH_NOARGS,
     "resolve_markdown_artifact_refs($self)\n--\n\n"},
    {"resolve_terraform_artifact_refs", resolve_terraform_refs, METH_NOARGS,
     "resolve_terraform_artifact_refs($self)\n--\n\n"},
    {"replace_manifest_bridges_json", HV_PY_FUNC(replace_manifest_bridges), kArgs,
     "replace_manifest_bridges_json($self, extractor_id, nodes_json, edges_json)\n--\n\n"},
    {"persist_centrality_scores", HV_PY_FUNC(persist_centrality), kArgs,
     "persist_centrality_scores($self, changed_files=None)\n--\n\n"},
    {"compute_summaries", summaries, METH_NOARGS, "compute_summaries($self)\n--\n\n"},
    {"prune_orphaned_graph_structures", prune_orphans, METH_NOARGS,
     "prune_orphaned_graph_structures($self)\n--\n\n"},
    {"run_post_processing_json", HV_PY_FUNC(run_post_processing), kArgs,
     "run_post_processing_json($self, manifest_extractor_id, manifest_nodes_json, manifest_edges_json, "
     "min_community_size=2, changed_files=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
