// membership.h: which flows nodes belong to, their criticalities, and the
// qualified names that make up flows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

Result<int64_t> count_flow_memberships(sql::Connection& conn, int64_t node_id);
// One entry per flow the node belongs to, in row order.
Result<std::vector<double>> get_flow_criticalities_for_node(sql::Connection& conn, int64_t node_id);
// Distinct flow ids holding any of the nodes, in the order first read.
Result<std::vector<int64_t>> get_flow_ids_by_node_ids(sql::Connection& conn, std::span<const int64_t> node_ids);
// Qualified names of the flow's existing member nodes.
Result<std::unordered_set<std::string>> get_flow_qualified_names(sql::Connection& conn, int64_t flow_id);
// Every given flow id is a key (an empty set for no member).
Result<std::unordered_map<int64_t, std::unordered_set<std::string>>> get_flow_qualified_names_for_flows(
    sql::Connection& conn, std::span<const int64_t> flow_ids);
// The qualified names of the members and of the entry points of the flows.
Result<std::unordered_set<std::string>> flow_member_qualified_names(sql::Connection& conn,
                                                                    std::span<const int64_t> flow_ids);

}  // namespace holvek
