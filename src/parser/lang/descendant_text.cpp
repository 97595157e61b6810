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
  // Reverse pre-order as in walk_descendants_reversed; every entry keeps
  // the index of the entry whose expansion pushed it, so the path from a
  // match up to `node` is known when the search ends.
  struct Entry {
    TSNode node;
    std::ptrdiff_t parent;
  };
  std::vector<Entry> entries;
  std::vector<std::pair<std::ptrdiff_t, bool>> stack;  // entry, expanded
  auto push_children = [&](TSNode n, std::ptrdiff_t parent) {
    for_each_child(n, [&](TSNode c) {
      entries.push_back({c, parent});
      stack.emplace_back(static_cast<std::ptrdiff_t>(entries.size()) - 1, false);
      return true;
    });
  };
  auto matches = [&](TSNode n) {
    std::string_view k = kind_of(n);
    return std::find(kinds_.begin(), kinds_.end(), k) != kinds_.end();
  };
  push_children(node, -1);
  std::optional<TSNode> found;
  std::ptrdiff_t from = -1;  // the entry whose ancestors share the answer
  while (!stack.empty() && !found) {
    auto [index, expanded] = stack.back();
    stack.pop_back();
    TSNode n = entries[static_cast<size_t>(index)].node;
    if (expanded) {
      if (matches(n)) {
        found = n;
        from = entries[static_cast<size_t>(index)].parent;
      }
      continue;
    }
    auto known = answers_.find(n.id);
    if (known != answers_.end() && known->second) {
      found = known->second;
      from = index;
      break;
    }
    stack.emplace_back(index, true);
    // A node known to hold no match is tested itself, not searched.
    if (known == answers_.end()) push_children(n, index);
  }
  for (std::ptrdiff_t i = from; i >= 0; i = entries[static_cast<size_t>(i)].parent)
    answers_.insert_or_assign(entries[static_cast<size_t>(i)].node.id, found);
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
