// entry_points.h: which functions and tests start a flow.
//
// A Function or Test node is an entry point when nothing calls it, or when
// it is called but its decorators or its name mark it as a framework entry
// (routes, commands, task handlers, lifecycle callbacks, fixtures ...).
// Test code is left out unless asked for. The patterns are compiled once
// per process and shared read-only.
#pragma once

#include <span>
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
bool is_entry_point(std::string_view name, std::span<const std::string_view> decorators, bool is_called);
bool is_entry_point_node(const NodeRow& node, bool is_called);

// Function or Test, not test code (unless `include_tests`), and an entry
// point by is_entry_point_node; `called` names the targets of flow edges.
bool qualifies_as_entry_point(const NodeRow& node, const std::unordered_set<std::string>& called,
                              bool include_tests);

// The same rules for the nodes of a flow graph, which know whether a flow
// edge reaches them. The test-file pattern is matched once per file of the
// graph, however many of its nodes are asked about.
class EntryPointRule {
 public:
  EntryPointRule(const FlowGraph& graph, bool include_tests);
  // Function or Test, not test code (unless include_tests), an entry point.
  bool qualifies(const FlowNode& node);
  // Function or Test and an entry point, test code or not.
  bool starts_flow(const FlowNode& node) const;

 private:
  const FlowGraph& graph_;
  bool include_tests_;
  std::vector<uint8_t> test_file_;  // per file: 0 not yet known, 1 no, 2 yes
};

// The entry-point nodes of the graph, each name once, in the order of a
// hash map of the nodes by qualified name (std::unordered_map with room
// reserved for every node, filled in node order).
std::vector<const FlowNode*> detect_entry_points(const FlowGraph& graph, bool include_tests);

// The compact JSON array of detect_entry_points: per node file_path, id,
// is_test, kind, name, qualified_name.
std::string entry_points_json(std::span<const FlowNode* const> entries);

}  // namespace holvek
