// parsed_lines.h: renders one file parsed through the dispatcher as text
// lines, so the walker tests compare whole results against a table.
//   node:  "Class Name in Parent (params) -> ret [mods] {extra} @start-end"
//   edge:  "KIND source -> target @line {extra}"; a bridge lists its role,
//          kind, tier, evidence source and source language instead
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parser/dispatch.h"
#include "parser/records.h"
#include "parser/extra_text.h"

namespace holvek::parser::walker_lines {

inline std::string node_line(const ParsedNode& n) {
  std::string out = std::string(node_kind_name(n.kind)) + " " + n.name;
  if (n.parent_name) out += " in " + *n.parent_name;
  if (n.params) out += " " + *n.params;
  if (n.return_type) out += " -> " + *n.return_type;
  if (n.modifiers) out += " [" + *n.modifiers + "]";
  if (!n.extra.empty()) out += " " + extra_text(n.extra);
  out += " @" + std::to_string(n.line_start) + "-" + std::to_string(n.line_end);
  return out;
}

inline std::string edge_line(const ParsedEdge& e) {
  std::string out = std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target + " @" +
                    std::to_string(e.line);
  if (e.kind == EdgeKind::CrossArtifact) {
    // The fields a runtime bridge varies in; the rest is checked once in
    // the bridge tests.
    for (const char* key : {"relationship_role", "bridge_kind", "confidence_tier", "evidence_source",
                            "source_language"})
      out += " " + e.extra.value(key, std::string("?"));
  } else if (!e.extra.empty()) {
    out += " " + extra_text(e.extra);
  }
  return out;
}

// Nodes after the File node, then edges, through parse_file.
inline std::vector<std::string> parsed_lines(std::string_view path, std::string_view source) {
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, path, source);
  std::vector<std::string> out;
  for (size_t i = 1; i < r.nodes.size(); ++i) out.push_back(node_line(r.nodes[i]));
  for (const auto& e : r.edges) out.push_back(edge_line(e));
  return out;
}

// Only the edges of one kind.
inline std::vector<std::string> parsed_edges(std::string_view path, std::string_view source, EdgeKind kind) {
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, path, source);
  std::vector<std::string> out;
  for (const auto& e : r.edges)
    if (e.kind == kind) out.push_back(edge_line(e));
  return out;
}

}  // namespace holvek::parser::walker_lines
