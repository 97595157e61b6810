// Range bindings: the latest binding of a name whose span holds the place
// looked up, for a walk that only goes forward.
#include "parser/lang/range_bindings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace holvek::parser {
namespace {

struct Bind {
  std::string name;
  int value;
  uint32_t start, end;
};

// What a look-up should give: the latest binding of the name whose span
// holds `at`, or -1.
int expected(const std::vector<Bind>& made, std::string_view name, uint32_t at) {
  for (auto b = made.rbegin(); b != made.rend(); ++b)
    if (b->name == name && b->start <= at && at < b->end) return b->value;
  return -1;
}

int found(RangeBindings<int>& bindings, std::string_view name, uint32_t at) {
  const int* v = bindings.find(name, at);
  return v ? *v : -1;
}

TEST(RangeBindings, ShadowingAndSpans) {
  // (name, value, start, end) bound in order, then look-ups (name, at, want)
  // in increasing order of `at`.
  std::vector<Bind> binds = {{"x", 1, 0, 100}, {"y", 2, 5, 20}, {"x", 3, 10, 30}, {"x", 4, 40, 50}};
  RangeBindings<int> b;
  for (const Bind& x : binds) b.bind(x.name, x.value, x.start, x.end);
  struct Case {
    const char* name;
    uint32_t at;
    int want;
  };
  for (const Case& c : std::vector<Case>{{"z", 0, -1},
                                         {"x", 0, 1},
                                         {"y", 4, -1},
                                         {"y", 5, 2},
                                         {"x", 10, 3},  // the inner binding hides the outer
                                         {"x", 29, 3},
                                         {"y", 20, -1},  // its span ends before 20
                                         {"x", 30, 1},  // the inner one ended: the outer again
                                         {"x", 45, 4},
                                         {"x", 50, 1},
                                         {"x", 100, -1}}) {
    EXPECT_EQ(found(b, c.name, c.at), c.want) << c.name << " at " << c.at;
  }
}

// Many names (the table grows several times) and bindings made between
// look-ups, against the plain model above.
TEST(RangeBindings, ManyNamesAgreeWithTheModel) {
  std::mt19937 rng(7);
  RangeBindings<int> b;
  std::vector<Bind> made;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("n" + std::to_string(i));
  uint32_t at = 0;
  for (int step = 0; step < 20000; ++step) {
    const std::string& name = names[rng() % (step < 10000 ? names.size() : 50)];
    if (rng() % 2) {
      uint32_t start = at + rng() % 8;
      Bind x{name, step, start, start + 1 + static_cast<uint32_t>(rng() % 400)};
      b.bind(name, x.value, x.start, x.end);  // a view of `names`, which outlives `b`
      made.push_back(x);
    } else {
      at += rng() % 3;
      ASSERT_EQ(found(b, name, at), expected(made, name, at)) << name << " at " << at << ", step " << step;
    }
  }
}

}  // namespace
}  // namespace holvek::parser
