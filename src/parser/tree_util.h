// tree_util.h: the syntax-tree helpers every extractor uses: owned parsers,
// trees and cursors; the text of a node; the child and descendant finders;
// and a cursor-driven walk for extractors that keep their own scope stack.
//
// Nothing here recurses: deeply nested input (a 100,000-deep expression)
// is walked with a tree cursor or an explicit stack.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace holvek::parser {

struct ParserDeleter {
  void operator()(TSParser* p) const;
};
struct TreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

// A tree cursor that is deleted with its scope.
class Cursor {
 public:
  explicit Cursor(TSNode node) : c_(ts_tree_cursor_new(node)) {}
  ~Cursor() { ts_tree_cursor_delete(&c_); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  TSNode node() const { return ts_tree_cursor_current_node(&c_); }
  bool first_child() { return ts_tree_cursor_goto_first_child(&c_); }
  bool last_child() { return ts_tree_cursor_goto_last_child(&c_); }
  bool next_sibling() { return ts_tree_cursor_goto_next_sibling(&c_); }
  bool previous_sibling() { return ts_tree_cursor_goto_previous_sibling(&c_); }
  bool parent() { return ts_tree_cursor_goto_parent(&c_); }
  const char* field_name() const { return ts_tree_cursor_current_field_name(&c_); }
  void reset(TSNode node) { ts_tree_cursor_reset(&c_, node); }
  TSTreeCursor* raw() { return &c_; }

 private:
  TSTreeCursor c_;
};

// Parses `source` as UTF-8 from scratch (no old tree), within the time
// budget of the file being parsed on this thread (parse_budget.h). Null
// when the parser returns no tree, the budget is spent, or the source is
// too large for tree-sitter's 32-bit offsets.
TreePtr parse_source(TSParser* parser, std::string_view source);

// The node's kind (type name as the grammar spells it).
inline std::string_view kind_of(TSNode node) { return ts_node_type(node); }
inline bool is_kind(TSNode node, std::string_view kind) { return kind_of(node) == kind; }
bool is_one_of(TSNode node, std::initializer_list<std::string_view> kinds);

// 1-based lines.
inline int64_t start_line(TSNode node) { return static_cast<int64_t>(ts_node_start_point(node).row) + 1; }
inline int64_t end_line(TSNode node) { return static_cast<int64_t>(ts_node_end_point(node).row) + 1; }
// Byte columns of the node's start on its first line and of its end on its last.
inline int64_t start_column(TSNode node) { return static_cast<int64_t>(ts_node_start_point(node).column); }
inline int64_t end_column(TSNode node) { return static_cast<int64_t>(ts_node_end_point(node).column); }

// The source bytes of the node, invalid UTF-8 replaced by U+FFFD.
std::string node_text(TSNode node, std::string_view source);
// The raw bytes of the node (no decoding); valid while `source` lives.
std::string_view node_bytes(TSNode node, std::string_view source);

// The bound on a name an extractor takes from source text (a call target,
// a bridge literal, a dotted parent path): a longer text is cut, so that
// what a file yields grows with the file and never with the square of a
// nesting depth.
inline constexpr size_t kMaxSourceNameBytes = 512;

// `text` cut to at most kMaxSourceNameBytes bytes, at a UTF-8 character
// boundary (unchanged when it is not longer).
std::string bound_source_name(std::string text);

// `bytes` decoded (invalid UTF-8 replaced by U+FFFD) and cut like
// bound_source_name, reading only its first bytes: the cost does not grow
// with the text's size.
std::string bounded_text(std::string_view bytes);

// Child in the grammar field `name`, if any.
std::optional<TSNode> child_by_field(TSNode node, std::string_view name);

// Calls fn(child) for each child (named and anonymous) in order; fn returns
// false to stop.
template <class F>
void for_each_child(TSNode node, F&& fn) {
  if (ts_node_child_count(node) == 0) return;
  Cursor c(node);
  if (!c.first_child()) return;
  do {
    if (!fn(c.node())) return;
  } while (c.next_sibling());
}

// Pushes make(child) for each child onto `stack` so that the first child
// ends on top (it is popped first). Children are read with a cursor:
// fetching the i-th child by index walks from the first child on every call, which
// makes a loop over it quadratic on wide nodes.
template <class Stack, class Make>
void push_children_reversed(TSNode node, Stack& stack, Make&& make) {
  size_t first = stack.size();
  for_each_child(node, [&](TSNode child) {
    stack.push_back(make(child));
    return true;
  });
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
}

std::optional<TSNode> find_child_of_kind(TSNode node, std::string_view kind);
std::optional<TSNode> find_child_of_kinds(TSNode node, std::string_view kind1, std::string_view kind2 = {});
std::optional<std::string> child_text_of_kinds(TSNode node, std::string_view source, std::string_view kind1,
                                               std::string_view kind2 = {});
std::optional<TSNode> first_named_child(TSNode node);
// The named child of a node that has exactly one; none otherwise.
std::optional<TSNode> only_named_child(TSNode node);
// Whether the node's first child (named or not) is of `kind`.
bool first_child_is(TSNode node, std::string_view kind);
// First child that is not "arguments" (Lua, Luau, Scala calls).
std::optional<TSNode> call_callee_node(TSNode node);
// First child that is not "call_suffix" (Swift, Kotlin calls).
std::optional<TSNode> call_suffix_callee_node(TSNode node);
// First descendant of `kind` in pre-order; `node` itself is not tested.
std::optional<TSNode> find_descendant_of_kind(TSNode node, std::string_view kind);
std::optional<std::string> find_descendant_text_of_kind(TSNode node, std::string_view source, std::string_view kind);
// Text of the last "identifier", "type_identifier" or "field_identifier" in
// source order (reverse pre-order; a match's own children are not searched).
std::optional<std::string> last_identifier_text(TSNode node, std::string_view source);

// Visits the descendants of `node` in reverse pre-order (the last child's
// subtree first, a node after its own children; `node` itself excluded)
// until visit(node) returns false. An entry is first expanded (its children
// pushed first to last, so the last is popped first) and visited when it is
// popped the second time; an explicit stack replaces recursion.
template <class F>
void walk_descendants_reversed(TSNode node, F&& visit) {
  std::vector<std::pair<TSNode, bool>> stack;
  auto push_children = [&](TSNode n) {
    for_each_child(n, [&](TSNode c) {
      stack.emplace_back(c, false);
      return true;
    });
  };
  push_children(node);
  while (!stack.empty()) {
    auto [n, expanded] = stack.back();
    stack.pop_back();
    if (expanded) {
      if (!visit(n)) return;
      continue;
    }
    stack.emplace_back(n, true);
    push_children(n);
  }
}

// The first descendant of one of `kinds` in pre-order (`node` itself not
// tested), remembering the answer for every node on the way down to it. A
// later search from one of those nodes costs one look-up, so searching
// from each link of a chain (the receiver of a.b().c().d(), found below
// every link) stays linear in the chain. One memo serves one set of kinds
// within one tree.
class FirstDescendantMemo {
 public:
  explicit FirstDescendantMemo(std::initializer_list<std::string_view> kinds) : kinds_(kinds) {}
  std::optional<TSNode> find(TSNode node);

 private:
  bool matches(TSNode n) const;
  std::vector<std::string_view> kinds_;
  std::unordered_map<const void*, std::optional<TSNode>> answers_;
};

// Visits the descendants of `node` in pre-order (the node itself excluded).
// visit(node) returns Descend to enter its children, Skip to pass over them,
// Stop to end the walk.
enum class Visit { Descend, Skip, Stop };
template <class F>
void walk_descendants(TSNode node, F&& visit) {
  if (ts_node_child_count(node) == 0) return;
  Cursor c(node);
  if (!c.first_child()) return;
  for (;;) {
    Visit v = visit(c.node());
    if (v == Visit::Stop) return;
    if (v == Visit::Descend && c.first_child()) continue;
    while (!c.next_sibling()) {
      if (!c.parent()) return;
      // Back at the starting node: the walk is over.
      if (ts_node_eq(c.node(), node)) return;
    }
  }
}

// Visits `node` and its descendants in pre-order with enter/leave calls,
// for walkers that keep a scope stack. enter(node) returns true to descend
// into the children; leave(node) is called after the children of every
// node entered with true (and right after enter when it returned false, so
// calls pair up).
//
// This form walks with the caller's cursor (reset to `root`): a walker of
// many small trees keeps one, as a new cursor allocates its stack.
template <class Enter, class Leave>
void walk_tree(Cursor& c, TSNode root, Enter&& enter, Leave&& leave) {
  c.reset(root);
  // Levels below `root`: counted rather than found by comparing the
  // cursor's node with `root` after every step.
  size_t depth = 0;
  // The siblings still to come at each of the first levels: a step to the
  // next sibling of a last child would climb out of the hidden nodes
  // around it only to find none, and a leaf is not asked for a child.
  constexpr size_t kCounted = 64;
  std::array<uint32_t, kCounted> siblings_left;
  for (;;) {
    TSNode n = c.node();
    if (enter(n)) {
      const uint32_t children = ts_node_child_count(n);
      if (children > 0 && c.first_child()) {
        if (depth < kCounted) siblings_left[depth] = children - 1;
        ++depth;
        continue;
      }
    }
    leave(n);
    for (;;) {
      if (depth == 0) return;
      if (depth > kCounted) {
        if (c.next_sibling()) break;
      } else if (siblings_left[depth - 1] > 0 && c.next_sibling()) {
        --siblings_left[depth - 1];
        break;
      }
      if (!c.parent()) return;
      --depth;
      leave(c.node());
    }
  }
}

template <class Enter, class Leave>
void walk_tree(TSNode root, Enter&& enter, Leave&& leave) {
  Cursor c(root);
  walk_tree(c, root, enter, leave);
}

}  // namespace holvek::parser
