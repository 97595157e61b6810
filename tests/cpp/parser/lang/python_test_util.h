// python_test_util.h: parsing and summarising helpers for the Python
// extractor tests: results are compared as short readable lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/grammars.h"
#include "parser/lang/python.h"
#include "parser/records.h"

namespace holvek::parser::testing {

inline ParseResult parse_python(std::string_view path, std::string_view source,
                                const std::optional<std::string>& repo_root = std::nullopt) {
  ParserPtr parser = new_python_parser();
  return extract_python(path, source, parser.get(), repo_root);
}

// "KIND source -> target @line"
inline std::string edge_line(const ParsedEdge& e) {
  return std::string(edge_kind_name(e.kind)) + " " + e.source + " -> " + e.target + " @" + std::to_string(e.line);
}

// Every edge of the given kinds (all kinds when none are given), in order.
inline std::vector<std::string> edge_lines(const ParseResult& r, std::vector<EdgeKind> kinds = {}) {
  std::vector<std::string> out;
  for (const ParsedEdge& e : r.edges) {
    bool wanted = kinds.empty();
    for (EdgeKind k : kinds) wanted = wanted || e.kind == k;
    if (wanted) out.push_back(edge_line(e));
  }
  return out;
}

// "Kind name parent lines start-end"
inline std::string node_line(const ParsedNode& n) {
  return std::string(node_kind_name(n.kind)) + " " + n.name + (n.parent_name ? " in " + *n.parent_name : "") +
         " " + std::to_string(n.line_start) + "-" + std::to_string(n.line_end);
}

inline std::vector<std::string> node_lines(const ParseResult& r) {
  std::vector<std::string> out;
  for (const ParsedNode& n : r.nodes) out.push_back(node_line(n));
  return out;
}

inline const ParsedNode* find_node(const ParseResult& r, std::string_view name) {
  for (const ParsedNode& n : r.nodes) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

inline const ParsedEdge* find_edge(const ParseResult& r, EdgeKind kind, std::string_view target) {
  for (const ParsedEdge& e : r.edges) {
    if (e.kind == kind && e.target == target) return &e;
  }
  return nullptr;
}

}  // namespace holvek::parser::testing
