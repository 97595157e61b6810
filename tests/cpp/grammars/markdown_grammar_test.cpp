// Trees of the Markdown language, parsed by the real runtime with the
// generated tables and the external scanner.
#include "tree_sexp.h"

#include <gtest/gtest.h>

#include <string>

// Parses short Markdown texts and checks the result at three depths: the shape of the whole tree,
// the exact source text of single nodes, and one field lookup through nested sections. The first
// two run over tables of cases, so new behaviour is usually covered by adding a row; the third
// walks its tree by hand. Each case gets a tree of its own from this language function, and the
// nodes taken from it are used only while that tree is alive.
extern "C" const TSLanguage *tree_sitter_markdown(void);

namespace {

using namespace holvek::test;

// One row of the shape table. The whole printed tree is compared as a string, so an added node, a
// lost field or a different nesting fails the row even where the rest matches.
struct TreeCase {
  // Shown in the trace of a failure; it has no part in the comparison.
  const char *name;
  const char *input;
  // Nesting of the parentheses is what shows section levels. For "# A", "### C", "## B" the
  // sections of C and B stand side by side inside that of A: level 3 nests directly under 1, then
  // level 2 closes 3 but not 1.
  const char *expected;
};

// Named nodes with fields; anonymous tokens only where the case says so.
const TreeCase kTrees[] = {
    {"empty input", "", "(document)"},
    {"blank lines only", "\n\n", "(document (section))"},
    {"blank line before heading", "\n# A\n",
     "(document (section) (section (atx_heading (atx_h1_marker) heading_content: (inline))))"},
    {"sections nest by level", "Intro\n# A\n## B\ntext\n# C\n",
     "(document (section (paragraph (inline))) (section (atx_heading (atx_h1_marker) "
     "heading_content: (inline)) (section (atx_heading (atx_h2_marker) heading_content: (inline)) "
     "(paragraph (inline)))) (section (atx_heading (atx_h1_marker) heading_content: (inline))))"},
    {"skipped level nests", "# A\n### C\n## B\n",
     "(document (section (atx_heading (atx_h1_marker) heading_content: (inline)) (section "
     "(atx_heading (atx_h3_marker) heading_content: (inline))) (section (atx_heading "
     "(atx_h2_marker) heading_content: (inline)))))"},
    {"shallower heading closes", "## B\n# A\n",
     "(document (section (atx_heading (atx_h2_marker) heading_content: (inline))) (section "
     "(atx_heading (atx_h1_marker) heading_content: (inline))))"},
    {"setext heading opens no section", "# A\nx\n===\n",
     "(document (section (atx_heading (atx_h1_marker) heading_content: (inline)) "
     "(setext_heading heading_content: (paragraph (inline)) (setext_h1_underline))))"},
    {"heading marker alone", "#\n", "(document (section (atx_heading (atx_h1_marker))))"},
    {"seven hashes are text", "####### x\n", "(document (section (paragraph (inline))))"},
    {"heading in block quote", "> # A\n",
     "(document (section (block_quote (block_quote_marker) (section (atx_heading "
     "(atx_h1_marker) heading_content: (inline))))))"},
    {"minus front matter", "---\ntitle: x\n---\n# A\n",
     "(document (minus_metadata) (section (atx_heading (atx_h1_marker) heading_content: "
     "(inline))))"},
    {"plus front matter", "+++\nx\n+++\n", "(document (plus_metadata))"},
    {"front matter only at the start", "a\n\n---\nx\n---\n",
     "(document (section (paragraph (inline)) (thematic_break) (setext_heading "
     "heading_content: (paragraph (inline)) (setext_h2_underline))))"},
    {"directive comment ends paragraph", "para\n<!-- blocked-by docs/x.md -->\n",
     "(document (section (paragraph (inline)) (directive_comment)))"},
    {"plain comment is an html block", "<!-- see docs/x.md -->\n",
     "(document (section (html_block \"/\" \".\" \"-->\")))"},
    {"checked task", "- [x] done\n",
     "(document (section (list (list_item (list_marker_minus) (task_list_marker_checked) "
     "(paragraph (inline))))))"},
    {"unchecked task", "- [ ] open\n",
     "(document (section (list (list_item (list_marker_minus) (task_list_marker_unchecked) "
     "(paragraph (inline))))))"},
    {"task marker text elsewhere", "a [x] b\n", "(document (section (paragraph (inline))))"},
    {"[x] starts no label", "[x]: /url\n", "(document (section (paragraph (inline))))"},
    {"link reference definition", "[y]: /url\n",
     "(document (section (link_reference_definition (link_label) (link_destination))))"},
    {"lists never mix markers", "- a\n* b\n",
     "(document (section (list (list_item (list_marker_minus) (paragraph (inline)))) (list "
     "(list_item (list_marker_star) (paragraph (inline))))))"},
    {"title on the next line", "[a]: b\n\"t\"\n",
     "(document (section (link_reference_definition (link_label) (link_destination) "
     "(link_title))))"},
    {"definition then paragraph", "[a]: b\nc\n",
     "(document (section (link_reference_definition (link_label) (link_destination)) "
     "(paragraph (inline))))"},
    {"pipe table", "| a | b |\n|:-:|---|\n| c |   |\n",
     "(document (section (pipe_table (pipe_table_header (pipe_table_cell) (pipe_table_cell)) "
     "(pipe_table_delimiter_row (pipe_table_delimiter_cell (pipe_table_align_left) "
     "(pipe_table_align_right)) (pipe_table_delimiter_cell)) (pipe_table_row (pipe_table_cell) "
     "(pipe_table_cell)))))"},
    {"entity in a title", "[a]: b \"&copy;\"\n",
     "(document (section (link_reference_definition (link_label) (link_destination) "
     "(link_title (entity_reference)))))"},
    {"entity in a paragraph is text", "&copy; x\n", "(document (section (paragraph (inline))))"},
    {"info string language", "```python,ignore\nx\n```\n",
     "(document (section (fenced_code_block (fenced_code_block_delimiter) (info_string "
     "(language)) (block_continuation) (code_fence_content (block_continuation)) "
     "(fenced_code_block_delimiter))))"},
    {"fence run inside a line closes nothing", "```\nabc```\n# Inner\n```\n",
     "(document (section (fenced_code_block (fenced_code_block_delimiter) (block_continuation) "
     "(code_fence_content (block_continuation) (block_continuation)) "
     "(fenced_code_block_delimiter))))"},
    {"comment block end token", "<!--\nx\n-->\n",
     "(document (section (html_block (block_continuation) (block_continuation) \"-->\")))"},
};

TEST(MarkdownGrammar, TreeShapes) {
  for (const TreeCase &c : kTrees) {
    SCOPED_TRACE(c.name);
    TreePtr tree = parse(tree_sitter_markdown(), c.input);
    // Stops the whole test, not just this row, because the root of a null tree cannot be asked
    // for.
    ASSERT_TRUE(tree);
    std::string expected = c.expected;
    // A double quote in the expected text is the switch: anonymous tokens are printed in quotes,
    // so a row that names one, such as "-->", gets the tree printed with them and must list each
    // one that appears. Rows without a quote are compared on named nodes alone, and an unexpected
    // anonymous token goes unnoticed there.
    bool anonymous = expected.find('"') != std::string::npos;
    EXPECT_EQ(sexp(ts_tree_root_node(tree.get()), anonymous), expected);
  }
}

// Texts of the nodes the extractor reads.
TEST(MarkdownGrammar, NodeTexts) {
  // Each row gives an input, a node type to look for, and the exact source text that node must
  // cover. Spaces and line ends count: the heading marker includes its two leading blanks, a cell
  // keeps the blank after "a", and a directive comment takes in its newline.
  struct Case {
    const char *input;
    const char *type;
    const char *text;
  } cases[] = {
      {"  # A\n", "atx_h1_marker", "  #"},
      {"# Title ##\n", "inline", "Title ##"},
      {"[a]: <b c>\n", "link_destination", "<b c>"},
      {"```python,ignore\nx\n```\n", "language", "python"},
      {"| a |   |\n|---|---|\n", "pipe_table_cell", "a "},
      {"|   | a |\n|---|---|\n", "pipe_table_cell", "   "},
      {"<!-- blocked-by x -->\n", "directive_comment", "<!-- blocked-by x -->\n"},
      {"[a]: b \"&#1234567;\"\n", "numeric_character_reference", "&#1234567;"},
      {"[a]: b \"&#x10FFFF;\"\n", "numeric_character_reference", "&#x10FFFF;"},
      {"```&copy;\n```\n", "entity_reference", "&copy;"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    TreePtr tree = parse(tree_sitter_markdown(), c.input);
    // Only one node of the type is compared, so the order of the input matters: "| a |   |" tests
    // the filled cell and "|   | a |" the blank one. The node refers into the tree, which
    // therefore has to stay in a variable until the text has been read.
    TSNode node = find_first(ts_tree_root_node(tree.get()), c.type);
    // A type that does not occur gives a null node, which has no text to read.
    ASSERT_FALSE(ts_node_is_null(node));
    EXPECT_EQ(node_text(node, c.input), c.text);
  }
  // Too many digits: no reference at all.
  for (const char *input : {"[a]: b \"&#12345678;\"\n", "[a]: b \"&#x1234567;\"\n"}) {
    // Each input is one digit past a length accepted above: eight decimal digits where seven pass,
    // and seven hexadecimal digits where six pass. Together the two sets of rows pin the limit
    // from both sides.
    SCOPED_TRACE(input);
    TreePtr tree = parse(tree_sitter_markdown(), input);
    EXPECT_TRUE(ts_node_is_null(find_first(ts_tree_root_node(tree.get()),
                                           "numeric_character_reference")));
  }
}

// A nested section answers the heading_content field through its hidden
// heading rule; a top-level one does not.
TEST(MarkdownGrammar, HeadingContentThroughSections) {
  // The second heading is one level deeper, so its section becomes a child of the first one; with
  // two headings of equal level there would be no nested section to ask.
  std::string input = "# A\n## B\n";
  TreePtr tree = parse(tree_sitter_markdown(), input);
  TSNode top = ts_node_named_child(ts_tree_root_node(tree.get()), 0);
  // The last argument is the length of the field name, 15 characters without the ending NUL, and
  // has to change with the name. Code that wants the heading of a top-level section must go
  // through its atx_heading child, which carries the field itself.
  EXPECT_TRUE(ts_node_is_null(ts_node_child_by_field_name(top, "heading_content", 15)));
  // Named child 0 of the top section is its own heading, so the nested section is child 1.
  TSNode nested = ts_node_named_child(top, 1);
  // Guards the index above: if the tree's shape changed, the lookup below would be asking some
  // other node.
  ASSERT_STREQ(ts_node_type(nested), "section");
  TSNode content = ts_node_child_by_field_name(nested, "heading_content", 15);
  ASSERT_FALSE(ts_node_is_null(content));
  // The field covers the heading's text alone, without the marker, the blank after it or the
  // newline.
  EXPECT_EQ(node_text(content, input), "B");
}

}  // namespace
