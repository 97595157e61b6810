// The own grammars' parser constructors give working parsers.
#include "parser/grammars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace holvek::parser {
namespace {

// Parses from scratch, with no earlier tree to reuse, and returns the type of the root node.
std::string root_type(TSParser* parser, const std::string& text) {
  TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(),
                                        static_cast<uint32_t>(text.size()));
  // The node refers into the tree, so its type is copied out before the tree is deleted.
  std::string type = ts_node_type(ts_tree_root_node(tree));
  ts_tree_delete(tree);
  return type;
}

TEST(OwnGrammarParsers, MarkdownAndTerraform) {
  ParserPtr markdown = new_markdown_parser();
  // Ends the test before a null parser could reach tree-sitter.
  ASSERT_TRUE(markdown);
  EXPECT_EQ(root_type(markdown.get(), "# Title\n"), "document");
  ParserPtr terraform = new_terraform_parser();
  ASSERT_TRUE(terraform);
  EXPECT_EQ(root_type(terraform.get(), "locals {}\n"), "config_file");
}

}  // namespace
}  // namespace holvek::parser
