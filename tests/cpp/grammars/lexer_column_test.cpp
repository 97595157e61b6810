// The column the tree-sitter runtime reports to external scanners
// (TSLexer.get_column, deps/patches/tree-sitter-lexer-column-memo.patch):
// code points from the start of the line, the same whether the runtime
// counts from the line start or continues an earlier count on the line, and
// never carried from one input to the next. The grammars whose scanners ask
// for it (Scala indentation, Bash and Perl heredocs, Perl POD) parse text
// after long lines to the trees they always gave.
#include "grammar_test_util.h"
#include "tree_sexp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The language record's layout, shared with the runtime.
#include "grammars/tree_sitter/parser.h"

extern "C" {
const TSLanguage *tree_sitter_scala(void);
const TSLanguage *tree_sitter_bash(void);
const TSLanguage *tree_sitter_perl(void);
}

namespace holvek::test {
namespace {

// Where the Scala scanner records the columns it sees; null: not recording.
thread_local std::vector<uint32_t> *recorded_columns = nullptr;

ScanFunction scala_scan = nullptr;

bool recording_scan(void *payload, TSLexer *lexer, const bool *valid_symbols) {
  if (recorded_columns != nullptr) recorded_columns->push_back(lexer->get_column(lexer));
  return scala_scan(payload, lexer, valid_symbols);
}

// A copy of the Scala language record whose external scanner first asks
// for the column and records it, then scans as the grammar does.
const TSLanguage *column_recording_scala() {
  static TSLanguage record = with_scan(tree_sitter_scala(), &recording_scan, &scala_scan);
  return &record;
}

// The columns the scanner saw while `parser` parsed `text`.
std::vector<uint32_t> columns_seen(TSParser *parser, const std::string &text) {
  std::vector<uint32_t> columns;
  recorded_columns = &columns;
  TreePtr tree(ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size())));
  recorded_columns = nullptr;
  return columns;
}

ParserPtr parser_for(const TSLanguage *language) {
  ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), language);
  return parser;
}

struct TreeCase {
  const char *name;
  const TSLanguage *(*language)();
  std::string source;
  std::string tree;
};

// Indentation and heredoc ends after a line of many tokens with multi-byte
// characters; the trees are those of the runtime before the column memo.
std::vector<TreeCase> tree_cases() {
  return {
      {"scala 3 indentation", tree_sitter_scala,
       "object \xC3\x96:\n"
       "  def f(x: Int) =\n"
       "    " + repeat("\xC3\xBC(1); ", 12) + "\n"
       "    if x > 0 then\n"
       "      " + repeat("\xC3\xA4(x); ", 12) + "\n"
       "    else\n"
       "      0\n"
       "  val y = 2\n"
       "  def g =\n"
       "    k(1)\n"
       "  end g\n"
       "val z = 3\n",
       "(compilation_unit (object_definition name: (identifier) body: (template_body (function_definition "
       "name: (identifier) parameters: (parameters (parameter name: (identifier) type: (type_identifier))) "
       "body: (indented_block " +
           times("(call_expression function: (identifier) arguments: (arguments (integer_literal)))", 12) +
           " (if_expression condition: (infix_expression left: (identifier) operator: (operator_identifier) "
           "right: (integer_literal)) consequence: (indented_block " +
           times("(call_expression function: (identifier) arguments: (arguments (identifier)))", 12) +
           ") alternative: (indented_block (integer_literal))))) (val_definition pattern: (identifier) value: "
           "(integer_literal)) (function_definition name: (identifier) body: (indented_block (call_expression "
           "function: (identifier) arguments: (arguments (integer_literal))))))) (val_definition pattern: "
           "(identifier) value: (integer_literal)))"},
      {"bash <<- heredoc", tree_sitter_bash,
       "f() {\n"
       "\tcat <<-EOF\n"
       "\t" + repeat("a $x ${y} $(b) \xC3\xA9 ", 12) + "\n"
       "\t$z tail\n"
       "\tEOF\n"
       "\techo after\n"
       "}\n",
       "(program (function_definition name: (word) body: (compound_statement (redirected_statement body: "
       "(command name: (command_name (word))) redirect: (heredoc_redirect (heredoc_start) (heredoc_body " +
           times("(simple_expansion (variable_name)) (heredoc_content) (expansion (variable_name)) "
                 "(heredoc_content) (command_substitution (command name: (command_name (word)))) "
                 "(heredoc_content)",
                 12) +
           " (simple_expansion (variable_name)) (heredoc_content)) (heredoc_end))) (command name: (command_name "
           "(word)) argument: (word)))))"},
      {"bash heredoc lines starting with expansions", tree_sitter_bash,
       "cat <<EOF\n" + repeat("\xC3\xA9 $x ", 12) + "\n$z\n  $w\nEOF\necho after\n",
       "(program (redirected_statement body: (command name: (command_name (word))) redirect: (heredoc_redirect "
       "(heredoc_start) (heredoc_body " +
           times("(simple_expansion (variable_name)) (heredoc_content)", 13) +
           ") (heredoc_end))) (command name: (command_name (word)) argument: (word)))"},
      {"perl <<~ heredoc", tree_sitter_perl,
       "sub f {\n"
       "  print <<~EOF;\n"
       "    " + repeat("a $x @y \xC3\xA9 ", 12) + "\n"
       "      $z tail\n"
       "    EOF\n"
       "  return 1;\n"
       "}\n",
       "(source_file (subroutine_declaration_statement name: (bareword) body: (block (expression_statement "
       "(ambiguous_function_call_expression function: (function) arguments: (heredoc_token))) (heredoc_content " +
           times("(scalar (varname)) (array (varname))", 12) +
           " (scalar (varname)) (heredoc_end)) (expression_statement (return_expression (number))))))"},
      {"perl POD after a long line", tree_sitter_perl,
       repeat("$x = 1; ", 12) + "\n=pod\n\ntext\n\n=cut\nmy $y = 2;\n",
       "(source_file " +
           times("(expression_statement (assignment_expression left: (scalar (varname)) right: (number)))", 12) +
           " (pod) (expression_statement (assignment_expression left: (variable_declaration variable: (scalar "
           "(varname))) right: (number))))"},
  };
}

TEST(LexerColumn, TextAfterLongLinesParsesAsBefore) {
  for (const TreeCase &c : tree_cases()) {
    SCOPED_TRACE(c.name);
    TreePtr tree = parse(c.language(), c.source);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(sexp(ts_tree_root_node(tree.get())), c.tree);
  }
}

TEST(LexerColumn, ScannersSeeCodePointColumns) {
  // Two-byte characters before each token: the columns count characters.
  ParserPtr parser = parser_for(column_recording_scala());
  EXPECT_EQ(columns_seen(parser.get(), "val \xC3\xA9 = \xC3\xBC.b(\xC3\xB6).c\n"),
            (std::vector<uint32_t>{0, 3, 7, 9, 11, 12, 14, 16, 0}));
}

TEST(LexerColumn, AnEarlierInputLeavesNoColumnBehind) {
  // The first input's last count on its line ends after two-byte
  // characters, at byte 5 and column 3. The second input's first count on
  // the same line comes after a longer first token: it must not continue
  // from there.
  const TSLanguage *scala = column_recording_scala();
  std::string second = "abcdefgh(1)\n";
  ParserPtr reused = parser_for(scala);
  columns_seen(reused.get(), "\xC3\xA9\xC3\xA9 x");
  ParserPtr fresh = parser_for(scala);
  EXPECT_EQ(columns_seen(reused.get(), second), columns_seen(fresh.get(), second));
  EXPECT_EQ(columns_seen(fresh.get(), second), (std::vector<uint32_t>{0, 8, 9, 11, 0}));
}

}  // namespace
}  // namespace holvek::test
