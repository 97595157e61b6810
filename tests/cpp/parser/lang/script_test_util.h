// Helpers of the scripting-language walker tests: parse one file through
// the dispatcher and render its records as short lines that a test compares
// with a table of expected lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/dispatch.h"
#include "parser/extra_text.h"

namespace holvek::parser::script_testing {

// "Kind name [in parent] [params] [extra]" for nodes after the File node.
inline std::string node_line(const ParsedNode& n) {
  std::string out = std::string(node_kind_name(n.kind)) + " " + n.name;
  if (n.parent_name) out += " in " + *n.parent_name;
  if (n.params) out += " " + *n.params;
  if (!n.extra.empty()) out += " " + extra_text(n.extra);
  return out;
}

// "KIND source -> target @line", bridges with their tier and role.
inline std::string edge_line(const ParsedEdge& e) {
  std::string out = std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target + " @" +
                    std::to_string(e.line);
  if (e.kind == EdgeKind::CrossArtifact)
    out += " " + e.extra["relationship_role"].get<std::string>() + " " + e.extra["confidence_tier"].get<std::string>();
  else if (!e.extra.empty())
    out += " " + extra_text(e.extra);
  return out;
}

struct Rendered {
  ParseResult result;
  std::vector<std::string> nodes;  // without the File node
  std::vector<std::string> edges;
};

inline Rendered parse_rendered(std::string_view path, std::string_view source,
                               const std::optional<std::string>& repo_root = std::nullopt) {
  ParserCache cache;
  Rendered r;
  r.result = parse_file(cache, repo_root, path, source);
  for (size_t i = 1; i < r.result.nodes.size(); ++i) r.nodes.push_back(node_line(r.result.nodes[i]));
  for (const ParsedEdge& e : r.result.edges) r.edges.push_back(edge_line(e));
  return r;
}

// The edges of one kind, rendered.
inline std::vector<std::string> edges_of(const Rendered& r, EdgeKind kind) {
  std::vector<std::string> out;
  for (const ParsedEdge& e : r.result.edges)
    if (e.kind == kind) out.push_back(edge_line(e));
  return out;
}

// `open` repeated `depth` times, then `middle`, then `close` repeated.
inline std::string nested(std::string_view open, std::string_view middle, std::string_view close, int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  out += middle;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

}  // namespace holvek::parser::script_testing
