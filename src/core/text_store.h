// text_store.h: copies of many short texts, packed into large blocks.
//
// A pass that keeps a few texts of each of many rows (names, qualified
// names) would otherwise make one allocation per text, or, appending them
// to one growing string, copy everything each time it grows. Here texts are
// appended to the current block and a new block is started when one is
// full; blocks never move, so the views handed out stay valid as long as
// the store.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace holvek {

class TextStore {
 public:
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  TextStore(TextStore&&) = default;
  TextStore& operator=(TextStore&&) = default;

  // A copy of `text`, valid as long as the store.
  std::string_view keep(std::string_view text);

 private:
  // Below the size from which the C library maps memory for each
  // allocation, so blocks come from (and go back to) the ordinary heap.
  static constexpr size_t kBlockSize = 64 * 1024;

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the unused end of the current block
  size_t left_ = 0;
};

}  // namespace holvek
