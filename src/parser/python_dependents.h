// python_dependents.h: the stored Python files whose imports and calls
// resolve differently once a Python file is added or removed, though their
// imports name some other file.
//
// A Python file's parse looks for modules on disk (python_module_path):
// absolute imports in each folder above the file that is no package, at
// the top and under src/; relative ones from the file's package. So a file
// added or removed changes the parse of files whose imports never name it:
//   - a folder's __init__.py makes the folder a package, which the
//     absolute imports of every file below it then pass over (and one gone
//     lets them see the folder's modules again);
//   - a module n of folder D is what `from D import n`, `from . import n`
//     and `import D` then `D.n.f()` reach: their import edge names D's
//     package (D/__init__.py) or, without one, holds D as written;
//   - an added module or package may come before the one an import found
//     so far, in either file kind: in any folder the import looks in (the
//     importer's own, those above it, the top level before src/), below
//     which the import's dotted name names it (`import lib.n` in tools/x.py
//     finds tools/lib/n/__init__.py before lib/n.py), also as a module of
//     an imported package's folder (`import lib` then `lib.n.run()`).
// The update compares an import's text with an added file's names and
// follows the edges into a removed file; these files escape both and are
// named here. Over-including costs only time: each rule counts every file
// that may be affected.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "parser/probe_dependents.h"

namespace holvek::parser {

// The stored files (stored paths, sorted, each once, the removed ones left
// out) of the rules above,
// for the Python files that `came` (probe_dependents.h) says were added or
// removed; `stored_languages` maps every stored file's path to its
// language. Reads the stored import edges once.
Result<std::vector<std::string>> python_dependents(
    sql::Connection& conn, const std::string& repo_root, const ComingAndGoing& came,
    const std::unordered_map<std::string, std::string>& stored_languages);

}  // namespace holvek::parser
