// descendant_text.h: the last descendant of given kinds, for the walkers
// whose rules name "the last identifier below" a node (a selected member,
// a receiver's type, a member call's name).
#pragma once

#include <tree_sitter/api.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace holvek::parser {

// The last descendant of `node` in pre-order (the node itself excluded)
// whose kind is one of `kinds`, or none. The search runs backwards from the
// end of the subtree, so a match near the end is found without visiting
// the rest; it uses an explicit stack.
std::optional<TSNode> last_descendant_of_kinds(TSNode node, std::initializer_list<std::string_view> kinds);

// last_descendant_of_kinds, remembering the answer for every node on the
// way down to it. A later search from one of those nodes costs one look-up,
// so searching from each call of a chain (f()()(), each callee a call whose
// last name lies at the chain's start) stays linear in the chain. One memo
// serves one set of kinds within one tree.
class LastDescendantMemo {
 public:
  explicit LastDescendantMemo(std::initializer_list<std::string_view> kinds) : kinds_(kinds) {}
  std::optional<TSNode> find(TSNode node);

 private:
  std::vector<std::string_view> kinds_;
  std::unordered_map<const void*, std::optional<TSNode>> answers_;
};

// node_text of last_descendant_of_kinds, or none.
std::optional<std::string> last_descendant_text(TSNode node, std::string_view source,
                                                std::initializer_list<std::string_view> kinds);

}  // namespace holvek::parser
