// search_methods.cpp: GraphStore methods that search by text and look
// after the full-text index: fts_query, keyword_query, search_nodes,
// fts_index_health, rebuild_fts_index, sync_fts_for_file_paths.
#include "graph/fts.h"
#include "graph/fts_query.h"
#include "graph/metadata.h"
#include "py/args.h"
#include "py/result_builders.h"
#include "py/store_object.h"

namespace holvek::py {

namespace {

// Parses (query, limit=default) for the three search methods.
bool query_and_limit(PyObject* args, PyObject* kwargs, const char* format, std::string& query, int64_t& limit) {
  // The names must follow the order of the format string, with a null entry to end them. The
  // parsed objects are borrowed from args and kwargs, so nothing is released here.
  const char* kwlist[] = {"query", "limit", nullptr};
  PyObject *query_obj = nullptr, *limit_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(kwlist), &query_obj, &limit_obj))
    return false;
  auto q = arg_str(query_obj, "query");
  if (!q) return false;
  query = std::move(*q);
  // limit is both input and output: the caller sets the default first, and it is left alone when
  // the argument is omitted. So search_nodes gets 20 and the other two get 50 from the same code.
  if (limit_obj) {
    auto l = arg_int64(limit_obj, "limit");
    if (!l) return false;
    limit = *l;
  }
  return true;
}

// Shared by fts_query and keyword_query: turns hits into a list of (id, score) tuples and keeps
// their order, which carries the ranking.
PyObject* hit_list(const std::vector<SearchHit>& hits) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(hits.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < hits.size(); ++i) {
    // "L" reads a long long from the variable arguments, where no conversion takes place. int64_t
    // is a plain long on some platforms, hence the cast.
    PyObject* t = Py_BuildValue("(Ld)", static_cast<long long>(hits[i].id), hits[i].score);
    if (!t) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), t);
  }
  return list.release();
}

// Returns the hits together with the mode string reported by the search, wrapped in an
// FtsQueryResult. Finding nothing is not an error: the object then holds an empty list.
PyObject* fts_query_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string query;
    int64_t limit = 50;
    if (!query_and_limit(args, kwargs, "O|O:GraphStore.fts_query", query, limit)) return nullptr;
    auto found = with_connection(self, [&](StoreConnection& c) -> Result<FtsMatchResult> {
      return build_fts_match_query(c.db, query, limit);
    });
    if (!found) return nullptr;
    PyRef hits(hit_list(found->hits));
    if (!hits) return nullptr;
    PyRef fts_result_class = result_class("FtsQueryResult");
    if (!fts_result_class) return nullptr;
    PyRef mode(PyUnicode_FromString(found->mode));
    if (!mode) return nullptr;
    // The arguments are borrowed and the list ends at the null pointer, which is why hits and mode
    // were each tested above.
    return PyObject_CallFunctionObjArgs(fts_result_class.get(), hits.get(), mode.get(), nullptr);
  }, static_cast<PyObject*>(nullptr));
}

// Goes straight to the keyword search and returns the bare list of pairs, without a wrapper class
// or mode.
PyObject* keyword_query_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string query;
    int64_t limit = 50;
    if (!query_and_limit(args, kwargs, "O|O:GraphStore.keyword_query", query, limit)) return nullptr;
    auto hits = with_connection(self, [&](StoreConnection& c) { return keyword_search(c.db, query, limit); });
    if (!hits) return nullptr;
    return hit_list(*hits);
  }, static_cast<PyObject*>(nullptr));
}

// Tries the full-text search first and falls back to the keyword search only when it has no hits.
// The two are not merged: with limit 20 and 3 full-text hits, only those 3 are loaded and no
// keyword hits fill the rest.
PyObject* search_nodes_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    std::string query;
    int64_t limit = 20;
    if (!query_and_limit(args, kwargs, "O|O:GraphStore.search_nodes", query, limit)) return nullptr;
    // Search, fallback and loading share one with_connection call. The return type is spelled out
    // because the branches return different types, a loader's result and a plain vector, which a
    // lambda can't deduce.
    auto rows = with_connection(self, [&](StoreConnection& c) -> Result<std::vector<NodeRow>> {
      HV_ASSIGN(FtsMatchResult fts, build_fts_match_query(c.db, query, limit));
      if (!fts.hits.empty()) return load_search_hit_nodes(c.db, fts.hits);
      HV_ASSIGN(std::vector<SearchHit> hits, keyword_search(c.db, query, limit));
      // Nothing found by either search: an empty vector is returned without a load, and Python
      // gets an empty list.
      if (hits.empty()) return std::vector<NodeRow>{};
      return load_search_hit_nodes(c.db, hits);
    });
    if (!rows) return nullptr;
    return graph_node_list(std::move(*rows));
  }, static_cast<PyObject*>(nullptr));
}

PyObject* fts_index_health_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto health = with_connection(self, [&](StoreConnection& c) { return fts_index_health(c.db); });
    if (!health) return nullptr;
    // Both branches yield a new reference, so the PyRef can release either one. None stands for a
    // store without a watermark, which keeps it distinct from a count of 0.
    PyRef watermark(health->watermark_count ? PyLong_FromLongLong(*health->watermark_count) : Py_NewRef(Py_None));
    if (!watermark) return nullptr;
    // "O" adds a reference of its own, so watermark still releases its one on return. The status
    // word is taken from the synced flag, not worked out from the counts shown beside it.
    return Py_BuildValue("{s:s,s:L,s:L,s:O}", "status", health->synced ? "synced" : "stale", "nodes_count",
                         static_cast<long long>(health->nodes_count), "fts_count",
                         static_cast<long long>(health->fts_count), "watermark_count", watermark.get());
  }, static_cast<PyObject*>(nullptr));
}

PyObject* rebuild_fts_index_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const uint64_t read_bytes = source_read_bytes();
    auto count = with_connection(self, [&](StoreConnection& c) -> Result<int64_t> {
      // The root is read on the same connection just before the rebuild. It is optional, and a
      // missing value is passed on as it is instead of being treated as an error here.
      HV_ASSIGN(std::optional<std::string> root, get_metadata(c.db, "repo_root"));
      return rebuild_fts_documents(c.db, root, read_bytes);
    });
    if (!count) return nullptr;
    return PyLong_FromLongLong(*count);
  }, static_cast<PyObject*>(nullptr));
}

// Limits the refresh to the listed files, where rebuild_fts_index writes every document. Both
// return the number of documents written, and both fetch the source_read_bytes value before
// entering with_connection.
PyObject* sync_fts_for_file_paths_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const char* kwlist[] = {"file_paths", nullptr};
    PyObject* paths_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:GraphStore.sync_fts_for_file_paths",
                                     const_cast<char**>(kwlist), &paths_obj))
      return nullptr;
    auto paths = arg_str_list(paths_obj, "file_paths");
    if (!paths) return nullptr;
    const uint64_t read_bytes = source_read_bytes();
    auto count =
        with_connection(self, [&](StoreConnection& c) { return sync_fts_for_file_paths(c.db, *paths, read_bytes); });
    if (!count) return nullptr;
    return PyLong_FromLongLong(*count);
  }, static_cast<PyObject*>(nullptr));
}

}  // namespace

// CPython splits each text at the "--" line: the part before it becomes the signature, the part
// after it the docstring, so the marker and blank line must keep their exact form. The limits of
// 50, 50 and 20 repeat the initial values in the three search methods. The null entry ends the
// table.
PyMethodDef kSearchMethods[] = {
    {"fts_query", HV_PY_FUNC(fts_query_method), METH_VARARGS | METH_KEYWORDS,
     "fts_query($self, query, limit=50)\n--\n\nRanked full-text hits as an FtsQueryResult of (node id, bm25 score) "
     "pairs and the query mode that found them."},
    {"keyword_query", HV_PY_FUNC(keyword_query_method), METH_VARARGS | METH_KEYWORDS,
     "keyword_query($self, query, limit=50)\n--\n\nNodes whose name holds every query word, as (node id, score) "
     "pairs, best first."},
    {"search_nodes", HV_PY_FUNC(search_nodes_method), METH_VARARGS | METH_KEYWORDS,
     "search_nodes($self, query, limit=20)\n--\n\nGraphNode objects of the full-text hits, or of the keyword hits "
     "when the full-text search finds nothing."},
    {"fts_index_health", fts_index_health_method, METH_NOARGS,
     "fts_index_health($self)\n--\n\nWhether nodes_fts is in step with nodes: status, nodes_count, fts_count, "
     "watermark_count."},
    {"rebuild_fts_index", rebuild_fts_index_method, METH_NOARGS,
     "rebuild_fts_index($self)\n--\n\nRebuild every full-text document; returns the number written."},
    {"sync_fts_for_file_paths", HV_PY_FUNC(sync_fts_for_file_paths_method), METH_VARARGS | METH_KEYWORDS,
     "sync_fts_for_file_paths($self, file_paths)\n--\n\nRefresh the full-text documents of the given files; "
     "returns the number written."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
