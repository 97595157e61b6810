// Parse results become store write records field by field, in order.
#include "parser/store_records.h"

#include <gtest/gtest.h>

namespace holvek::parser {
namespace {

// Converts a result of two nodes and one edge into store records and checks that order and values
// survive. Kinds turn into their text names and the shared path into a plain string.
TEST(StoreRecords, FieldsAndOrder) {
  ParseResult r;
  auto p = make_shared_path("a/b.go");
  r.nodes.push_back(make_file_node(p, "x\n", "go", false));
  ParsedNode f;
  f.kind = NodeKind::Test;
  f.name = "TestX";
  f.file_path = p;
  f.line_start = 2;
  f.line_end = 5;
  f.language = "go";
  // The empty parent must arrive as a present, empty string and not as an absent one.
  f.parent_name = "";
  f.params = "(t *testing.T)";
  f.is_test = true;
  f.extra["k"] = 1;
  r.nodes.push_back(f);
  r.edges.push_back(ParsedEdge{EdgeKind::TestedBy, "a/b.go::f", "a/b.go::TestX", p, 3, JsonValue::object()});
  auto [nodes, edges] = parse_result_to_store_records(std::move(r));
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].kind, "File");
  EXPECT_EQ(nodes[0].file_path, "a/b.go");
  EXPECT_EQ(nodes[0].line_end, 2);
  EXPECT_EQ(nodes[1].kind, "Test");
  EXPECT_EQ(nodes[1].parent_name, "");
  EXPECT_EQ(nodes[1].params, "(t *testing.T)");
  // No return type was set above, so the record must hold none.
  EXPECT_FALSE(nodes[1].return_type);
  EXPECT_TRUE(nodes[1].is_test);
  EXPECT_EQ(nodes[1].extra["k"], 1);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].kind, "TESTED_BY");
  EXPECT_EQ(edges[0].line, 3);
  EXPECT_EQ(edges[0].file_path, "a/b.go");
}

}  // namespace
}  // namespace holvek::parser
