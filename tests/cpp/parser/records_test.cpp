// Compact JSON form of parse results.
#include "parser/records.h"

#include <gtest/gtest.h>

namespace holvek::parser {
namespace {

// Builds parse results by hand, converts them to compact JSON or to a pair of JSON values, and
// compares the layout. A node is a positional array of twelve values and an edge one of six, so a
// field that moves changes the result. The last two tests pin the rules for qualified names and
// line counts.
TEST(CompactJson, EmptyResultAndFileOnly) {
  EXPECT_EQ(parse_result_to_compact_json(ParseResult{}), "[[],[]]");

  ParseResult r;
  auto path = make_shared_path("pkg/util.go");
  // Three line feeds give an end line of 4, because the count is the line feeds plus one.
  r.nodes.push_back(make_file_node(path, "a\nb\nc\n", "go", false));
  EXPECT_EQ(parse_result_to_compact_json(std::move(r)),
            R"([[["File","pkg/util.go","pkg/util.go",1,4,"go",null,null,null,null,false,{}]],[]])");
}

TEST(CompactJson, EscapesEmptyParentSortedExtraAndNumbers) {
  ParseResult r;
  auto path = make_shared_path("a\"b\\c\td\x01.py");
  ParsedNode n;
  n.kind = NodeKind::Function;
  n.name = "naïve";
  n.file_path = path;
  n.line_start = 2;
  n.line_end = 3;
  n.language = "python";
  // An empty parent is written as "", unlike an absent one, which becomes null.
  n.parent_name = "";
  n.params = "(x)";
  n.is_test = true;
  // Inserted as b then a, but written with a first.
  n.extra["b"] = 1;
  n.extra["a"] = 0.8;
  r.nodes.push_back(std::move(n));
  ParsedEdge e;
  e.kind = EdgeKind::CrossArtifact;
  e.source = "s/x";
  e.target = "t";
  e.file_path = path;
  e.line = 7;
  // A floating 1.0 keeps its fraction in the text, while the integer 2 gets none.
  e.extra["confidence"] = 1.0;
  e.extra["count"] = 2;
  r.edges.push_back(std::move(e));
  EXPECT_EQ(parse_result_to_compact_json(std::move(r)),
            "[[[\"Function\",\"naïve\",\"a\\\"b\\\\c\\td\\u0001.py\",2,3,\"python\",\"\",\"(x)\",null,null,true,"
            "{\"a\":0.8,\"b\":1}]],"
            "[[\"CROSS_ARTIFACT\",\"s/x\",\"t\",\"a\\\"b\\\\c\\td\\u0001.py\",7,{\"confidence\":1.0,\"count\":2}]]]");
}

TEST(CompactJson, JsonValueFormKeepsLayout) {
  ParseResult r;
  auto path = make_shared_path("x.rs");
  r.nodes.push_back(make_file_node(path, "", "rust", false));
  r.edges.push_back(ParsedEdge{EdgeKind::DependsOn, "a", "b", path, 1, JsonValue::object()});
  auto [nodes, edges] = parse_result_to_json_value(std::move(r));
  ASSERT_EQ(nodes.size(), 1u);
  ASSERT_EQ(nodes[0].size(), 12u);
  EXPECT_TRUE(nodes[0][6].is_null());
  EXPECT_EQ(nodes[0][4], 1);
  ASSERT_EQ(edges[0].size(), 6u);
  EXPECT_EQ(edges[0][0], "DEPENDS_ON");
}

TEST(QualifiedName, EmptyParentCountsAsAbsent) {
  EXPECT_EQ(qualified_name("a.py", std::nullopt, "f"), "a.py::f");
  EXPECT_EQ(qualified_name("a.py", std::string(""), "f"), "a.py::f");
  EXPECT_EQ(qualified_name("a.py", std::string("C"), "f"), "a.py::C.f");
}

TEST(LineCount, OnlyLineFeedsCount) {
  EXPECT_EQ(line_count(""), 1);
  EXPECT_EQ(line_count("a\nb"), 2);
  EXPECT_EQ(line_count("a\nb\n"), 3);
  EXPECT_EQ(line_count("a\rb\r"), 1);
}

}  // namespace
}  // namespace holvek::parser
