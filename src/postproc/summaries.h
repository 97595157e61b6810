// summaries.h: the community summaries, flow snapshots and risk index.
//
// Three derived tables: one row per community (purpose directory, key
// symbols by degree), per flow (entry point and a shortened critical path)
// and per Function, Class and Test node (callers, test coverage, security
// relevance, risk score). Degrees and callers count the rows repeating
// another's kind, ends, file and line once (graph/counted_edges.h). The
// first run rewrites each table whole, in a
// BEGIN IMMEDIATE transaction of its own, from what the store holds; from
// then on the store notes what each write can alter (change_record.h) and
// a run rewrites only the rows those notes name, in one transaction that
// also empties the record: the rows a whole rewrite would give, at a cost
// that follows the change rather than the store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// Runs the three steps in order. A database error ends its step (the table
// keeps its rows) and the later steps still run; the first such error is
// returned at the end. An unreadable flow path ends the call at once. A
// run that cannot take in the record of changes rolls it back and rewrites
// the tables whole, as the first run does.
Status compute_summaries(sql::Connection& conn);

// The last directory of the paths' common prefix; "" when it has none.
std::string purpose_directory_name(const std::vector<std::string>& paths);

// "[entry, second, third, fourth, last]" cut to the path's length, from
// the names the lookup found (see the flow snapshot step).
std::vector<std::string> critical_path_names(std::string_view entry_text, const std::vector<int64_t>& path,
                                             const std::unordered_map<int64_t, std::string>& names);

}  // namespace holvek
