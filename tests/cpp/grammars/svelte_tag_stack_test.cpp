// The Svelte scanner's stack of open tags, restored before every call
// (deps/patches/tree-sitter-svelte-tag-stack.patch): nested elements deeper
// than the saved state holds, and custom tags whose long names fill it
// after a few, still close where they open.
#include "grammar_test_util.h"
#include "tree_sexp.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
const TSLanguage *tree_sitter_svelte(void);
}

namespace holvek::test {
namespace {

// The tree of `depth` elements, each the only child of the one before.
std::string nested_elements(int depth) {
  std::string out = "(document";
  for (int i = 0; i < depth; ++i) out += " (element (start_tag (tag_name))";
  for (int i = 0; i < depth; ++i) out += " (end_tag (tag_name)))";
  return out + ")";
}

TEST(SvelteTagStack, NestedElementsCloseWhereTheyOpen) {
  const std::string custom = "x-" + std::string(250, 'a');
  struct Case {
    const char *name;
    std::string open;
    std::string close;
    int depth;
  };
  const Case cases[] = {
      {"div", "<div>", "</div>", 1500},
      {"custom tag", "<" + custom + ">", "</" + custom + ">", 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TreePtr tree = parse(tree_sitter_svelte(), repeat(c.open, c.depth) + repeat(c.close, c.depth));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(sexp(ts_tree_root_node(tree.get())), nested_elements(c.depth));
  }
}

}  // namespace
}  // namespace holvek::test
