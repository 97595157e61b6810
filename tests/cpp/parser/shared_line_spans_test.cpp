// Shared-line columns: which nodes of a parsed file get source_columns.
#include "parser/shared_line_spans.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "parser/dispatch.h"

namespace holvek::parser {
namespace {

// name -> its source_columns, for the nodes that have them.
std::map<std::string, std::string> marked(std::string_view path, std::string_view source) {
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, path, source);
  std::map<std::string, std::string> out;
  for (const ParsedNode& n : r.nodes)
    if (n.extra.contains(kSourceColumnsKey)) out[n.name] = n.extra[kSourceColumnsKey].dump();
  return out;
}

TEST(SharedLineColumns, OnlyNodesBesideEachOtherOnALine) {
  using M = std::map<std::string, std::string>;
  // A bundle: the first is cut at its end, the last at its start.
  EXPECT_EQ(marked("b.js", "function a(){}function b(){}function c(){}\n"),
            (M{{"a", "[null,14]"}, {"b", "[14,28]"}, {"c", "[28,null]"}}));
  // A node ending on the line where the next begins.
  EXPECT_EQ(marked("c.js", "function a(){\n} function b(){\n}\n"), (M{{"a", "[null,1]"}, {"b", "[2,null]"}}));
  // Nested on one line, or each on lines of its own: nothing.
  EXPECT_EQ(marked("d.js", "class A { m() { return 1; } }\n"), M{});
  EXPECT_EQ(marked("e.py", "class A:\n    def f(self): pass\n    def g(self): pass\n"), M{});
  // Lines of a block placed in the file are not the file's: left alone.
  EXPECT_EQ(marked("f.vue", "<script>function a(){}function b(){}</script>\n"), M{});
}

// Terraform blocks and JSON entries on one line: each node's document (the
// text its full-text row reads) is its own part of the line; blocks on
// lines of their own keep their lines whole.
TEST(SharedLineColumns, TerraformBlocksKeepTheirOwnText) {
  struct Case {
    std::string path;
    std::string source;
    std::vector<std::string> documents;  // of the nodes after the File node
  } cases[] = {
      {"main.tf", "resource \"a\" \"b0\" { x = 0 } resource \"a\" \"b1\" { x = 1 } resource \"a\" \"b2\" { x = 2 }\n",
       {"resource \"a\" \"b0\" { x = 0 }", "resource \"a\" \"b1\" { x = 1 }", "resource \"a\" \"b2\" { x = 2 }"}},
      {"main.tf", "variable \"a\" {}\nvariable \"b\" {\n  default = 1\n}\n",
       {"variable \"a\" {}", "variable \"b\" {\n  default = 1\n}"}},
      {"main.tf.json", "{\"resource\":{\"a\":{\"b0\":{\"x\":0},\"b1\":{\"x\":1},\"b2\":{\"x\":2}}}}\n",
       {"{\"resource\":{\"a\":{\"b0\":{\"x\":0}", "\"b1\":{\"x\":1}", "\"b2\":{\"x\":2}}}}"}},
      {"main.tf.json", "{\"variable\": {\"a\": {}, \"b\": {}}}",
       {"{\"variable\": {\"a\": {}", "\"b\": {}}}"}},
  };
  for (const Case& c : cases) {
    ParserCache cache;
    ParseResult r = parse_file(cache, std::nullopt, c.path, c.source);
    SourceLines lines(c.source);
    std::vector<std::string> documents;
    for (size_t i = 1; i < r.nodes.size(); ++i) {
      const ParsedNode& n = r.nodes[i];
      documents.push_back(source_window(lines, node_kind_name(n.kind), n.line_start, n.line_end,
                                        source_columns_of(n.extra)));
    }
    EXPECT_EQ(documents, c.documents) << c.source;
  }
}

}  // namespace
}  // namespace holvek::parser
