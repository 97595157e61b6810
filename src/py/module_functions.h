// module_functions.h: the module-level function tables, one per family.
// The module registers the functions in a fixed order by name.
#pragma once

#include "py/py_ref.h"

namespace holvek::py {

extern PyMethodDef kDiscoveryFunctions[];  // filter_parseable_files, ...
extern PyMethodDef kParseFunctions[];      // parse_*_compact_json
extern PyMethodDef kEmbeddingFunctions[];  // embedding_search, embedding_search_prewarm

// Sets NotImplementedError naming the missing part; returns nullptr.
PyObject* not_built_yet(const char* what);

}  // namespace holvek::py
