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

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "parser/parse_limits.h"

namespace holvek::parser {

// What a module offers its importers, as far as the store shows it: the
// definitions an importer's resolution looks up in it or follows into it
// (classes, interfaces and functions, class members and nested functions
// too; not enums or type aliases, which it never looks up), each with its
// parent and stated return type, the targets of its imports and
// re-exports, and what it binds exports to that no definition shows (the
// name it exports by default, its aliases of static members: the File
// node's "exported_bindings"); each list sorted, each entry once.
struct ExportSurface {
  std::vector<std::string> names;
  std::vector<std::string> imports;
  std::vector<std::string> bindings;
  bool operator==(const ExportSurface&) const = default;
};

// A module whose surface on disk differs from the stored one. When the
// module only gained definitions (its imports and bindings the same, none
// gone, none of the new ones its default export), an importer resolves differently
// only where it names one of them (`m.added()`, `import { added }`), so
// `only_naming` holds them; otherwise every importer counts.
struct ChangedExports {
  std::string path;
  std::optional<std::vector<std::string>> only_naming;
  bool operator==(const ChangedExports&) const = default;
};

// The stored surfaces of the given paths that are JavaScript or TypeScript
// modules with a stored File node, keyed by the path as given.
Result<std::unordered_map<std::string, ExportSurface>> stored_export_surfaces(sql::Connection& conn,
                                                                             const std::vector<std::string>& paths);

// The modules of `stored` whose exports may differ on disk: their parse
// gives another surface, or their text may re-export (a renaming export
// clause leaves no trace in the store, so such a module always counts),
// or it cannot be read inside the root (gone, its exports with it); sorted
// by path. Touches only the file system.
std::vector<ChangedExports> modules_with_changed_exports(const std::string& repo_root,
                                                         const std::unordered_map<std::string, ExportSurface>& stored,
                                                         const ParseLimits& limits);

// The files that import one of `modules` (of those that only gained
// definitions, the importers whose text names one, and those that may
// re-export), directly or through a chain of modules whose text on disk
// may re-export; sorted, `modules` left out.
Result<std::vector<std::string>> export_dependents(sql::Connection& conn, const std::string& repo_root,
                                                   const std::vector<ChangedExports>& modules,
                                                   const ParseLimits& limits);

// Whether `text` holds one of `names` as a whole word (not inside a longer
// identifier). Linear in the text and the names.
bool text_names_any(std::string_view text, const std::vector<std::string>& names);

}  // namespace holvek::parser
