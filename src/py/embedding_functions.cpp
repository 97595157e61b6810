// embedding_functions.cpp: embedding similarity search over a store file.
#include "py/module_functions.h"

namespace holvek::py {

namespace {

PyObject* embedding_search(PyObject*, PyObject*, PyObject*) {
  return not_built_yet("embedding_search (embedding search)");
}
PyObject* embedding_search_prewarm(PyObject*, PyObject*, PyObject*) {
  return not_built_yet("embedding_search_prewarm (embedding search)");
}

}  // namespace

PyMethodDef kEmbeddingFunctions[] = {
    {"embedding_search", HV_PY_FUNC(embedding_search), METH_VARARGS | METH_KEYWORDS,
     "embedding_search(db_path, provider, query_vec, limit)\n--\n\n"},
    {"embedding_search_prewarm", HV_PY_FUNC(embedding_search_prewarm),
     METH_VARARGS | METH_KEYWORDS, "embedding_search_prewarm(db_path, provider)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace holvek::py
