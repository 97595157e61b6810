// walk_support.cpp: helpers shared by the JVM, .NET and Rust walkers.
#include "parser/lang/walk_support.h"

#include <algorithm>

#include "parser/lang/descendant_text.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

const BridgeApi* find_bridge_api(std::span<const BridgeApi> table, std::string_view callee) {
  for (const BridgeApi& api : table)
    if (api.callee == callee) return &api;
  return nullptr;
}

size_t longest_bridge_callee(std::span<const BridgeApi> table) {
  size_t longest = 0;
  for (const BridgeApi& api : table) longest = std::max(longest, api.callee.size());
  return longest;
}

std::optional<std::string> joined_text_within(std::vector<std::string_view> pieces, size_t limit) {
  // A white-space character never spans two pieces (each is a node's
  // text), so trimming piece by piece trims the joined text.
  size_t first = 0;
  while (first < pieces.size() && (pieces[first] = trim_unicode_start(pieces[first])).empty()) ++first;
  size_t end = pieces.size();
  while (end > first && (pieces[end - 1] = trim_unicode_end(pieces[end - 1])).empty()) --end;
  size_t total = 0;
  for (size_t i = first; i < end; ++i) {
    total += pieces[i].size();
    if (total > limit) return std::nullopt;
  }
  std::string out;
  out.reserve(total);
  for (size_t i = first; i < end; ++i) out += pieces[i];
  return out;
}

void append_edge(std::vector<ParsedEdge>& edges, const SharedPath& path, EdgeKind kind, std::string source,
                 std::string target, int64_t line, JsonValue extra) {
  ParsedEdge e;
  e.kind = kind;
  e.source = std::move(source);
  // A call target is a name written in the source: bounded like every such
  // name, so a call nested in its own callee text cannot make the output
  // grow with the square of the nesting.
  e.target = kind == EdgeKind::Calls ? bound_source_name(std::move(target)) : std::move(target);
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
  return last_descendant_of_kinds(node, {kind});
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
