// export_dependents.h: the files whose stored calls were resolved through
// a JavaScript or TypeScript module whose exports are about to change.
//
// An importer's calls are resolved when the importer is parsed, through
// the imported module's definitions and its `export ... from` and
// `export *` statements (js_modules.cpp). When a module's exports change,
// the files that import it, directly or through modules that re-export
// it, keep their old targets until they are parsed again. These functions
// name those files for an update, before the changed modules are stored.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "parser/parse_limits.h"

namespace holvek::parser {

// What a module offers its importers, as far as the store shows it: its
// definitions (class members and nested functions too), each with its
// parent and stated return type, and the targets of its imports and
// re-exports; each list sorted, each entry once.
struct ExportSurface {
  std::vector<std::string> names;
  std::vector<std::string> imports;
  bool operator==(const ExportSurface&) const = default;
};

// The stored surfaces of the given paths that are JavaScript or TypeScript
// modules with a stored File node, keyed by the path as given.
Result<std::unordered_map<std::string, ExportSurface>> stored_export_surfaces(sql::Connection& conn,
                                                                             const std::vector<std::string>& paths);

// The modules of `stored` whose exports may differ on disk: their parse
// gives another surface, or their text may re-export (a renaming export
// clause leaves no trace in the store, so such a module always counts),
// or it cannot be read inside the root (gone, its exports with it); sorted.
// Touches only the file system.
std::vector<std::string> modules_with_changed_exports(const std::string& repo_root,
                                                      const std::unordered_map<std::string, ExportSurface>& stored,
                                                      const ParseLimits& limits);

// The files that import one of `modules`, directly or through a chain of
// modules whose text on disk may re-export; sorted, `modules` left out.
Result<std::vector<std::string>> export_dependents(sql::Connection& conn, const std::string& repo_root,
                                                   const std::vector<std::string>& modules,
                                                   const ParseLimits& limits);

}  // namespace holvek::parser
