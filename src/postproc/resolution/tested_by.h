// tested_by.h: TESTED_BY edges that name what their tests' calls name.
//
// The parser derives a TESTED_BY edge (callee -> test) from each CALLS edge
// of a test, with the call's file and line, from the call's target as it
// stands while the file is parsed (parser/tests_and_calls.h). The
// resolution passes later move CALLS edges to definitions of other files;
// this step, the last of the calls pass, moves each TESTED_BY edge after
// its call: a call that names a node, and is not a guess (its tier is
// EXACT, EXTRACTED, HIGH or MEDIUM, or LOW only until the demotion after
// this pass gives it back its writer's tier), gives the edge that name;
// any other call, a LOW or UNKNOWN guess included, gives it back the name
// the parser wrote (which the edge keeps in extra under kWrittenSourceKey
// while it names another). So tests, test gaps, risk and the review
// questions follow the CALLS edges a test can be said to cover, a guess
// counts as no coverage, and a store updated file by file holds the
// TESTED_BY edges a full build holds.
//
// A test's calls and its TESTED_BY edges are paired by file and line and,
// on one line, in row order, as the parser wrote them. Only stored
// TESTED_BY edges move: which languages and files derive them stays the
// parser's rule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "postproc/resolution/bare_names.h"

namespace holvek {

// The key of a moved TESTED_BY edge's extra that keeps the source the
// parser wrote.
inline constexpr const char* kWrittenSourceKey = "written_source";

// The tests a run looks at: every test of the store, or those with a
// TESTED_BY edge in one of `files` (stored again, or whose calls a pass
// moved) and those calling one of `named` (definitions added, removed or
// changed: a call that kept its target may name a node now, or no longer).
struct TestedByScope {
  bool whole = true;
  std::vector<std::string> files;
  std::vector<std::string> named;
};

// Moves the TESTED_BY edges of the scope's tests after their calls (no
// transaction of its own); the files of the moved edges, and those of the
// nodes that gained or lost a test, join `rewritten` when given. Returns
// the number of edges moved.
Result<int64_t> follow_tested_calls(sql::Connection& conn, const TestedByScope& scope, RewrittenFiles* rewritten);

}  // namespace holvek
