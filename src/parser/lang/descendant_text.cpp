// descendant_text.cpp: backward pre-order search for the last descendant
// of given kinds.
#include "parser/lang/descendant_text.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "parser/tree_util.h"

namespace holvek::parser {

std::optional<TSNode> last_descendant_of_kinds(TSNode node, std::initializer_list<std::string_view> kinds) {
  std::optional<TSNode> found;
  walk_descendants_reversed(node, [&](TSNode n) {
    if (is_one_of(n, kinds)) found = n;
    return !found;
  });
  return found;
}

std::optional<TSNode> LastDescendantMemo::find(TSNode node) {
  if (auto it = answers_.find(node.id); it != answers_.end()) return it->second;
  // Reverse pre-order as in walk_descendants_reversed. An expanded entry
  // stays on the stack until its children are done, so the expanded
  // entries on the stack are the ancestors (below `node`) of the node at
  // hand: when the search ends they are the path that shares its answer,
  // and no record of the nodes visited is kept besides the stack.
  std::vector<std::pair<TSNode, bool>> stack;  // node, expanded
  auto push_children = [&](TSNode n) {
    for_each_child(n, [&](TSNode c) {
      stack.emplace_back(c, false);
      return true;
    });
  };
  auto matches = [&](TSNode n) {
    std::string_view k = kind_of(n);
    return std::find(kinds_.begin(), kinds_.end(), k) != kinds_.end();
  };
  push_children(node);
  std::optional<TSNode> found;
  while (!stack.empty()) {
    auto [n, expanded] = stack.back();
    stack.pop_back();
    if (expanded) {
      if (matches(n)) {
        found = n;
        break;
      }
      continue;
    }
    auto known = answers_.find(n.id);
    if (known != answers_.end() && known->second) {
      found = known->second;
      break;
    }
    stack.emplace_back(n, true);
    // A node known to hold no match is tested itself, not searched.
    if (known == answers_.end()) push_children(n);
  }
  if (found) {
    for (const auto& [n, expanded] : stack)
      if (expanded) answers_.insert_or_assign(n.id, found);
  }
  answers_.insert_or_assign(node.id, found);
  return found;
}

std::optional<std::string> last_descendant_text(TSNode node, std::string_view source,
                                                std::initializer_list<std::string_view> kinds) {
  auto n = last_descendant_of_kinds(node, kinds);
  if (!n) return std::nullopt;
  return node_text(*n, source);
}

}  // namespace holvek::parser
