// config_dependents.h: the stored files whose import resolution reads, or
// may read, a configuration file that changed.
//
// Resolution reads files that are not sources (config_files.h): a
// tsconfig.json or tsconfig.app.json gives the "paths" of the JavaScript,
// TypeScript and component files in its folder and below (the nearest one
// upward governs, so a file below a folder may read the folder's file once
// a nearer one goes), and the pubspec.yaml files of a Dart file's folder
// and its ancestors name the packages its "package:" imports reach. An
// update is handed such a file as a changed path but does not store it;
// these files must be stored again, whether it was added, edited or
// removed. Over-including costs only time, so every such file under the
// configuration file's folder counts.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek::parser {

// True for the names of the configuration files resolution reads.
bool is_resolution_config_name(std::string_view file_name);

// The stored files (their stored paths, sorted, each once) whose
// resolution reads or may read one of `config_paths` (relative to
// `repo_root`, or absolute), and those whose tsconfig alias or Bash
// `source` imports reach one of the other paths that was added or removed
// (probe_dependents.h). Paths compare lexically, a stored relative path
// taken under the root.
Result<std::vector<std::string>> config_dependents(sql::Connection& conn, const std::string& repo_root,
                                                   const std::vector<std::string>& config_paths);

}  // namespace holvek::parser
