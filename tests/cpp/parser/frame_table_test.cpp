// The table of values a walker's frames name by index: every frame reads
// the value it was pushed with although values are dropped as the stack
// unwinds, and a file of many functions leaves the table holding the open
// subtrees' values, not one per node walked.
#include "parser/frame_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parser/grammars.h"
#include "parser/tree_util.h"

namespace holvek::parser {
namespace {

struct Frame {
  TSNode node;
  uint32_t value;
};

// Walks `src` the way the walkers do: a node's children are pushed with a
// value of their own (the node's kind under the value it was seen with)
// added while the stack stands where the children go, every third node
// also pushing its children under its own value, unchanged. Returns each
// node's value in pre-order beside the reference (every frame its own
// copy), and the most values the table held at once.
struct Walked {
  std::vector<std::string> got, want;
  size_t most_held = 0;
};

Walked walk(const std::string& src) {
  ParserPtr parser = new_rust_parser();
  TreePtr tree = parse_source(parser.get(), src);
  EXPECT_TRUE(tree);
  TSNode root = ts_tree_root_node(tree.get());
  Walked out;

  auto children_of = [](TSNode node) {
    std::vector<TSNode> children;
    for_each_child(node, [&](TSNode c) {
      children.push_back(c);
      return true;
    });
    std::reverse(children.begin(), children.end());
    return children;
  };
  auto derived = [](TSNode node, const std::string& value, size_t seen) {
    return seen % 3 == 0 ? value : value + "/" + std::string(kind_of(node));
  };

  std::vector<std::pair<TSNode, std::string>> plain{{root, ""}};
  for (size_t seen = 0; !plain.empty(); ++seen) {
    auto [node, value] = plain.back();
    plain.pop_back();
    out.want.push_back(value);
    for (TSNode c : children_of(node)) plain.emplace_back(c, derived(node, value, seen));
  }

  FrameTable<std::string> table;
  std::vector<Frame> stack{{root, table.add("", 0)}};
  for (size_t seen = 0; !stack.empty(); ++seen) {
    table.release(stack.size());
    Frame f = stack.back();
    stack.pop_back();
    const std::string& value = table[f.value];
    out.got.push_back(value);
    std::vector<TSNode> children = children_of(f.node);
    if (children.empty()) continue;
    uint32_t index = f.value;
    if (seen % 3 != 0) {
      index = table.add(derived(f.node, value, seen), stack.size());
      out.most_held = std::max(out.most_held, table.size());
    }
    for (TSNode c : children) stack.push_back({c, index});
  }
  return out;
}

TEST(FrameTable, EveryFrameReadsTheValueItWasPushedWith) {
  Walked w = walk(
      "fn a() { let x = { b(); { c(); } }; fn d() { e(); } }\n"
      "struct S { f: i32 }\nimpl S { fn g(&self) { if h { i() } else { j().k().l() } } }\n");
  EXPECT_GT(w.got.size(), 80u);
  EXPECT_EQ(w.got, w.want);
}

TEST(FrameTable, HoldsTheOpenSubtreesValuesOnly) {
  std::string src;
  for (int i = 0; i < 2000; ++i) src += "fn f" + std::to_string(i) + "() { g(" + std::to_string(i) + ").h(); }\n";
  Walked w = walk(src);
  EXPECT_EQ(w.got, w.want);
  EXPECT_GT(w.got.size(), 20000u);
  // A function's subtree is a dozen levels deep: what the walk holds
  // follows the depth, not the functions already walked.
  EXPECT_LT(w.most_held, 40u);
}

}  // namespace
}  // namespace holvek::parser
