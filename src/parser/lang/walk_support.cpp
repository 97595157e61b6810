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

namespace {

// `target` with its first `kept` bytes (a file path and "::" the walker put
// in front of a name) left whole and the name after them cut like
// bound_source_name.
std::string bound_name_after(std::string target, size_t kept) {
  if (kept == 0) return bound_source_name(std::move(target));
  if (target.size() - kept <= kMaxSourceNameBytes) return target;
  std::string name = bound_source_name(target.substr(kept));
  target.resize(kept);
  return target + name;
}

// The bytes at the start of `target` that are the file's own path and "::".
size_t own_path_prefix(const std::string& target, const SharedPath& path) {
  if (!path) return 0;
  const std::string& own = *path;
  bool qualified = target.size() > own.size() + 2 && target.starts_with(own) && target.compare(own.size(), 2, "::") == 0;
  return qualified ? own.size() + 2 : 0;
}

ParsedEdge make_walker_edge(const SharedPath& path, EdgeKind kind, std::string source, std::string target,
                            int64_t line, JsonValue extra) {
  ParsedEdge e;
  e.kind = kind;
  e.source = std::move(source);
  e.target = std::move(target);
  e.file_path = path;
  e.line = line;
  e.extra = std::move(extra);
  return e;
}

}  // namespace

void append_edge(std::vector<ParsedEdge>& edges, const SharedPath& path, EdgeKind kind, std::string source,
                 std::string target, int64_t line, JsonValue extra) {
  // A call target is a name written in the source: bounded like every such
  // name, so a call nested in its own callee text cannot make the output
  // grow with the square of the nesting. The file's own path and "::" in
  // front of a name the walker qualified are no part of that name.
  if (kind == EdgeKind::Calls) {
    size_t kept = own_path_prefix(target, path);
    target = bound_name_after(std::move(target), kept);
  }
  edges.push_back(make_walker_edge(path, kind, std::move(source), std::move(target), line, std::move(extra)));
}

void append_resolved_call(std::vector<ParsedEdge>& edges, const SharedPath& path, std::string source,
                          std::string target, int64_t line) {
  size_t kept = own_path_prefix(target, path);
  if (kept == 0) {
    size_t sep = target.find("::");
    if (sep != std::string::npos) kept = sep + 2;
  }
  target = bound_name_after(std::move(target), kept);
  edges.push_back(make_walker_edge(path, EdgeKind::Calls, std::move(source), std::move(target), line,
                                   JsonValue::object()));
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
  node.column_start = start_column(syntax);
  node.column_end = end_column(syntax);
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
