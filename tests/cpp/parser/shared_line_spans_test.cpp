// Shared-line columns: which nodes of a parsed file get source_columns.
#include "parser/shared_line_spans.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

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

}  // namespace
}  // namespace holvek::parser
