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

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek::parser {

// `path` (relative to `root`, or absolute) as a normalised path relative
// to the root; none when it lies outside.
std::optional<std::string> below_root(const std::string& root, std::string_view path);

// Whether `path` (relative to `root`, or absolute) exists.
bool on_disk(const std::string& root, std::string_view path);

// The paths among those an update was handed that came or went: `added`
// ones are on disk but not stored, `removed` ones are no longer on disk
// (normalised, relative to the root; the root itself is none). `stored`
// holds every stored file's path so normalised.
struct ComingAndGoing {
  std::unordered_set<std::string> stored, added, removed;
  bool empty() const { return added.empty() && removed.empty(); }
};
ComingAndGoing coming_and_going(const std::string& repo_root, const std::vector<std::string>& paths,
                                const std::unordered_map<std::string, std::string>& stored_languages);

// The stored files (stored paths, sorted, each once) whose tsconfig alias
// or Bash `source` imports name one of `paths` (relative to `repo_root`, or
// absolute) that was added or removed: not stored as a file, or no longer
// on disk. `stored_languages` maps every stored file's path to its
// language.
Result<std::vector<std::string>> probe_dependents(
    sql::Connection& conn, const std::string& repo_root, const std::vector<std::string>& paths,
    const std::unordered_map<std::string, std::string>& stored_languages);

}  // namespace holvek::parser
