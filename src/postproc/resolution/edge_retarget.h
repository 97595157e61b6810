// edge_retarget.h: the write the resolution passes make to point an edge at
// a new target, with its confidence and extra.
#pragma once

#include <cstdint>
#include <string_view>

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

}  // namespace holvek
