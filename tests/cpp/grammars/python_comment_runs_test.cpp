// The Python scanner's indentation loop over runs of comment lines
// (deps/patches/tree-sitter-python-comment-runs.patch): the trees are those
// the grammar always gave, and a run is read through once, not once for
// each of its lines.
#include "grammar_test_util.h"
#include "tree_sexp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
const TSLanguage *tree_sitter_python(void);
}

namespace holvek::test {
namespace {

// Where the scanner's reads are added up; null: not counting.
thread_local uint64_t *bytes_scanned = nullptr;

ScanFunction python_scan = nullptr;

// The grammar's scan, adding how far it moved the lexer.
bool counting_scan(void *payload, TSLexer *lexer, const bool *valid_symbols) {
  uint32_t before = lexer->get_byte_offset(lexer);
  bool found = python_scan(payload, lexer, valid_symbols);
  if (bytes_scanned != nullptr) *bytes_scanned += lexer->get_byte_offset(lexer) - before;
  return found;
}

const TSLanguage *counting_python() {
  static TSLanguage record = with_scan(tree_sitter_python(), &counting_scan, &python_scan);
  return &record;
}

struct TreeCase {
  const char *name;
  std::string source;
  std::string tree;
};

// Comment lines deeper, level with and shallower than their block, before
// dedents of one and more levels, inside brackets, after a backslash
// continuation, before an except clause and before strings.
std::vector<TreeCase> tree_cases() {
  return {
      {"levels", "def f():\n    x = 1\n        # deeper\n    # same\n  # less\n# zero\n\n    # back\n    y = 2\n# end\n",
       "(module (function_definition name: (identifier) parameters: (parameters) body: (block (expression_statement "
       "(assignment left: (identifier) right: (integer))) (comment) (comment) (comment) (comment) (comment) "
       "(expression_statement (assignment left: (identifier) right: (integer))))) (comment))"},
      {"dedents", "class A:\n    def f(self):\n        if x:\n            pass\n# c\n        # c2\n    # c3\n# c4\n"
                  "    def g(self):\n        pass\n# t\n",
       "(module (class_definition name: (identifier) body: (block (function_definition name: (identifier) "
       "parameters: (parameters (identifier)) body: (block (if_statement condition: (identifier) consequence: "
       "(block (pass_statement))))) (comment) (comment) (comment) (comment) (function_definition name: "
       "(identifier) parameters: (parameters (identifier)) body: (block (pass_statement))))) (comment))"},
      {"continuation", "if a:\n    b\n    # c \\\n    # d\n\\\n# e\n    f\n",
       "(module (if_statement condition: (identifier) consequence: (block (expression_statement (identifier)) "
       "(comment) (comment) (line_continuation) (comment) (expression_statement (identifier)))))"},
      {"brackets and strings", "def f():\n    x = (1,\n    # in brackets\n# zero\n    2)\n    # after\n'''s'''\n"
                               "# q\n    \"x\"\n",
       "(module (function_definition name: (identifier) parameters: (parameters) body: (block (expression_statement "
       "(assignment left: (identifier) right: (tuple (integer) (comment) (comment) (integer)))) (comment))) "
       "(expression_statement (string (string_start) (string_content) (string_end))) (comment) "
       "(expression_statement (string (string_start) (string_content) (string_end))))"},
      {"tabs and form feeds", "class A:\n  def f():\n    return 1\n  # a\n# b\n  # c\n\t# tab\n\f# ff\n  \\\n  # bs\nx = 1\n",
       "(module (class_definition name: (identifier) body: (block (function_definition name: (identifier) "
       "parameters: (parameters) body: (block (return_statement (integer)))) (comment))) (comment) (comment) "
       "(comment) (comment) (line_continuation) (comment) (expression_statement (assignment left: (identifier) "
       "right: (integer))))"},
      {"except", "try:\n    pass\n# c\nexcept E:\n    pass\n    # d\n# e\nfinally:\n    pass\n",
       "(module (try_statement body: (block (pass_statement)) (comment) (except_clause value: (identifier) (block "
       "(pass_statement) (comment))) (comment) (finally_clause (block (pass_statement)))))"},
  };
}

TEST(PythonCommentRuns, TreesAsTheGrammarGives) {
  for (const TreeCase &c : tree_cases()) {
    SCOPED_TRACE(c.name);
    TreePtr tree = parse(tree_sitter_python(), c.source);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(sexp(ts_tree_root_node(tree.get())), c.tree);
  }
}

TEST(PythonCommentRuns, ARunIsReadOnce) {
  // A commented-out block inside a class, its lines at the class body's
  // indentation and at column 0: each comment line ends where the scanner
  // is asked again, and used to read the rest of the run from there.
  const int lines = 2000;
  for (const std::string &line : {std::string("    # def f(self): pass\n"), std::string("#    def f(self): pass\n")}) {
    SCOPED_TRACE(line);
    std::string source = "class A:\n    def f(self):\n        pass\n" + repeat(line, lines) +
                         "    def g(self):\n        pass\n";
    ParserPtr parser(ts_parser_new());
    ASSERT_TRUE(ts_parser_set_language(parser.get(), counting_python()));
    uint64_t scanned = 0;
    bytes_scanned = &scanned;
    TreePtr tree(ts_parser_parse_string(parser.get(), nullptr, source.data(), static_cast<uint32_t>(source.size())));
    bytes_scanned = nullptr;
    ASSERT_NE(tree, nullptr);
    EXPECT_LE(scanned, 3 * source.size());

    std::string method = "(function_definition name: (identifier) parameters: (parameters (identifier)) body: "
                         "(block (pass_statement)))";
    EXPECT_EQ(sexp(ts_tree_root_node(tree.get())),
              "(module (class_definition name: (identifier) body: (block " + method + " " +
                  times("(comment)", lines) + " " + method + ")))");
  }
}

}  // namespace
}  // namespace holvek::test
