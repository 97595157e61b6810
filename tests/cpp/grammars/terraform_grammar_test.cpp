// Trees of the Terraform language, parsed by the real runtime with the
// generated tables and the external scanner.
#include "tree_sexp.h"

#include <gtest/gtest.h>

#include <string>

// Parses short Terraform texts and compares the trees, written as S-expressions, with expected
// strings. Whole files go through tree_of; bare expressions go through value_of, which wraps them
// in a locals block, parses that and prints only the value node. Two tests look at something else:
// one at the error flag of the root, the other at the source bytes a node covers. Each helper call
// makes its own tree, so the cases share no state and their order does not matter.
extern "C" const TSLanguage *tree_sitter_terraform(void);

namespace {

using namespace holvek::test;

// One row of a table-driven test. The printed tree has to match byte for byte, including the
// single space between siblings and the field name before a child.
struct TreeCase {
  // A whole file in FileShapes, but only the text to the right of "v = " in ExpressionShapes.
  const char *input;
  // In ExpressionShapes a double quote in this string also switches the printing of anonymous
  // nodes on.
  const char *expected;
};

std::string tree_of(const std::string &text, bool anonymous = false) {
  // The tree stays in a named owner while sexp walks it, because a TSNode only points into its
  // tree and does not keep it alive.
  TreePtr tree = parse(tree_sitter_terraform(), text);
  return sexp(ts_tree_root_node(tree.get()), anonymous);
}

// The value expression of `v = <expr>` inside a locals block.
std::string value_of(const std::string &expr, bool anonymous = false) {
  // The line feed after the expression keeps the closing brace off its last line, so that a
  // heredoc's closing identifier stands there alone. The input x.0 becomes "locals {\n  v =
  // x.0\n}\n".
  std::string text = "locals {\n  v = " + expr + "\n}\n";
  TreePtr tree = parse(tree_sitter_terraform(), text);
  TSNode root = ts_tree_root_node(tree.get());
  // An error anywhere in the wrapped file returns the whole tree behind a prefix that no expected
  // string starts with, so the case fails and shows where parsing went wrong. Without this test an
  // error outside the value node would go unseen, since only that node is printed below.
  if (ts_node_has_error(root)) return "ERROR in " + sexp(root);
  // Document order puts a parent before its children, so the first attribute is the wrapper's own
  // v, whatever the expression contains.
  TSNode attribute = find_first(root, "attribute");
  // The number is the length of the field name in bytes and has to change along with the name.
  TSNode value = ts_node_child_by_field_name(attribute, "value", 5);
  // The walk starts at the value node itself, so the output begins with "(expression" and not with
  // "value: ".
  return sexp(value, anonymous);
}

// Anonymous nodes are left out here, so keywords, braces and equals signs do not show in the
// expected trees. Several rows pin down line feeds: one ends the expression before ".c", which
// then becomes an ERROR, while after "+" or inside brackets the expression goes on. A trailing
// comment lands inside the attribute, because the attribute runs on to the line feed behind it.
TEST(TerraformGrammar, FileShapes) {
  // Inside a locals body the words data and resource lose their special meaning: the first names
  // an attribute, the second opens a generic block whose two strings are both labels.
  const TreeCase cases[] = {
      {"", "(config_file)"},
      {"# only\n// comments\n/* here */\n",
       "(config_file (comment) (comment) (comment))"},
      {"resource \"a\" \"b\" {}",
       "(config_file (resource_block type: (string_lit) name: (string_lit) body: (block_body)))"},
      {"locals {}", "(config_file (locals_block body: (block_body)))"},
      {"variable \"x\" {}", "(config_file (variable_block name: (string_lit) body: (block_body)))"},
      // Labels without quotes, as HCL allows them.
      {"variable region {}\nresource aws_s3_bucket \"logs\" {}",
       "(config_file (variable_block name: (identifier) body: (block_body)) "
       "(resource_block type: (identifier) name: (string_lit) body: (block_body)))"},
      {"locals {\n  data = 1\n  settings \"l\" {}\n  resource \"a\" \"b\" {}\n}\n",
       "(config_file (locals_block body: (block_body (attribute name: (identifier) value: "
       "(expression (literal_value (numeric_lit)))) (block type: (identifier) label: "
       "(string_lit) body: (block_body)) (block type: (identifier) label: (string_lit) label: "
       "(string_lit) body: (block_body)))))"},
      {"locals {\n  a = b\n  .c\n}\n",
       "(config_file (locals_block body: (block_body (attribute name: (identifier) value: "
       "(expression (variable_expr (identifier)))) (ERROR (identifier)))))"},
      {"locals {\n  a = b +\n  c\n}\n",
       "(config_file (locals_block body: (block_body (attribute name: (identifier) value: "
       "(expression (operation (binary_operation left: (expression (variable_expr "
       "(identifier))) right: (expression (variable_expr (identifier))))))))))"},
      {"locals {\n  a = [b,\n  c]\n}\n",
       "(config_file (locals_block body: (block_body (attribute name: (identifier) value: "
       "(expression (collection_value (tuple (expression (variable_expr (identifier))) "
       "(expression (variable_expr (identifier))))))))))"},
      {"locals { a = 1 b = 2 }",
       "(config_file (locals_block body: (block_body (attribute name: (identifier) value: "
       "(expression (literal_value (numeric_lit)))) (attribute name: (identifier) value: "
       "(expression (literal_value (numeric_lit)))))))"},
      {"locals {\n  a = 1 # note\n}\n",
       "(config_file (locals_block body: (block_body (attribute name: (identifier) value: "
       "(expression (literal_value (numeric_lit))) (comment)))))"},
  };
  for (const TreeCase &c : cases) {
    // All rows share one EXPECT line, so the trace is what tells which input failed.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(tree_of(c.input), c.expected);
  }
}

// Each input is close to a valid one: a resource with one label, a locals block with a label, an
// attribute at file level, a function name of four parts where three are accepted, and 0X1F where
// 0x1F is a number.
TEST(TerraformGrammar, MisplacedInputLeavesErrors) {
  // The bytes C2 A0 are a no-break space in UTF-8, which does not count as a blank between tokens.
  for (const char *input : {"resource \"a\" {}", "locals \"x\" {}", "a = 1\n",
                            "locals {\n  a = f::g::h::i(x)\n}\n", "locals {\n  a = 1\xC2\xA0\n}\n",
                            "locals {\n  a = 0X1F\n}\n", "locals {\n  a = 1.\n}\n"}) {
    SCOPED_TRACE(input);
    TreePtr tree = parse(tree_sitter_terraform(), input);
    // The flag on the root covers errors at any depth, so the test does not depend on where
    // recovery places them.
    EXPECT_TRUE(ts_node_has_error(ts_tree_root_node(tree.get())));
  }
}

// Besides the plain shapes, the rows fix how operators group: && binds tighter than ||, == groups
// to the left, a conditional to the right, and a minus sign takes in a.b as a whole but only the a
// of a * b. Blanks matter too: my-var is one identifier, my - var a subtraction.
TEST(TerraformGrammar, ExpressionShapes) {
  const TreeCase cases[] = {
      {"\"x\"", "(expression (literal_value (string_lit)))"},
      {"\"\"", "(expression (literal_value (string_lit)))"},
      {"\"x${y}\"",
       "(expression (template_expr (quoted_template (template_interpolation (expression "
       "(variable_expr (identifier)))))))"},
      {"\"%{ if x }y%{ else }z%{ endif }\"",
       "(expression (template_expr (quoted_template (template_directive (template_if "
       "condition: (expression (variable_expr (identifier))))))))"},
      {"\"%{ for k, v in m }a%{ endfor }\"",
       "(expression (template_expr (quoted_template (template_directive (template_for key: "
       "(identifier) value: (identifier) collection: (expression (variable_expr "
       "(identifier))))))))"},
      {"<<EOF\nhello ${x}\nEOF",
       "(expression (template_expr (heredoc_template (heredoc_identifier) "
       "(template_interpolation (expression (variable_expr (identifier)))) "
       "(heredoc_identifier))))"},
      {"<<-EOT\n  x\n  EOT",
       "(expression (template_expr (heredoc_template (heredoc_identifier) "
       "(heredoc_identifier))))"},
      {"x.0", "(expression (expression (variable_expr (identifier))) (index key: (numeric_lit)))"},
      {"a.b.c",
       "(expression (expression (expression (variable_expr (identifier))) (get_attr name: "
       "(identifier))) (get_attr name: (identifier)))"},
      {"x.*.y[0]",
       "(expression (expression (variable_expr (identifier))) (splat (attr_splat (get_attr "
       "name: (identifier)) (index key: (expression (literal_value (numeric_lit)))))))"},
      {"x[*].a[0]",
       "(expression (expression (variable_expr (identifier))) (splat (full_splat (get_attr "
       "name: (identifier)) (index key: (expression (literal_value (numeric_lit)))))))"},
      {"a ? b : c ? d : e",
       "(expression (conditional condition: (expression (variable_expr (identifier))) "
       "true_val: (expression (variable_expr (identifier))) false_val: (expression "
       "(conditional condition: (expression (variable_expr (identifier))) true_val: "
       "(expression (variable_expr (identifier))) false_val: (expression (variable_expr "
       "(identifier)))))))"},
      {"a || b && c",
       "(expression (operation (binary_operation left: (expression (variable_expr "
       "(identifier))) operator: \"||\" right: (expression (operation (binary_operation left: "
       "(expression (variable_expr (identifier))) operator: \"&&\" right: (expression "
       "(variable_expr (identifier)))))))))"},
      {"a == b == c",
       "(expression (operation (binary_operation left: (expression (operation "
       "(binary_operation left: (expression (variable_expr (identifier))) operator: \"==\" "
       "right: (expression (variable_expr (identifier)))))) operator: \"==\" right: "
       "(expression (variable_expr (identifier))))))"},
      {"-a * b",
       "(expression (operation (binary_operation left: (expression (operation "
       "(unary_operation operator: \"-\" operand: (expression (variable_expr (identifier)))))) "
       "operator: \"*\" right: (expression (variable_expr (identifier))))))"},
      {"-a.b",
       "(expression (operation (unary_operation operator: \"-\" operand: (expression "
       "(expression (variable_expr (identifier))) (get_attr \".\" name: (identifier))))))"},
      {"provider::p::f(x)",
       "(expression (function_call name: (function_name (identifier) \"::\" (identifier) \"::\" "
       "(identifier)) \"(\" (function_arguments (expression (variable_expr (identifier)))) "
       "\")\"))"},
      {"f(a, b...)",
       "(expression (function_call name: (function_name (identifier)) \"(\" "
       "(function_arguments (expression (variable_expr (identifier))) \",\" (expression "
       "(variable_expr (identifier))) \"...\") \")\"))"},
      {"f(a, b,)",
       "(expression (function_call name: (function_name (identifier)) (function_arguments "
       "(expression (variable_expr (identifier))) (expression (variable_expr (identifier))))))"},
      {"{ for k, v in m : k => v... if v }",
       "(expression (for_expr (for_object_expr \"{\" \"for\" key: (identifier) key: \",\" "
       "value: (identifier) \"in\" collection: (expression (variable_expr (identifier))) \":\" "
       "key: (expression (variable_expr (identifier))) \"=>\" value: (expression "
       "(variable_expr (identifier))) \"...\" \"if\" (expression (variable_expr (identifier))) "
       "\"}\")))"},
      {"{ a = 1, b = 2, }",
       "(expression (collection_value (object (object_elem key: (expression (variable_expr "
       "(identifier))) value: (expression (literal_value (numeric_lit)))) (object_elem key: "
       "(expression (variable_expr (identifier))) value: (expression (literal_value "
       "(numeric_lit)))))))"},
      {"{ a = 1 b = 2 }",
       "(expression (collection_value (object (object_elem key: (expression (variable_expr "
       "(identifier))) value: (expression (literal_value (numeric_lit)))) (object_elem key: "
       "(expression (variable_expr (identifier))) value: (expression (literal_value "
       "(numeric_lit)))))))"},
      {"{ a: 1 }",
       "(expression (collection_value (object (object_elem key: (expression (variable_expr "
       "(identifier))) value: (expression (literal_value (numeric_lit)))))))"},
      {"{ true = 1 }",
       "(expression (collection_value (object (object_elem key: (expression (literal_value "
       "(bool_lit))) value: (expression (literal_value (numeric_lit)))))))"},
      {"1.5e-3", "(expression (literal_value (numeric_lit)))"},
      {"0x1F", "(expression (literal_value (numeric_lit)))"},
      {"my-var", "(expression (variable_expr (identifier)))"},
      {"my - var",
       "(expression (operation (binary_operation left: (expression (variable_expr "
       "(identifier))) right: (expression (variable_expr (identifier))))))"},
      {"null", "(expression (literal_value (null_lit)))"},
  };
  for (const TreeCase &c : cases) {
    SCOPED_TRACE(c.input);
    std::string expected = c.expected;
    // The printer writes quotes only around anonymous nodes, never from the source text, so a
    // quote in the expected tree can serve as the flag. The row for -a.b has one and must
    // therefore list every anonymous node, even the "."; the row for x.0 has none and lists named
    // nodes only.
    EXPECT_EQ(value_of(c.input, expected.find('"') != std::string::npos), expected);
  }
}

// The same words get other nodes elsewhere: resource opens a resource_block at file level, and
// true is a bool_lit as an object key, since such a key is parsed as an expression.
TEST(TerraformGrammar, KeywordsOnlyWhereValid) {
  // 'resource' and 'true' as attribute names are identifiers.
  EXPECT_EQ(tree_of("locals {\n  resource = 1\n  true = 2\n}\n"),
            "(config_file (locals_block body: (block_body (attribute name: (identifier) value: "
            "(expression (literal_value (numeric_lit)))) (attribute name: (identifier) value: "
            "(expression (literal_value (numeric_lit)))))))");
}

// An attribute's range runs past its value over the line feeds that follow, blank line included,
// and stops before the indentation of the next one. Code that cuts or replaces text by this range
// takes those line feeds along.
TEST(TerraformGrammar, AttributeRangeTakesItsLineFeeds) {
  std::string text = "locals {\n  a = 1\n\n  b = 2\n}\n";
  TreePtr tree = parse(tree_sitter_terraform(), text);
  TSNode attribute = find_first(ts_tree_root_node(tree.get()), "attribute");
  EXPECT_EQ(node_text(attribute, text), "a = 1\n\n");
  // Labels keep their quotes.
  std::string block = "data \"t\" \"n\" {}";
  // Kept in a variable of its own, since the data node below points into this tree.
  TreePtr block_tree = parse(tree_sitter_terraform(), block);
  // The block is the only child of the root, so index 0 finds it.
  TSNode data = ts_node_named_child(ts_tree_root_node(block_tree.get()), 0);
  // Node offsets count bytes of the parsed string, so node_text needs that same string. Here type
  // covers bytes 5 to 7 and name bytes 9 to 11, both quotes included.
  EXPECT_EQ(node_text(ts_node_child_by_field_name(data, "type", 4), block), "\"t\"");
  EXPECT_EQ(node_text(ts_node_child_by_field_name(data, "name", 4), block), "\"n\"");
}

}  // namespace
