// entry_points.h: which functions and tests start a flow.
//
// A Function or Test node is an entry point when nothing calls it, or when
// it is called but its decorators or its name mark it as a framework entry
// (routes, commands, task handlers, lifecycle callbacks, fixtures ...).
// Test code is left out unless asked for. The patterns are compiled once
// per process and shared read-only.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "graph/flows/flow_graph.h"
#include "graph/rows.h"

namespace holvek {

// True for paths of test files: a __tests__ folder, a .spec./.test.
// JavaScript or TypeScript file, or a Python test_*.py after a separator.
bool is_test_file_path(std::string_view file_path);

// The decorator texts under `decorators` in a node's extra: the strings of
// an array, or the one string.
std::vector<std::string_view> node_decorators(const NodeRow& node);

// An uncalled node always; a called one when a decorator or its name
// matches an entry pattern.
bool is_entry_point_node(const NodeRow& node, bool is_called);

// Function or Test, not test code (unless `include_tests`), and an entry
// point by is_entry_point_node; for nodes of the flow graph.
bool qualifies_as_entry_point(const NodeRow& node, const std::unordered_set<std::string>& called,
                              bool include_tests);

// Copies of the entry-point nodes of the graph, each name once, in the
// graph's (unspecified) node-map order.
std::vector<NodeRow> detect_entry_points(const FlowGraph& graph, bool include_tests);

// The compact JSON array of detect_entry_points: per node file_path, id,
// is_test, kind, name, qualified_name.
std::string entry_points_json(const std::vector<NodeRow>& entries);

}  // namespace holvek
