// queries_walks.h: walks along stored edges: the tests of a symbol, the
// files that depend on given files, and every call target.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// Test records ({"file_path","indirect","kind","name","qualified_name"}):
// the symbol's own tests (and its class members'), else those recorded
// against its bare name, then the tests of the symbols it calls, up to
// `max_depth` call levels. Each test once, direct ones first.
Result<std::vector<JsonValue>> transitive_tests(sql::Connection& conn, std::string_view qualified_name,
                                                int64_t max_depth);
// The files holding an IMPORTS_FROM edge whose target is one of the given
// files (under any of its lookup keys); a file may appear more than once.
Result<std::vector<std::string>> importing_files(sql::Connection& conn, std::span<const std::string> file_paths);
// Other files that import the given files or call, extend or implement
// anything in them; sorted by byte value.
Result<std::vector<std::string>> direct_dependents(sql::Connection& conn, std::span<const std::string> file_paths);
// Every CALLS target; without `include_file_sources`, leaving out calls
// made at file level.
Result<std::unordered_set<std::string>> all_call_targets(sql::Connection& conn, bool include_file_sources);

}  // namespace holvek
