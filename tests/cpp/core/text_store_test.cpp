// TextStore keeps copies of texts whose views stay valid as it grows.
#include "core/text_store.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace holvek {
namespace {

TEST(TextStore, ViewsStayValidAcrossBlocks) {
  TextStore store;
  std::deque<std::pair<std::string, std::string_view>> kept;
  for (int i = 0; i < 5000; ++i) {
    // Mostly short texts, now and then one longer than a quarter block or
    // than a whole block.
    std::string text = i % 997 == 0   ? std::string(70000 + i, 'L')
                       : i % 101 == 0 ? std::string(20000, static_cast<char>('a' + i % 26))
                                      : "text " + std::to_string(i);
    std::string_view view = store.keep(text);
    kept.emplace_back(std::move(text), view);
  }
  for (const auto& [text, view] : kept) ASSERT_EQ(view, text);
  EXPECT_EQ(store.keep(""), "");
}

}  // namespace
}  // namespace holvek
