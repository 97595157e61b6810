// hub_refresh.h: bringing hub rows in line with the stored nodes and edges.
//
// A hub row holds a non-File node's name, kind, file, community and its
// in- and out-degree over every edge, rows repeating another's kind, ends,
// file and line once (graph/counted_edges.h); a node without edges has none. A
// scoped centrality run scores betweenness over the touched communities
// only, while a change also moves the degrees of nodes outside them (a call
// added to or removed from an unchanged file's function, an edge another
// pass retargeted) and storing a file again deletes its nodes' rows. These
// passes write the rows that are missing or differ and delete those of
// nodes that are gone or have no edge left, so hub rows always equal a
// full run's: over the whole graph, or over the names the store's record of
// changes noted since the rows last matched (change_record.h), which costs
// what the change touched.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// Every hub row. Runs inside the caller's transaction; returns the number
// of rows written or deleted. Rows written carry `now`.
Result<int64_t> refresh_hub_degrees(sql::Connection& conn, double now);

// The hub rows of `names` (qualified names) only, the same way.
Result<int64_t> refresh_hub_rows(sql::Connection& conn, std::span<const std::string> names, double now);

}  // namespace holvek
