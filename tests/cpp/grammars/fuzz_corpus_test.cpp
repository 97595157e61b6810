// Replays the fuzzing regression corpus (tests/fuzz/corpus/<language>/):
// every input parses to a tree whose nodes all lie inside the input, and the
// whole tree can be walked.
#include "tree_sexp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

extern "C" const TSLanguage *tree_sitter_markdown(void);
extern "C" const TSLanguage *tree_sitter_terraform(void);

namespace {

using namespace holvek::test;

std::string read_file(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Checks every node's range; returns the node count.
size_t check_tree(TSNode root, size_t length) {
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  size_t count = 0;
  for (;;) {
    TSNode node = ts_tree_cursor_current_node(&cursor);
    EXPECT_LE(ts_node_start_byte(node), ts_node_end_byte(node));
    EXPECT_LE(ts_node_end_byte(node), length);
    count++;
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool moved = false;
    while (!moved) {
      if (ts_tree_cursor_goto_next_sibling(&cursor)) {
        moved = true;
      } else if (!ts_tree_cursor_goto_parent(&cursor)) {
        ts_tree_cursor_delete(&cursor);
        return count;
      }
    }
  }
}

void replay(const char *folder, const TSLanguage *language, const char *root_type) {
  std::filesystem::path dir = std::filesystem::path(HOLVEK_SOURCE_DIR) / "tests/fuzz/corpus" / folder;
  size_t files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().string());
    std::string text = read_file(entry.path());
    TreePtr tree = parse(language, text);
    ASSERT_TRUE(tree);
    TSNode root = ts_tree_root_node(tree.get());
    // Input that recovery cannot fit under the root rule gives an ERROR root.
    std::string type = ts_node_type(root);
    EXPECT_TRUE(type == root_type || type == "ERROR") << type;
    EXPECT_GT(check_tree(root, text.size()), 0u);
    files++;
  }
  EXPECT_GT(files, 0u);
}

TEST(GrammarFuzzCorpus, Markdown) { replay("markdown", tree_sitter_markdown(), "document"); }
TEST(GrammarFuzzCorpus, Terraform) { replay("terraform", tree_sitter_terraform(), "config_file"); }

}  // namespace
