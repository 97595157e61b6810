// edge_retarget.h: the write the resolution passes make to point an edge at
// a new target, with its confidence and extra.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"
#include "core/sqlite_db.h"
#include "graph/batch_writer.h"

namespace holvek {

// Prepared once per pass; bound by retarget_edge.
inline constexpr const char* kRetargetEdge =
    "UPDATE edges SET target_qualified = ?, target_name = ?, confidence = ?, confidence_tier = ?, extra = ? "
    "WHERE id = ?";

// Runs `update` (prepared from kRetargetEdge) for edge `id`: its target
// and the target's name, its confidence and tier, its extra.
Status retarget_edge(sql::Statement& update, int64_t id, std::string_view target, const EdgeConfidence& confidence,
                     const JsonValue& extra);

// Writes a pass's planned changes (each with its edge's id, target,
// confidence and extra) once its read is done, calling `written(change)`
// after each.
template <typename Change, typename Written>
Status retarget_edges(sql::Connection& conn, const std::vector<Change>& changes, Written written) {
  HV_ASSIGN(sql::Statement update, conn.prepare(kRetargetEdge));
  for (const Change& c : changes) {
    HV_TRY(retarget_edge(update, c.id, c.target, c.confidence, c.extra));
    written(c);
  }
  return {};
}

}  // namespace holvek
