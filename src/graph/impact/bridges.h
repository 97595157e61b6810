// bridges.h: cross-artifact bridges in impact results.
//
// A CROSS_ARTIFACT edge says that code reaches into another artifact (a file
// it opens, a library it loads, a document that describes it). A trusted one
// carries impact across; an untrusted one is only shown as a caveat. This
// file classifies such edges and builds their JSON records.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/rows.h"

namespace holvek {

// A CROSS_ARTIFACT edge with an unresolved target, the Markdown code-span
// claim at tier MEDIUM, or tier LOW.
bool is_low_confidence_bridge(const EdgeRow& edge);
// {"bridge_kind","claim_strength","confidence","confidence_tier",
//  "evidence_kind","evidence_source","file_path","kind","line",
//  "relationship_role","source","target"}.
JsonValue bridge_record(const EdgeRow& edge);
// {"bridge":{...},"claim_effect","reason_code","severity"}.
JsonValue low_confidence_bridge_record(const EdgeRow& edge);
// The bridge records of the confirmed (resolved, trusted) CROSS_ARTIFACT
// edges, in input order, duplicates kept.
std::vector<JsonValue> split_cross_artifact_edges(std::span<const EdgeRow> edges);
// The low-confidence records of `edges` in order, each pair of ends once.
std::vector<JsonValue> low_confidence_bridge_records(std::span<const EdgeRow> edges);
// The low-confidence records of the CROSS_ARTIFACT edges with one of
// `names` at either end, each pair of ends once. The edges are read for
// each chunk of 450 names in turn, by ascending id.
Result<std::vector<JsonValue>> cross_artifact_edges_for_impact(sql::Connection& conn,
                                                               std::span<const std::string> names);

}  // namespace holvek
