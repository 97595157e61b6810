// flow_json.h: stored flows as JSON objects, the flow listing and flows by
// id with their steps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// The flow object of the current row of a "SELECT * FROM flows ..." query:
// 14 keys in sorted order; `path` and `members` both hold `path`.
Result<JsonValue> flow_to_json(const sql::Statement& row, std::string_view name, std::span<const int64_t> path);

// The flows of `flow_ids` (chunks of 450), each with its `steps`: one
// object per path id whose node is stored. In the order the rows are read.
Result<std::vector<JsonValue>> flows_by_ids_json(sql::Connection& conn, std::span<const int64_t> flow_ids);

// The compact JSON array of at most `limit` flows (negative: all), sorted
// by `sort_by` ("name" ascending; "depth", "node_count", "file_count"
// descending; anything else by criticality descending).
Result<std::string> get_flows_json(sql::Connection& conn, std::string_view sort_by, int64_t limit);
// One flow with its steps as compact JSON, or nullopt when no flow has
// that id.
Result<std::optional<std::string>> get_flow_by_id_json(sql::Connection& conn, int64_t flow_id);

}  // namespace holvek
