// probe_dependents.h: the stored files whose imports found, or would now
// find, a file added or removed by their own probes of the file system,
// under a name the file's own path does not show.
//
// An update stores again the files whose unresolved imports may name an
// added file by comparing the import's text with the added file's names,
// and the files importing a removed file by the targets they hold. Two
// kinds of import escape both:
//   - a JavaScript or TypeScript import through a tsconfig "paths" alias
//     ("@lib" for src/index.ts): its text shares no name with the file it
//     maps to once that file exists;
//   - a Bash `source` of a file that is no source itself (env.conf): the
//     file is never stored, so no comparison of stored files sees it come
//     or go, and its unresolved spelling (./env.conf) is relative to the
//     sourcing script.
// These files resolve their imports again now, against the files on disk;
// those whose answer is one of the added or removed paths are named.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek::parser {

// The stored files (stored paths, sorted, each once) whose tsconfig alias
// or Bash `source` imports name one of `paths` (relative to `repo_root`, or
// absolute) that was added or removed: not stored as a file, or no longer
// on disk. `stored_languages` maps every stored file's path to its
// language.
Result<std::vector<std::string>> probe_dependents(
    sql::Connection& conn, const std::string& repo_root, const std::vector<std::string>& paths,
    const std::unordered_map<std::string, std::string>& stored_languages);

}  // namespace holvek::parser
