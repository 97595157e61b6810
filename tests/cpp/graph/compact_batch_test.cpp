// The compact batch reader: error texts and positions on malformed input,
// and the exact-text rule for `extra`.
#include "graph/compact_batch.h"

#include <gtest/gtest.h>

namespace holvek {

namespace {

// A valid node has twelve positional elements. The four nulls are optional fields; the language
// before them and the boolean after them may not be null.
const char* kNode = R"(["Function","f","a.py",1,2,"python",null,null,null,null,false,{}])";
// A valid edge has six positional elements, with the line fifth and the free-form extra last.
const char* kEdge = R"(["CALLS","a.py::f","a.py::g","a.py",3,{}])";

// The text before the nodes is nine characters long, so the nodes argument starts at column 10
// and, when it is an empty list, the edges start at column 13. The expected columns below depend
// on this layout; changing the file name or the spacing shifts them.
std::string batch_with(const std::string& nodes, const std::string& edges = "[]",
                       const std::string& tail = R"("h",7)") {
  return R"([["a.py",)" + nodes + "," + edges + "," + tail + "]]";
}

// Success is turned into a marker string, so accepted and rejected inputs can be compared in the
// same way.
std::string read_error(const std::string& text) {
  auto r = read_compact_batch(text);
  if (r) return "<ok>";
  return r.error().message();
}

}  // namespace

TEST(CompactBatch, MalformedInputsGiveReaderErrors) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "json error: EOF while parsing a value at line 1 column 0"},
      {"  \n ", "json error: EOF while parsing a value at line 2 column 1"},
      {"{}", "json error: invalid type: map, expected a sequence at line 1 column 1"},
      {"\"x\"", "json error: invalid type: string \"x\", expected a sequence at line 1 column 1"},
      {"x", "json error: expected value at line 1 column 1"},
      {"[] []", "json error: trailing characters at line 1 column 4"},
      {"[", "json error: EOF while parsing a list at line 1 column 1"},
      {"[[\"a.py\",[],[],\"h\",7],", "json error: EOF while parsing a value at line 1 column 22"},
      {"[[\"a.py\",[],[],\"h\",7],]", "json error: trailing comma at line 1 column 23"},
      {"[[\"a.py\",[],[],\"h\",7] x", "json error: expected `,` or `]` at line 1 column 23"},
      {"[[\"a.py\",[],[],\"h\"]]", "json error: invalid length 4, expected a tuple of size 5 at line 1 column 19"},
      {"[[\"a.py\",[],[],\"h\",7,8]]", "json error: trailing characters at line 1 column 22"},
      {"[[\"a.py\",[],[],\"h\",7,]]", "json error: trailing comma at line 1 column 22"},
      {"[[\"a.py\",[],[],\"h\",7.5]]",
       "json error: invalid type: floating point `7.5`, expected i64 at line 1 column 20"},
      {"[[\"a.py\",[],[],\"h\",9223372036854775808]]",
       "json error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 20"},
      {"[[\"a.py\",[],[],null,7]]", "json error: invalid type: null, expected a string at line 1 column 16"},
      {"[[\"a.py\",{},[],\"h\",7]]", "json error: invalid type: map, expected a sequence at line 1 column 10"},
      {batch_with(R"([["Function","f","a.py",1,2,"python",null,null,null,null,false]])"),
       "json error: invalid length 11, expected tuple struct RawCompactNodeInput with 12 elements at line 1 "
       "column 72"},
      {batch_with(R"([["Function","f","a.py",1,2,null,null,null,null,null,false,{}]])"),
       "json error: invalid type: null, expected a string at line 1 column 38"},
      {batch_with(R"([["Function","f","a.py",1,2,"py",null,null,null,null,0,{}]])"),
       "json error: invalid type: integer `0`, expected a boolean at line 1 column 63"},
      {batch_with(R"([["Function","f","a.py",10.0,2,"py",null,null,null,null,false,{}]])"),
       "json error: invalid type: floating point `10.0`, expected i64 at line 1 column 34"},
      {batch_with(R"([{"kind":"Function"}])"),
       "json error: invalid type: map, expected tuple struct RawCompactNodeInput at line 1 column 11"},
      {batch_with("[]", R"([["CALLS","a","b","a.py",1]])"),
       "json error: invalid length 5, expected tuple struct RawCompactEdgeInput with 6 elements at line 1 "
       "column 39"},
      {batch_with("[]", R"([["CALLS","a","b","a.py",1,{"x":}]])"),
       "json error: expected value at line 1 column 45"},
      {batch_with("[]", R"([["CALLS","a","b","a.py",1,{"x":1,}]])"),
       "json error: trailing comma at line 1 column 47"},
      {"[[\"a.py\",[],[],\"h\",7]]\n\n  ]", "json error: trailing characters at line 3 column 3"},
      {"[[\"a\\q\"]]", "json error: invalid escape at line 1 column 6"},
      {"[[\"a.py\",[],[],\"h\",-]]", "json error: invalid number at line 1 column 21"},
      {"[[\"a.py\",[],[],tru", "json error: EOF while parsing a value at line 1 column 18"},
      {"[[\"a.py\",[],[],nul,1]]", "json error: expected ident at line 1 column 19"},
  };
  // The input is printed on failure, since the cases have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// The four levels are the batch, the file, its edge list and the edge. An extra of 123 levels
// makes 127 and is accepted; 124 makes 128 and is refused.
TEST(CompactBatch, RecursionLimitAndDeepExtra) {
  // The batch uses four levels; an extra may nest until 128 in total.
  auto deep_extra = [](int levels) {
    // Builds an extra of nested empty arrays, so deep_extra(2) puts [[]] in the edge's last
    // position. The brackets are balanced, which leaves depth as the only thing that can be wrong.
    return batch_with("[]", R"([["CALLS","a","b","a.py",1,)" + std::string(levels, '[') +
                                std::string(levels, ']') + "]]");
  };
  EXPECT_EQ(read_error(deep_extra(123)), "<ok>");
  // The first 36 characters are the message without its position, which differs with the depth of
  // the input.
  EXPECT_EQ(read_error(deep_extra(124)).substr(0, 36), "json error: recursion limit exceeded");
  // Far beyond the limit the reader must still return the same error, not recurse as deep as the
  // input goes.
  EXPECT_EQ(read_error(deep_extra(100000)).substr(0, 36), "json error: recursion limit exceeded");
}

// Whitespace between elements is accepted and dropped, while whitespace inside an extra belongs to
// its text and is kept.
TEST(CompactBatch, ExtraKeepsItsExactText) {
  std::string text = "[ [\"a.py\", [[\"Class\",\"C\",\"a.py\",1,9,\"python\",\"\",null,null,\"pub\",true,"
                     "{ \"z\" : [1, 2.50],\n \"a\":\"\\u00e9\" }]],"
                     "[[\"CALLS\",\"a.py::C\",\"<unresolved:g>\",\"a.py\",-1,null],"
                     "[\"CALLS\",\"x\",\"y\",\"a.py\",2,\"s\"]], \"\", -5 ] ]\n";
  auto files = read_compact_batch(text);
  ASSERT_TRUE(files) << files.error().message();
  ASSERT_EQ(files->size(), 1u);
  const auto& f = (*files)[0];
  EXPECT_EQ(f.file_path, "a.py");
  EXPECT_EQ(f.mtime_ns, -5);
  ASSERT_EQ(f.nodes.size(), 1u);
  // Nothing is parsed and written again: 2.50 keeps its zero, the escape stays undecoded, and the
  // spaces and the newline remain.
  EXPECT_EQ(f.nodes[0].extra, "{ \"z\" : [1, 2.50],\n \"a\":\"\\u00e9\" }");
  // An empty string is a present value, distinct from the null that leaves params unset. Treating
  // an empty parent as none happens later, when the qualified name is built.
  EXPECT_EQ(f.nodes[0].parent_name, std::optional<std::string>(""));
  EXPECT_FALSE(f.nodes[0].params);
  EXPECT_EQ(f.nodes[0].modifiers, std::optional<std::string>("pub"));
  EXPECT_TRUE(f.nodes[0].is_test);
  ASSERT_EQ(f.edges.size(), 2u);
  // A null extra stays the text null and does not become an empty object.
  EXPECT_EQ(f.edges[0].extra, "null");
  // Lines, like the modification time above, are signed and may be negative; the reader does not
  // check their range.
  EXPECT_EQ(f.edges[0].line, -1);
  EXPECT_EQ(f.edges[1].extra, "\"s\"");
  // Each sample row is wrapped in a list of its own, as the batch expects, to confirm that the
  // plain forms with null optional fields are accepted.
  EXPECT_EQ(read_error(batch_with(std::string("[") + kNode + "]", std::string("[") + kEdge + "]")), "<ok>");
}

}  // namespace holvek
