// docstrings.h: the one-line descriptions of the module's functions and of
// the GraphStore methods, and the step that puts them after each callable's
// text signature.
//
// A method table entry carries only its text signature ("name(sig)\n--\n\n",
// from which CPython takes __text_signature__); help() shows what follows.
// The descriptions live in one table here so that the method tables of the
// families stay as they are.
#pragma once

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "py/py_ref.h"

namespace holvek::py {

// The module's and the GraphStore class's own documentation.
extern const char kModuleDoc[];
extern const char kGraphStoreDoc[];

// The description of a module function or GraphStore method, or nullptr
// when the table has none.
const char* describe_callable(const char* name);

// A copy of one or more method tables, ending in the null entry, whose
// entries carry their description after the text signature. An entry whose
// documentation already says more than its signature keeps it unchanged.
// The texts live as long as the object.
struct DocumentedMethods {
  std::deque<std::string> docs;
  std::vector<PyMethodDef> defs;
};
DocumentedMethods document_methods(std::initializer_list<PyMethodDef*> tables);

}  // namespace holvek::py
