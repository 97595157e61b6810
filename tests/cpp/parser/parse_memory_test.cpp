// The counting allocator of the tree-sitter runtime: a parse past the
// arena threshold builds the same tree from mappings of its own, and those
// are given back when the tree is deleted, on another thread too.
#include "parser/parse_memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "parser/grammars.h"
#include "parser/tree_util.h"

namespace holvek::parser {
namespace {

// Every node's symbol and byte span, in document order.
std::string tree_text(TSTree* tree) {
  std::string out;
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  for (bool more = true; more;) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    out += std::to_string(ts_node_symbol(node)) + ":" + std::to_string(ts_node_start_byte(node)) + "-" +
           std::to_string(ts_node_end_byte(node)) + " ";
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        more = false;
        break;
      }
    }
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

TEST(ParseMemory, ALargeParseTakesMappingsThatGoWithItsTreeOnAnyThread) {
  // A few hundred kilobytes of varied statements take over 64 MiB of trees.
  std::string source;
  for (int i = 0; i < 30000; ++i) {
    const std::string n = std::to_string(i);
    source += "x" + n + " = f(a, [b, " + n + "], {'k': c.d})\nif x" + n + ":\n    y = -x" + n + " ** 2\n";
  }
  ParserPtr parser = new_python_parser();
  const std::string plain = tree_text(parse_source(parser.get(), source).get());

  begin_file_parse_memory();
  const int64_t before = thread_parse_memory();
  TreePtr tree = parse_source(parser.get(), source);
  const int64_t taken = thread_parse_memory() - before;
  end_file_parse_memory();
  ASSERT_TRUE(tree);
  ASSERT_GT(taken, 2 * kParseArenaThreshold) << taken;
  EXPECT_EQ(tree_text(tree.get()), plain);

  // Deleted on another thread: that thread's count falls by what the parse
  // mapped, so the mappings went back to the system.
  int64_t given_back = 0;
  std::thread([&] {
    const int64_t start = thread_parse_memory();
    tree.reset();
    given_back = start - thread_parse_memory();
  }).join();
  EXPECT_GT(given_back, taken - 2 * kParseArenaThreshold);

  // Outside a file the runtime takes blocks from the C library alone.
  const int64_t outside = thread_parse_memory();
  TreePtr again = parse_source(parser.get(), source);
  EXPECT_EQ(tree_text(again.get()), plain);
  again.reset();
  EXPECT_LT(thread_parse_memory() - outside, kParseArenaThreshold);
}

}  // namespace
}  // namespace holvek::parser
