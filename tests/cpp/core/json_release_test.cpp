// Taking JSON trees apart without allocating: a tree of any shape and depth
// is emptied, and allocates nothing on the way where the library's own
// destructor allocates a stack as large as a container.
#include "core/json_release.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "core/json_reader.h"
#include "thread_news.h"

namespace {

// Allocations through operator new on this thread, for the test below.
thread_local size_t t_news = 0;
// ... and the bytes they asked for (thread_news.h).
thread_local size_t t_new_bytes = 0;

}  // namespace

void* operator new(std::size_t size) {
  ++t_news;
  t_new_bytes += size;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// Not inlined: GCC would take free() beside an allocation it sees come from
// operator new for a mismatch, once operator new does more than malloc.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

size_t holvek::testing::thread_new_bytes() { return t_new_bytes; }

namespace holvek {
namespace {

// [[[...[1, "two", {"k": [3]}]...]]] `depth` arrays deep, with a wide
// array and object beside the innermost element.
JsonValue nested(size_t depth) {
  JsonValue inner = JsonValue::array({1, "a string too long for any small-string buffer", {{"k", {3}}}});
  JsonValue wide = JsonValue::array();
  for (int i = 0; i < 1000; ++i) wide.push_back(JsonValue::object({{"n", i}, {"s", std::to_string(i)}}));
  inner.push_back(std::move(wide));
  for (size_t i = 0; i < depth; ++i) inner = JsonValue::array({std::move(inner), JsonValue::object()});
  return inner;
}

bool empty_or_leaf(const JsonValue& value) { return !(value.is_array() || value.is_object()) || value.empty(); }

TEST(JsonRelease, EmptiesTreesOfAnyDepthWithoutAllocating) {
  for (size_t depth : {size_t{0}, size_t{3}, size_t{kJsonMaxDepth}, size_t{1000}}) {
    JsonValue tree = nested(depth);
    const size_t before = t_news;
    release_json(tree);
    EXPECT_EQ(t_news, before) << depth;
    EXPECT_TRUE(empty_or_leaf(tree)) << depth;
  }
  // The library's destructor allocates for the same tree.
  {
    JsonValue tree = nested(3);
    const size_t before = t_news;
    { JsonValue gone = std::move(tree); }
    EXPECT_GT(t_news, before);
  }
}

TEST(JsonRelease, TreesAndGuardsReleaseWhenTheyEnd) {
  auto parsed = parse_json(R"({"a": [1, [2, {"b": "c"}]], "d": {}})");
  ASSERT_TRUE(parsed);
  size_t before = t_news;
  { JsonTree tree(std::move(*parsed)); before = t_news; }
  EXPECT_EQ(t_news, before);
  JsonValue value = nested(2);
  {
    JsonReleaseGuard guard(value);
    before = t_news;
  }
  EXPECT_EQ(t_news, before);
  EXPECT_TRUE(empty_or_leaf(value));
}

}  // namespace
}  // namespace holvek
