// probe_memo.h: answers to the file-system probes that import and include
// resolution repeats, remembered for the rest of one parse call.
//
// Resolving an import looks for the same candidate files again and again:
// every file of a package that imports `os` asks for pkg/os.py,
// pkg/os/__init__.py and so on up the tree, and nearly all of those files
// do not exist. A ProbeMemo lives in the call's ParserCache (one per worker
// thread, never shared), so each distinct probe reaches the file system
// once per worker and call; a new call starts empty, so a file created or
// removed between calls is seen by the next one. Within one call a file
// that appears or vanishes after its first probe keeps its first answer.
//
// Every probe function takes the memo as a pointer; null probes the file
// system each time, for callers that have no parse call around them. The
// memo also carries what the call's resolution read from configuration
// files (config_files.h), since every resolver already holds it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "parser/config_files.h"
#include "parser/real_locations.h"
#include "parser/text.h"

namespace holvek::parser {

struct ProbeMemo {
  // One kind byte, then the probe's exact arguments -> its answer.
  StringMap<bool> answers;
  // The real locations of the folders of the paths probed inside a root,
  // each resolved once, not once per path below it.
  RealLocations real_folders;
  // What a Python absolute import's search found (python_imports.cpp):
  // the folder a search from a folder looks in first, and the answer of a
  // search from a folder it looks in, per module.
  StringMap<std::optional<std::string>> python_search_folders;
  StringMap<std::optional<std::string>> python_modules;
  // How many probes went to the file system (the memo's misses).
  size_t file_system_probes = 0;
  // Configuration files read, and those found over their bound.
  ConfigReads configs;
};

// True when `full_path` names a regular file, symbolic links followed;
// errors count as false. The path is probed exactly as given.
bool probe_regular_file(ProbeMemo* memo, const std::string& full_path);

// True when `path`, relative to `repo_root`, names a regular file whose
// real location (symbolic links followed) lies under the root's real
// location; errors count as false.
bool probe_regular_file_inside_root(ProbeMemo* memo, std::string_view repo_root, std::string_view path);

// True when `full_path` names a directory, symbolic links followed; errors
// count as false.
bool probe_directory(ProbeMemo* memo, const std::string& full_path);

}  // namespace holvek::parser
