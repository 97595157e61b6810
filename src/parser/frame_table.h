// frame_table.h: the values a walker's explicit stack of frames names by
// index (the scope a subtree is walked in, the attributes written before a
// node), kept only while a frame that can name them is on the stack.
//
// A value is added while the stack is some height, and only frames pushed
// after it name it, so it is done with once the stack is back to that
// height. The walker calls release() with the stack's height before it pops
// each frame: the heights along the table then only grow, and the table
// holds the values of the subtrees still open, not one for every subtree
// of the file (a long chain of calls keeps a few small frames a level).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace holvek::parser {

template <typename T>
class FrameTable {
 public:
  // Adds `value` while the stack is `height` frames high; returns its
  // index. References to the values already held stay valid.
  uint32_t add(T value, size_t height) {
    values_.push_back(std::move(value));
    heights_.push_back(height);
    return static_cast<uint32_t>(values_.size() - 1);
  }

  // Drops the values no frame of a stack `height` high can name. The first
  // value added stays.
  void release(size_t height) {
    while (values_.size() > 1 && heights_.back() >= height) {
      values_.pop_back();
      heights_.pop_back();
    }
  }

  T& operator[](uint32_t index) { return values_[index]; }
  const T& operator[](uint32_t index) const { return values_[index]; }
  size_t size() const { return values_.size(); }

 private:
  std::deque<T> values_;
  std::vector<size_t> heights_;
};

}  // namespace holvek::parser
