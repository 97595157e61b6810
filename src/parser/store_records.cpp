// store_records.cpp: ParsedNode/ParsedEdge to NodeInput/EdgeInput.
#include "parser/store_records.h"

namespace holvek::parser {

// Drains `result` in two passes, nodes then edges, moving the texts out of each record, so the
// caller is left with both lists empty.
std::pair<std::vector<NodeInput>, std::vector<EdgeInput>> parse_result_to_store_records(ParseResult&& result) {
  std::vector<NodeInput> nodes;
  nodes.reserve(result.nodes.size());
  for (ParsedNode& n : result.nodes) {
    NodeInput in;
    in.kind = node_kind_name(n.kind);
    in.name = std::move(n.name);
    // Copied, not moved, because other records may hold the same path; a null path becomes an
    // empty string.
    in.file_path = n.file_path ? *n.file_path : std::string();
    in.line_start = n.line_start;
    in.line_end = n.line_end;
    in.language = std::move(n.language);
    in.parent_name = std::move(n.parent_name);
    in.params = std::move(n.params);
    in.return_type = std::move(n.return_type);
    in.modifiers = std::move(n.modifiers);
    in.is_test = n.is_test;
    in.extra = std::move(n.extra);
    nodes.push_back(std::move(in));
  }
  // The moved-from nodes are destroyed before the edge records are built.
  result.nodes.clear();
  std::vector<EdgeInput> edges;
  edges.reserve(result.edges.size());
  for (ParsedEdge& e : result.edges) {
    EdgeInput in;
    in.kind = edge_kind_name(e.kind);
    in.source = std::move(e.source);
    in.target = std::move(e.target);
    in.file_path = e.file_path ? *e.file_path : std::string();
    in.line = e.line;
    in.extra = std::move(e.extra);
    edges.push_back(std::move(in));
  }
  result.edges.clear();
  // Inside a braced list the named locals would be copied, record by record, without std::move.
  return {std::move(nodes), std::move(edges)};
}

}  // namespace holvek::parser
