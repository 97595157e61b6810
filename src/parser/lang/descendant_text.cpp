// descendant_text.cpp: backward pre-order search for the last descendant
// of given kinds.
#include "parser/lang/descendant_text.h"

#include <utility>
#include <vector>

#include "parser/tree_util.h"

namespace holvek::parser {

std::optional<TSNode> last_descendant_of_kinds(TSNode node, std::initializer_list<std::string_view> kinds) {
  // Reverse pre-order: a node's subtree comes before the node itself, and
  // later siblings before earlier ones. An entry is first expanded (its
  // children pushed, first to last, so the last is popped first) and then
  // tested when popped the second time.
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
      if (is_one_of(n, kinds)) return n;
      continue;
    }
    stack.emplace_back(n, true);
    push_children(n);
  }
  return std::nullopt;
}

std::optional<std::string> last_descendant_text(TSNode node, std::string_view source,
                                                std::initializer_list<std::string_view> kinds) {
  auto n = last_descendant_of_kinds(node, kinds);
  if (!n) return std::nullopt;
  return node_text(*n, source);
}

}  // namespace holvek::parser
