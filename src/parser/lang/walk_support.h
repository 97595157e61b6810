// walk_support.h: small pieces the Rust, Java, Kotlin, Scala and C#
// walkers share: the bridge-table lookup, appending an edge, the first
// argument of an argument list, and unquoting a string literal's text.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/records.h"
#include "parser/tree_util.h"

namespace holvek::parser {

// One row of a language's runtime-bridge table: the callee text as written
// and the bridge it makes.
struct BridgeApi {
  std::string_view callee;
  std::string_view role;
  std::string_view kind;
};

// The row whose callee equals `callee` exactly, or null.
const BridgeApi* find_bridge_api(std::span<const BridgeApi> table, std::string_view callee);

// The length of the table's longest callee: a longer text matches no row,
// so a walker need not copy it out of the source.
size_t longest_bridge_callee(std::span<const BridgeApi> table);

// The pieces joined and trimmed of Unicode white space at both ends, when
// that is at most `limit` bytes long; none otherwise. Only the white space
// at the ends is read and a longer text is never copied, so a call of a
// long chain can hand over its receiver's text at the cost of its own
// links.
std::optional<std::string> joined_text_within(std::vector<std::string_view> pieces, size_t limit);

// Appends an edge of the file at `path`. A CALLS target is cut to
// kMaxSourceNameBytes (bound_source_name); when it starts with the file's
// own path and "::" (a same-file name the walker qualified) only the name
// after them is.
void append_edge(std::vector<ParsedEdge>& edges, const SharedPath& path, EdgeKind kind, std::string source,
                 std::string target, int64_t line, JsonValue extra = JsonValue::object());

// Appends a CALLS edge to `target`, a name the walker may have resolved to
// a definition in a repository file ("path::name", the path of this file or
// of another): the text up to the first "::" is the resolved module path
// and is kept whole, only the name after it is bounded. A target without
// "::" is bounded whole.
void append_resolved_call(std::vector<ParsedEdge>& edges, const SharedPath& path, std::string source,
                          std::string target, int64_t line);

// The first child of an argument list that is not "(", ")" or ",".
std::optional<TSNode> first_argument(TSNode list);

// The last descendant of `kind` in pre-order (`node` itself is not
// tested). Searched from the end, so a match near the end of a deep chain
// (the member of a.b().c().d) is found without visiting the chain.
std::optional<TSNode> last_descendant_of_kind(TSNode node, std::string_view kind);

// `text` trimmed, then without its first and last character when it is at
// least two long and both are the same quote (' or ").
std::string unquote_literal(std::string_view text);

// A definition node of `kind` spanning `syntax`'s rows, with empty extra
// and no optional texts but the parent.
ParsedNode definition_node(NodeKind kind, std::string name, const SharedPath& path, TSNode syntax,
                           std::string_view language, std::optional<std::string> parent_name = std::nullopt);

// The explicit stack of a walker that hands every child, in source order
// and subtree before sibling, to a handler together with the scope it was
// pushed with. The handler pushes the children it wants visited.
//
// An entry holds the index of its scope, not a copy: the children of one
// node share one scope, and a scope pushed again (the handler's own, or one
// equal to the last pushed) is not stored twice. A deep tree leaves one
// waiting sibling per level, so this keeps the stack small. Indexes only
// grow from the bottom of the stack to its top, so the scopes above the top
// entry's are dropped after each step.
template <class Scope>
class ChildStack {
 public:
  // The children go on in source order through a cursor and are then
  // reversed in place, so the first child is popped first (indexing
  // children one by one would be quadratic on wide nodes).
  void push_children(TSNode node, const Scope& scope) {
    uint32_t index = scope_index(scope);
    push_children_reversed(node, stack_, [&](TSNode child) { return Entry{child, index}; });
  }

  void push_one(TSNode node, const Scope& scope) { stack_.push_back(Entry{node, scope_index(scope)}); }

  // Visits the children of `root` with an empty scope until the stack is
  // empty. The handler's scope stays valid while it pushes (the scopes sit
  // in a deque, which keeps its elements in place when it grows).
  template <class Handle>
  void run(TSNode root, Handle&& handle) {
    push_children(root, Scope{});
    while (!stack_.empty()) {
      Entry entry = stack_.back();
      stack_.pop_back();
      handle(entry.node, scopes_[entry.scope]);
      size_t keep = stack_.empty() ? 0 : size_t{stack_.back().scope} + 1;
      while (scopes_.size() > keep) scopes_.pop_back();
    }
  }

 private:
  struct Entry {
    TSNode node;
    uint32_t scope;
  };

  // The index of the last stored scope when `scope` is that scope or equal
  // to it, else the index of a new copy.
  uint32_t scope_index(const Scope& scope) {
    if (!scopes_.empty()) {
      const Scope& last = scopes_.back();
      bool same = &scope == &last;
      if constexpr (std::equality_comparable<Scope>) same = same || scope == last;
      if (same) return static_cast<uint32_t>(scopes_.size() - 1);
    }
    scopes_.push_back(scope);
    return static_cast<uint32_t>(scopes_.size() - 1);
  }

  std::vector<Entry> stack_;
  std::deque<Scope> scopes_;
};

}  // namespace holvek::parser
