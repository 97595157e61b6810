// The walkers' explicit stack: every node is handed the scope it was pushed
// with, in pre-order, although entries share stored scopes by index. The
// bounded join of a call's callee pieces.
#include "parser/lang/walk_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/grammars.h"

namespace holvek::parser {
namespace {

struct Visit {
  uint32_t start;
  std::string kind;
  std::string scope;
  bool operator==(const Visit&) const = default;
};

// The pushes a handler makes for `node` seen with `scope`: a block's last
// child gets a scope of its own and is pushed first, so the block's own
// scope is pushed again after a newer one; a function's children get its
// name; every other node's children keep the scope.
template <class Push>
void push_for(TSNode node, const std::string& scope, Push&& push) {
  std::vector<TSNode> children;
  for_each_child(node, [&](TSNode c) {
    children.push_back(c);
    return true;
  });
  std::string kind(kind_of(node));
  for (size_t i = children.size(); i-- > 0;) {
    if (kind == "block" && i + 1 == children.size())
      push(children[i], scope + "/last");
    else if (kind == "function_item")
      push(children[i], "fn@" + std::to_string(ts_node_start_byte(node)));
    else
      push(children[i], scope);
  }
}

TEST(ChildStack, HandsEveryNodeTheScopeItWasPushedWith) {
  const std::string src =
      "fn a() { let x = { b(); { c(); } }; fn d() { e(); } }\n"
      "fn f() { if g { h() } else { i() } }\n";
  ParserPtr parser = new_rust_parser();
  TreePtr tree = parse_source(parser.get(), src);
  ASSERT_TRUE(tree);
  TSNode root = ts_tree_root_node(tree.get());

  // The reference: every entry holds its own copy of its scope.
  std::vector<Visit> want;
  std::vector<std::pair<TSNode, std::string>> plain;
  push_for(root, "", [&](TSNode n, const std::string& s) { plain.emplace_back(n, s); });
  while (!plain.empty()) {
    auto [node, scope] = std::move(plain.back());
    plain.pop_back();
    want.push_back({ts_node_start_byte(node), std::string(kind_of(node)), scope});
    push_for(node, scope, [&](TSNode n, const std::string& s) { plain.emplace_back(n, s); });
  }

  std::vector<Visit> got;
  ChildStack<std::string> stack;
  stack.run(root, [&](TSNode node, const std::string& scope) {
    got.push_back({ts_node_start_byte(node), std::string(kind_of(node)), scope});
    push_for(node, scope, [&](TSNode n, const std::string& s) { stack.push_one(n, s); });
  });
  EXPECT_GT(got.size(), 50u);
  EXPECT_EQ(got, want);
}

TEST(JoinedTextWithin, JoinsTrimsAndBounds) {
  struct Case {
    std::vector<std::string_view> pieces;
    size_t limit;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{"System", ".", "load"}, 11, "System.load"},
      {{"System", ".", "load"}, 10, std::nullopt},
      // White space at the ends is trimmed across whole pieces before the
      // length counts; inside, it stays.
      {{"  ", " System", ".", "load \t", " "}, 11, "System.load"},
      {{"a", " ", "b"}, 3, "a b"},
      {{" ", "\xC2\xA0"}, 0, ""},
      {{}, 0, ""},
      // A long receiver exceeds the bound however short the rest.
      {{std::string_view("x.b().b().b().b()"), ".", "b"}, 12, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pieces));
    EXPECT_EQ(joined_text_within(c.pieces, c.limit), c.want);
  }
}

}  // namespace
}  // namespace holvek::parser
