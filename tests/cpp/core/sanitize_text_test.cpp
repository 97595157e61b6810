// sanitize_text: control characters and the optional character cap.
#include "core/sanitize_text.h"

#include <gtest/gtest.h>

namespace holvek {
namespace {

TEST(SanitizeText, DropsControlsAndCapsByCharacters) {
  EXPECT_EQ(sanitize_text("a\rb\tc\x07" "d\n"), "ab\tcd\n");
  EXPECT_EQ(sanitize_text("\x7f\xc2\x85"), "\x7f\xc2\x85");  // DEL and C1 controls stay
  EXPECT_EQ(sanitize_text(std::string(300, 'x'), kSanitizeQueryCap), std::string(256, 'x'));
  EXPECT_EQ(sanitize_text(std::string(256, 'x') + "\n", kSanitizeQueryCap), std::string(256, 'x'));
  EXPECT_EQ(sanitize_text(std::string(300, 'x')).size(), 300u);
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xc3\xa9";  // é: two bytes, one character
  EXPECT_EQ(sanitize_text(wide, kSanitizeQueryCap).size(), 512u);
  EXPECT_EQ(sanitize_text(""), "");
}

}  // namespace
}  // namespace holvek
