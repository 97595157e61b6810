// parse_lines.h: a file parsed through the dispatcher, written as one line
// per node and edge, for tests that compare a whole result at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/dispatch.h"
#include "parser/extra_text.h"

namespace holvek::parser {

// "Kind name in parent first-last {extra}" per node after the File node,
// then "KIND source -> target" per edge (bridges add their tier).
inline std::vector<std::string> parse_lines(std::string_view path, std::string_view source,
                                            const std::optional<std::string>& root = std::nullopt) {
  ParserCache cache;
  ParseResult r = parse_file(cache, root, path, source);
  std::vector<std::string> out;
  for (size_t i = 1; i < r.nodes.size(); ++i) {
    const ParsedNode& n = r.nodes[i];
    out.push_back(std::string(node_kind_name(n.kind)) + " " + n.name + (n.parent_name ? " in " + *n.parent_name : "") +
                  " " + std::to_string(n.line_start) + "-" + std::to_string(n.line_end) + " " + extra_text(n.extra));
  }
  for (const ParsedEdge& e : r.edges) {
    std::string line = std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target;
    if (e.kind == EdgeKind::CrossArtifact) line += " " + e.extra["confidence_tier"].get<std::string>();
    out.push_back(line);
  }
  return out;
}

// Only the lines that start with `prefix` ("CALLS", "Class", ...).
inline std::vector<std::string> lines_starting(const std::vector<std::string>& lines, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (std::string_view(l).starts_with(prefix)) out.push_back(l);
  return out;
}

}  // namespace holvek::parser
