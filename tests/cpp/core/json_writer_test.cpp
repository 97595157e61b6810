// Compact JSON text: escapes, raw UTF-8, float layout, writer commas and
// deep values.
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace holvek {

// Checks the JSON text appended to a caller's string at three levels: single strings and doubles,
// a streaming JsonWriter driven call by call, and whole JsonValue trees through write_json.
// Expected texts are compared byte for byte, so spacing, key order and number layout are all fixed
// here. Bytes that are not valid UTF-8 come out as U+FFFD, one for a cut-off sequence such as E4
// B8.
TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"/ and \x7f", "\"/ and \x7f\""},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
      {"bad\xFFtail\xE4\xB8", "\"bad\xEF\xBF\xBDtail\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(JsonWriter, FloatLayout) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {1.0, "1.0"},
      {0.8, "0.8"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {9.99e-6, "9.99e-6"},
      {1e16, "1e16"},
      {9999999999999998.0, "9999999999999998.0"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {1e-7, "1e-7"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {123.456, "123.456"},
      {100.0, "100.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.5e300, "1.5e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_double(out, c.in);
    EXPECT_EQ(out, c.out);
    double back = 0;
    std::from_chars(out.data(), out.data() + out.size(), back);
    // The text must read back as the very same double. Zero and minus zero compare equal here, so
    // only the text check above tells them apart.
    EXPECT_EQ(back, c.in) << out;
  }
  std::string out;
  append_json_double(out, std::nan(""));
  // JSON has no NaN, so null takes its place.
  EXPECT_EQ(out, "null");
}

TEST(JsonWriter, StreamingCommasAndRaw) {
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  w.string("a");
  w.begin_array();
  w.end_array();
  w.begin_object();
  w.key("z");
  w.int64(-3);
  w.key("a");
  // Raw text goes in as it stands, inner spaces included, yet still counts as the value of its
  // key: the next key gets its comma.
  w.raw("{ \"x\" : 1 }");
  w.key("n");
  w.null();
  w.end_object();
  w.uint64(18446744073709551615ull);
  w.boolean(false);
  w.float64(2.0);
  w.end_array();
  EXPECT_EQ(out, R"(["a",[],{"z":-3,"a":{ "x" : 1 },"n":null},18446744073709551615,false,2.0])");
}

TEST(JsonWriter, ValuesKeepSortedKeysAndSurviveDepth) {
  JsonValue v = JsonValue::object();
  v["b"] = JsonValue::array({1, -2, 0.5, nullptr, true, "s"});
  v["a"] = JsonValue::object();
  v["\xC3\xA9"] = 1u;
  // Keys are sorted by their bytes, so the one starting with C3 follows b whatever the order of
  // insertion.
  EXPECT_EQ(write_json(v), "{\"a\":{},\"b\":[1,-2,0.5,null,true,\"s\"],\"\xC3\xA9\":1}");
  EXPECT_EQ(write_json(JsonValue::array()), "[]");
  EXPECT_EQ(write_json(JsonValue("x")), "\"x\"");

  // Deep nesting is walked without recursion.
  JsonValue deep = JsonValue::array();
  for (int i = 0; i < 100000; ++i) {
    JsonValue outer = JsonValue::array();
    // Moving keeps each round cheap; a copy would duplicate the whole tree built so far.
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  std::string text = write_json(deep);
  // The innermost array and the 100000 around it give two brackets each.
  EXPECT_EQ(text.size(), 2u * 100001u);
}

}  // namespace holvek
