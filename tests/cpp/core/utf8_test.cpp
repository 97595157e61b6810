// Tests of UTF-8 validation and lossy decoding: a fault anywhere in a
// long ASCII run, at its edges and after it.
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace holvek {
namespace {

TEST(Utf8, ValidityAtEveryPlaceOfALongText) {
  const std::string ascii(37, 'a');
  struct Case {
    std::string insert;
    bool valid;
  } cases[] = {
      {"", true},           {"\xC3\xA9", true},      {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
      {"\xEF\xBF\xBD", true}, {"\xFF", false},        {"\xC3", false},        {"\xE2\x82", false},
      {"\x80", false},      {"\xED\xA0\x80", false},  {"\xC0\xAF", false},
  };
  for (const Case& c : cases) {
    for (size_t at = 0; at <= ascii.size(); ++at) {
      std::string text = ascii.substr(0, at) + c.insert + ascii.substr(at);
      EXPECT_EQ(utf8_valid(text), c.valid) << at;
      std::string decoded = utf8_lossy(text);
      EXPECT_EQ(decoded == text, c.valid) << at;
      EXPECT_TRUE(utf8_valid(decoded)) << at;
    }
  }
}

}  // namespace
}  // namespace holvek
