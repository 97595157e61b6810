// result_builders.h: stored rows as objects of holvek.graph.types.
//
// GraphNode takes 15 positional arguments (id, kind, name, qualified_name,
// file_path, line_start, line_end, language, parent_name, params,
// return_type, is_test, file_hash, extra, signature) and GraphEdge 9 (id,
// kind, source_qualified, target_qualified, file_path, line, extra,
// confidence, confidence_tier). Every builder that needs a class imports
// the module afresh on each call and reads the class once for that call.
// All return a new reference, or nullptr with the Python error set.
#pragma once

#include "py/py_ref.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/rows.h"

namespace holvek::py {

// Attribute `name` of the module holvek.graph.types, imported now.
PyRef result_class(const char* name);

// One object from one row, with the class supplied by the caller.
PyObject* graph_node(PyObject* node_class, NodeRow&& row);
PyObject* graph_edge(PyObject* edge_class, EdgeRow&& row);

// Lists in row order (the module is imported even for no rows).
PyObject* graph_node_list(std::vector<NodeRow>&& rows);
PyObject* graph_edge_list(std::vector<EdgeRow>&& rows);
// None for no row.
PyObject* optional_graph_node(std::optional<NodeRow>&& row);
// dict str -> GraphNode, in the map's order.
PyObject* graph_node_list_from_map(std::unordered_map<std::string, NodeRow>&& map);
inline PyObject* graph_node_dict_from_map(std::unordered_map<std::string, NodeRow>&& map) {
  return graph_node_list_from_map(std::move(map));
}
// dict str -> list of GraphEdge, each list in the vector's order.
PyObject* append_graph_edges(std::unordered_map<std::string, std::vector<EdgeRow>>&& map);
// dict int -> GraphNode, in the map's order.
PyObject* graph_node_dict_by_id(std::unordered_map<int64_t, NodeRow>&& map);
// dict str -> list of GraphNode, each list in the vector's order.
PyObject* graph_node_lists_from_map(std::unordered_map<std::string, std::vector<NodeRow>>&& map);

}  // namespace holvek::py
