// direct_tests.h: the one rule for whether a symbol has tests of its own.
//
// A test's TESTED_BY edge starts at the symbol the test's call names once
// post-processed (postproc/resolution/tested_by.h): its qualified name when
// the call was resolved, in the file or across files, and the name the
// parser wrote when no pass placed the call (a call through a package's
// __init__.py, `pkg.edit(...)`, records `edit`).
// A symbol's direct tests are those whose edges start at its qualified name
// or, for a class, at one of its direct members; when none of these names
// has such an edge, those whose edges start at its bare name.
// get_transitive_tests lists these tests, and the change analysis's test
// gaps and the review questions' hub_risk and untested_hotspot ask this same
// rule, so the three never contradict each other.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace holvek {

// The text after the last "::" of a qualified name; the whole text when it
// has none ("src/p.py::Parser.parse" gives "Parser.parse").
std::string_view bare_symbol_name(std::string_view qualified_name);

// Whether a TESTED_BY edge starts at `name`; a look-up may also collect the
// tests it finds.
using TestedByLookup = std::function<Result<bool>(std::string_view name)>;

// Asks `lookup` about the qualified name and each member in order (members:
// the CONTAINS targets of a class, empty for any other kind), then, when none
// of them had an edge, about the bare name. True when any name asked had one.
Result<bool> visit_direct_test_names(std::string_view qualified_name, std::span<const std::string> members,
                                     const TestedByLookup& lookup);

}  // namespace holvek
