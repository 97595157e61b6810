// hub_refresh.h: bringing every hub row in line with the stored edges.
//
// A scoped centrality run rewrites the rows of the touched communities only,
// but a change also moves the degrees of nodes outside them (a call added
// to or removed from an unchanged file's function, an edge another pass
// retargeted) and storing a file again deletes its nodes' rows, community or
// not. This pass counts every non-File node's degrees over all edges, as a
// full run does, and writes the rows that are missing or differ and deletes
// those of nodes that are gone or have no edge left.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// Runs inside the caller's transaction; returns the number of rows written
// or deleted. Rows written carry `now` and the node's community.
Result<int64_t> refresh_hub_degrees(sql::Connection& conn, double now);

}  // namespace holvek
