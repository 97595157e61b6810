// counted_edges.h: the rule for counting edges: rows equal in kind, source,
// target, file and line count once.
//
// The writers keep two calls of one name on one line apart (two CALLS rows,
// and a test's two TESTED_BY rows beside them, graph/edge_identity.h), so
// that an update decides each call again; a chain `K().with(1).with(2)`
// ends on one target as several such rows. Where calls are counted
// (degrees, hub and bridge scores, caller counts and risk, the change
// analysis, the review questions) those rows are one call site, in every
// language alike, while calls of one line that reach different targets
// still count one each. The SQL counters count distinct keys
// (kind, source, target, file, line); code holding loaded rows asks
// counted_edge_rows.
#pragma once

#include <span>
#include <vector>

#include "graph/rows.h"

namespace holvek {

// For each of `edges`, whether it counts: true for the first row (lowest
// index) of each key, false for a later row repeating it (only CALLS and
// TESTED_BY rows are stored so). Rows loaded with RowFields::Graph carry
// their file too.
std::vector<bool> counted_edge_rows(std::span<const EdgeRow> edges);

}  // namespace holvek
