// change_analysis.h: a risk and review report for changed files and lines.
//
// The changed functions, classes and tests (whole files, or the nodes that
// overlap changed line ranges) each get a risk score from their flows, the
// communities of their callers, their tests, security-sensitive names and
// their callers; the report adds the flows the files touch, the changed
// items without a direct test (by the rule of graph/direct_tests.h), the
// ten to review first and a summary text.
// Only reads; the caller holds the store's connection lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"

namespace holvek {

using LineRanges = std::map<std::string, std::vector<std::pair<int64_t, int64_t>>>;

// {"file": [[first, last], ...], ...}; a repeated key keeps the later value.
// Fails with a json error naming the expected shape as a Python caller
// writes it ("a [first, last] pair") and where the text departs from it.
Result<LineRanges> parse_changed_ranges(std::string_view text);

// The facts one node's score is made of.
struct RiskFacts {
  std::vector<double> criticalities;  // one per flow the node belongs to
  int64_t memberships = 0;            // used when there is no criticality
  std::optional<int64_t> community;
  int64_t incoming_calls = 0;
  int64_t calls_from_other_communities = 0;  // counted only with a community
  uint64_t tests = 0;
};

// In [0, 1], a multiple of 0.0001.
double risk_score(const NodeRow& node, const RiskFacts& facts);

// The summary's number: two decimals, correctly rounded from the exact
// value (an exact tie goes to the even digit).
std::string format_two_decimals(double value);

// The JSON report text; the ranges as parse_changed_ranges reads them
// (none or an empty text: whole files).
Result<std::string> analyze_changes(sql::Connection& conn, std::span<const std::string> changed_files,
                                    const std::optional<std::string>& changed_ranges_json);
// The same with the ranges already read (nullopt: whole files).
Result<std::string> analyze_changes_in_ranges(sql::Connection& conn, std::span<const std::string> changed_files,
                                              const std::optional<LineRanges>& ranges);

}  // namespace holvek
