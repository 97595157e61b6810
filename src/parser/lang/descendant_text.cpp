// descendant_text.cpp: backward pre-order search for the last descendant
// of given kinds.
#include "parser/lang/descendant_text.h"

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

std::optional<std::string> last_descendant_text(TSNode node, std::string_view source,
                                                std::initializer_list<std::string_view> kinds) {
  auto n = last_descendant_of_kinds(node, kinds);
  if (!n) return std::nullopt;
  return node_text(*n, source);
}

}  // namespace holvek::parser
