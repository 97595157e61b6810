// affected_flows.h: the stored flows that changed files touch, as the
// change analysis reports them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

// The flows with a member, entry point or path node stored under one of the
// files (each path also tried relative to repo_root), as flow objects with
// their steps, most critical first (stable).
Result<std::vector<JsonValue>> flows_touching_files(sql::Connection& conn, std::span<const std::string> changed_files);

}  // namespace holvek
