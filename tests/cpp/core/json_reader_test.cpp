// The strict JSON reader: values, numbers, strings, errors with positions,
// and the object forms of NodeInput and EdgeInput.
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "graph/write_records.h"

namespace holvek {

namespace {

// Feeds JSON text to the reader and compares the outcome as one string. parse_outcome turns a
// parsed value back into compact text, or an error into its message with line and column, so one
// table can hold accepted and refused input alike. The later tests drive a JsonReader directly,
// for node and edge records and for single doubles. Accepted values pass through the JSON writer
// on their way to the comparison, so a change in its layout breaks expectations here too.
std::string parse_outcome(std::string_view text) {
  auto v = parse_json(text);
  if (!v) return "error: " + v.error().text();
  return write_json(*v);
}

}  // namespace

TEST(JsonReader, ValuesRoundTrip) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" {\"b\" : [1, -2, 3.5e0, true, null], \"a\" : {}}\n", R"({"a":{},"b":[1,-2,3.5,true,null]})"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"1E400", "error: number out of range at line 1 column 1"},
      {"1e-400", "0.0"},
      {R"("\u00e9\ud83d\ude00\/\t")", "\"\xC3\xA9\xF0\x9F\x98\x80/\\t\""},
      // A surrogate escape outside a pair is refused: stored as written it
      // would break every later reader of the text.
      {R"("\ud800x")", "error: lone leading surrogate in hex escape at line 1 column 2"},
      {R"("\ud800\u0041")", "error: lone leading surrogate in hex escape at line 1 column 2"},
      {R"({"x":"\udc00"})", "error: lone trailing surrogate in hex escape at line 1 column 7"},
      {R"({"k":1,"k":2})", R"({"k":2})"},
      {"[1,]", "error: trailing comma at line 1 column 4"},
      {"[1 2]", "error: expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "error: expected `:` at line 1 column 6"},
      {"{\"a\":1,}", "error: trailing comma at line 1 column 8"},
      {"{1:2}", "error: key must be a string at line 1 column 2"},
      {"{\"a\":1 \"b\":2}", "error: expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1", "error: EOF while parsing an object at line 1 column 6"},
      {"\"abc", "error: EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"01", "error: invalid number at line 1 column 2"},
      {"1.", "error: EOF while parsing a value at line 1 column 2"},
      {"1.x", "error: invalid number at line 1 column 3"},
      {"[true false]", "error: expected `,` or `]` at line 1 column 7"},
      {"nulL", "error: expected ident at line 1 column 4"},
      {"1 2", "error: trailing characters at line 1 column 3"},
  };
  // Errors point at the offending byte, counted from 1: in [1,] that is the bracket at column 4,
  // not the comma. Input that ends early is reported at its last byte, so an unclosed object of
  // six bytes gives column 6. Integers stay exact up to 18446744073709551615; one more turns into
  // a double.
  for (const auto& c : cases) EXPECT_EQ(parse_outcome(c.in), c.out) << c.in;

  std::string deep(127, '[');
  deep += std::string(127, ']');
  EXPECT_EQ(parse_outcome(deep).substr(0, 6), "[[[[[[");
  // The 127 arrays of deep are still accepted. One more around them makes 128, and the error falls
  // on the 128th opening bracket.
  EXPECT_EQ(parse_outcome("[" + deep + "]"), "error: recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, RecordObjectForms) {
  auto node = [](const std::string& text) -> std::string {
    JsonReader r(text);
    auto n = read_node_input_object(r);
    if (!n) return "error: " + n.error().text();
    // A parent_name that is absent and one that is null look the same here, while an absent
    // language shows as an empty field.
    return n->kind + "|" + n->name + "|" + n->language + "|" + n->parent_name.value_or("<none>") + "|" +
           std::to_string(n->line_start) + "|" + (n->is_test ? "test" : "-") + "|" + write_json(n->extra);
  };
  // The nested value of the unknown field has to be skipped whole, or the fields after it could
  // not be read.
  EXPECT_EQ(node(R"({"kind":"Function","name":"f","file_path":"a.py","line_start":3,"line_end":4,
                     "unknown":[1,{"x":2}],"parent_name":null,"is_test":true})"),
            "Function|f||<none>|3|test|null");
  EXPECT_EQ(node(R"({"kind":"File","name":"a","file_path":"a","line_start":1,"line_end":1,
                     "language":"go","parent_name":"P","extra":{"b":1,"a":2}})"),
            R"(File|a|go|P|1|-|{"a":2,"b":1})");
  // That a field is missing is known only once the object ends, so the column is that of the
  // closing brace, the 54th byte.
  EXPECT_EQ(node(R"({"kind":"File","name":"a","line_start":1,"line_end":1})"),
            "error: missing field `file_path` at line 1 column 54");
  // Records refuse a repeated key, at the opening quote of the second one, whereas parse_json
  // keeps the last value.
  EXPECT_EQ(node(R"({"kind":"File","kind":"x"})"), "error: duplicate field `kind` at line 1 column 16");
  // Null is accepted for parent_name but not for language, which must be a string when present.
  EXPECT_EQ(node(R"({"kind":"File","name":"a","file_path":"a","line_start":1,"line_end":1,"language":null})"),
            "error: invalid type: null, expected a string at line 1 column 82");
  EXPECT_EQ(node("[]"), "error: invalid type: sequence, expected struct NodeInput at line 1 column 1");

  JsonReader r(R"({"kind":"CALLS","source":"a","target":"b","file_path":"a.py"})");
  auto e = read_edge_input_object(r);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->line, 0);
  EXPECT_TRUE(e->extra.is_null());
  JsonReader missing(R"({"kind":"CALLS","source":"a","file_path":"a.py","line":2})");
  auto m = read_edge_input_object(missing);
  ASSERT_FALSE(m);
  // The message alone carries no position; text() adds it.
  EXPECT_EQ(m.error().message, "missing field `target`");
}

}  // namespace holvek

namespace holvek {

TEST(JsonReader, ReadF64TakesEveryNumber) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"1", "1.0"},
      {"-7", "-7.0"},
      {"0.25", "0.25"},
      {"1e2", "100.0"},
      {"18446744073709551615", "1.8446744073709552e19"},
      {"\"1\"", "error: invalid type: string \"1\", expected f64 at line 1 column 1"},
      {"null", "error: invalid type: null, expected f64 at line 1 column 1"},
  };
  for (const Case& c : cases) {
    JsonReader reader(c.in);
    auto v = reader.read_f64();
    std::string got;
    // The writer puts .0 after whole doubles, so 1 comes out as 1.0. 18446744073709551615 has no
    // exact double and rounds up to 2 to the 64th.
    if (v) {
      append_json_double(got, *v);
    } else {
      got = "error: " + v.error().text();
    }
    EXPECT_EQ(got, c.out) << c.in;
  }
}

}  // namespace holvek
