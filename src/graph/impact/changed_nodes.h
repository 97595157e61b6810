// changed_nodes.h: how many distinct tests cover each changed node.
//
// A changed node counts the tests that stored TESTED_BY edges name for
// itself, for the direct members of a changed class, for the direct callees
// of both, and, when neither it nor a member has a test of its own, for its
// bare name (the text after the last "::"). Names are matched as exact text;
// a test counts only when it is a stored node.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// Every distinct input name -> its number of distinct tests.
Result<std::unordered_map<std::string, uint64_t>> expand_changed_nodes(sql::Connection& conn,
                                                                       std::span<const std::string> qualified_names);

// Source -> its targets over the edges of `kind`, in row order, repeats kept.
Result<std::unordered_map<std::string, std::vector<std::string>>> edge_pairs_by_kind_and_sources(
    sql::Connection& conn, std::span<const std::string> sources, std::string_view kind);
// (tested name, test name) of the TESTED_BY edges leaving `sources` whose
// test is a stored node.
Result<std::vector<std::pair<std::string, std::string>>> tested_by_pairs_for_sources(
    sql::Connection& conn, std::span<const std::string> sources);

}  // namespace holvek
