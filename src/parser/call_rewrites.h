// call_rewrites.h: the per-language rewrites of call and import targets
// that run after some walkers: same-file calls (Perl, GDScript, R, Julia),
// Elixir's module-qualified calls, and Dart's package and relative imports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/probe_memo.h"
#include "parser/records.h"

namespace holvek::parser {

// A CALLS target without "::" that names a Function or Test of the file
// becomes that definition's qualified name, its parent included (the first
// definition of a name wins).
void resolve_same_file_calls(const std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges,
                             std::string_view file_path);

// Julia: as resolve_same_file_calls, with Class nodes among the
// definitions and REFERENCES targets rewritten as well.
void resolve_julia_same_file_targets(const std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges,
                                     std::string_view file_path);

// Elixir CALLS targets: Module.fun of the file, else the last dotted part,
// else the calling module's own fun, else the file's first fun of that name.
void resolve_elixir_calls(const std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges,
                          std::string_view file_path);

// The key of a Dart CALLS edge's extra that holds, for a call through an
// import prefix (`import 'util.dart' as u; u.helper()`), that import as
// written. resolve_dart_imports reads it and takes it away.
inline constexpr std::string_view kDartImportKey = "dart_import";

// Dart IMPORTS_FROM targets: package:P/S through the nearest pubspec.yaml
// named P to <dir>/lib/S when that file exists; relative imports to the
// imported file's path; dart: and other schemes unchanged. The file probes
// go through `probes` when given. A call through an import prefix whose
// import resolves to a repository file then names the function of that
// file (path::name, Imported form); through any other it stays bound to
// an outside module.
void resolve_dart_imports(std::vector<ParsedEdge>& edges, std::string_view file_path,
                          const std::optional<std::string>& repo_root, ProbeMemo* probes = nullptr);

}  // namespace holvek::parser
