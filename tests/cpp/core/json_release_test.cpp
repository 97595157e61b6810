// Taking JSON trees apart without allocating: a tree of any shape and depth
// is emptied, and allocates nothing on the way, and so does the destructor
// of every JSON value, also of one a refused allocation left unmade.
#include "core/json_release.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "core/json_reader.h"
#include "thread_news.h"

namespace {

// Allocations through operator new on this thread, for the tests below,
// and whether the next one is refused.
thread_local size_t t_news = 0;
thread_local bool t_refuse_next = false;
// ... and the bytes they asked for (thread_news.h).
thread_local size_t t_new_bytes = 0;

}  // namespace

// The replaced operators allocate with malloc and free with free, which GCC
// takes for a mismatch where it sees both inlined in one function.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++t_news;
  if (t_refuse_next) {
    t_refuse_next = false;
    throw std::bad_alloc();
  }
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
}

TEST(JsonRelease, ValuesOfAnyDepthAreDestroyedWithoutAllocating) {
  for (size_t depth : {size_t{0}, size_t{3}, size_t{kJsonMaxDepth}, size_t{1000}}) {
    JsonValue tree = nested(depth);
    const size_t before = t_news;
    { JsonValue gone = std::move(tree); }
    EXPECT_EQ(t_news, before) << depth;
  }
  auto parsed = parse_json(R"({"a": [1, [2, {"b": "c"}]], "d": {}})");
  ASSERT_TRUE(parsed);
  const size_t before = t_news;
  parsed = JsonValue(nullptr);
  EXPECT_EQ(t_news, before);
}

// A chain `depth` containers deep (arrays, or objects of one member, by
// `objects`), each also holding a leaf beside its child.
JsonValue chain(size_t depth, bool objects) {
  JsonValue root = objects ? JsonValue::object() : JsonValue::array();
  JsonValue* at = &root;
  for (size_t i = 0; i < depth; ++i) {
    if (objects) {
      (*at)["a"] = i;
      at = &((*at)["k"] = JsonValue::object());
    } else {
      at->push_back(i);
      at->push_back(JsonValue::array());
      at = &at->back();
    }
  }
  if (objects) {
    (*at)["z"] = JsonValue::array({1, 2});
  } else {
    at->push_back(JsonValue::array({1, 2}));
  }
  return root;
}

// The work of taking a tree apart grows as the tree, however deep: four
// times the depth takes at most four times the steps, without allocating.
TEST(JsonRelease, DeepTreesAreTakenApartInStepsLinearInTheirSize) {
  for (bool objects : {false, true}) {
    constexpr size_t kDepth = 20000;
    size_t steps[2] = {};
    for (size_t i : {0, 1}) {
      JsonValue tree = chain(i == 0 ? kDepth : 4 * kDepth, objects);
      const size_t before = t_news;
      steps[i] = release_json(tree);
      EXPECT_EQ(t_news, before) << objects;
      EXPECT_TRUE(empty_or_leaf(tree)) << objects;
    }
    EXPECT_GT(steps[0], kDepth) << objects;
    EXPECT_LE(steps[1], 4 * steps[0] + 8) << objects;
  }
}

// A null value that an operation makes a container of is typed before its
// container is allocated: refused, the value holds no container, and its
// destruction must not read one.
TEST(JsonRelease, AValueARefusedAllocationLeftUnmadeIsDestroyed) {
  const std::pair<const char*, void (*)(JsonValue&)> cases[] = {
      {"object member", [](JsonValue& v) { v["k"] = 1; }},
      {"array element", [](JsonValue& v) { v.push_back(1); }},
      {"object entry", [](JsonValue& v) { v.emplace("k", 1); }},
  };
  for (const auto& [name, make] : cases) {
    alignas(JsonValue) unsigned char storage[sizeof(JsonValue)];
    auto* value = new (storage) JsonValue();
    t_refuse_next = true;
    EXPECT_THROW(make(*value), std::bad_alloc) << name;
    t_refuse_next = false;
    value->~JsonValue();
  }
}

}  // namespace
}  // namespace holvek
