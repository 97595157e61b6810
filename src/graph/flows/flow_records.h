// flow_records.h: FlowInput, its strict JSON form, and the writers that
// store flows with their memberships.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.h"
#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

inline constexpr const char* kDefaultFlowKind = "reachable_set";

struct FlowInput {
  std::string name;
  int64_t entry_point_id = 0;
  int64_t depth = 0;
  int64_t node_count = 0;
  int64_t file_count = 0;
  double criticality = 0.0;
  std::vector<int64_t> path;
  std::string kind = kDefaultFlowKind;
  bool truncated = false;
  std::optional<std::string> truncation_reason;
};

// A JSON array of records, each an object (keys in any order, unknown keys
// skipped, a repeated key refused) or an array in field order (the first
// six required). Errors are "json error: ..." with line and column.
Result<std::vector<FlowInput>> parse_flow_inputs(std::string_view text);

// Any JSON number as a double; another value is a type error at its start.
JsonResult<double> read_json_number(JsonReader& r);

// "[1,2,3]".
std::string path_to_json(std::span<const int64_t> path);
// A JSON array of signed 64-bit integers (white space around it allowed);
// anything else reads as nullopt.
std::optional<std::vector<int64_t>> read_path_json(std::string_view text);

// Deletes the flows, their member rows and snapshots inside the caller's
// transaction (each flow before its member rows, which then note nothing
// more and are deleted without the record's triggers).
Status delete_flow_rows(sql::Connection& conn, std::span<const int64_t> flow_ids);
// Inserts the flows and their memberships inside the caller's transaction.
Status insert_flow(sql::Connection& conn, std::span<const FlowInput> flows);
// Deletes (inside the caller's transaction) the stored flows whose entry
// node has the qualified name of the entry node of one of `flows`.
Status replace_flows_by_entry_point(sql::Connection& conn, std::span<const FlowInput> flows);
// Replaces every stored flow by `flows` in one transaction; returns the
// number stored.
Result<int64_t> replace_all_flows(sql::Connection& conn, std::span<const FlowInput> flows);
// Replaces the flows sharing an entry point with `flows` and inserts them,
// in one transaction; returns the number given.
Result<int64_t> insert_flows_in_transaction(sql::Connection& conn, std::span<const FlowInput> flows);

// The JSON methods: read the text, then store.
Result<int64_t> store_flows_json(sql::Connection& conn, std::string_view flows_json);
Result<int64_t> insert_flows_json(sql::Connection& conn, std::string_view flows_json);

}  // namespace holvek
