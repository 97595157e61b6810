// walk_support.cpp: helpers shared by the JVM, .NET and Rust walkers.
#include "parser/lang/walk_support.h"

#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

const BridgeApi* find_bridge_api(std::span<const BridgeApi> table, std::string_view callee) {
  for (const BridgeApi& api : table)
    if (api.callee == callee) return &api;
  return nullptr;
}

void append_edge(std::vector<ParsedEdge>& edges, const SharedPath& path, EdgeKind kind, std::string source,
                 std::string target, int64_t line, JsonValue extra) {
  ParsedEdge e;
  e.kind = kind;
  e.source = std::move(source);
  e.target = std::move(target);
  e.file_path = path;
  e.line = line;
  e.extra = std::move(extra);
  edges.push_back(std::move(e));
}

std::optional<TSNode> first_argument(TSNode list) {
  std::optional<TSNode> out;
  for_each_child(list, [&](TSNode child) {
    if (is_one_of(child, {"(", ")", ","})) return true;
    out = child;
    return false;
  });
  return out;
}

std::optional<TSNode> last_descendant_of_kind(TSNode node, std::string_view kind) {
  // Reverse pre-order: the last child's subtree first, and a node after
  // its own children.
  if (ts_node_child_count(node) == 0) return std::nullopt;
  Cursor c(node);
  if (!c.last_child()) return std::nullopt;
  for (;;) {
    while (c.last_child()) {
    }
    for (;;) {
      TSNode n = c.node();
      if (is_kind(n, kind)) return n;
      if (c.previous_sibling()) break;
      if (!c.parent() || ts_node_eq(c.node(), node)) return std::nullopt;
    }
  }
}

ParsedNode definition_node(NodeKind kind, std::string name, const SharedPath& path, TSNode syntax,
                           std::string_view language, std::optional<std::string> parent_name) {
  ParsedNode node;
  node.kind = kind;
  node.name = std::move(name);
  node.file_path = path;
  node.line_start = start_line(syntax);
  node.line_end = end_line(syntax);
  node.language = std::string(language);
  node.parent_name = std::move(parent_name);
  node.is_test = kind == NodeKind::Test;
  return node;
}

std::string unquote_literal(std::string_view text) {
  std::string out(trim_unicode(text));
  if (out.size() >= 2 && (out.front() == '"' || out.front() == '\'') && out.back() == out.front())
    out = out.substr(1, out.size() - 2);
  return out;
}

}  // namespace holvek::parser
