// The walk along a type's supertypes visits them depth first in the order
// written, each once, also when a type lists more of them than the walk
// keeps in its own frame, and gives up undecided past kMaxChainTypes.
#include "postproc/resolution/type_chain.h"

#include <gtest/gtest.h>

#include <vector>

#include "postproc/resolution/type_ref.h"

namespace holvek {
namespace {

// Types by number, each with its supertypes as written.
ChainEnd walk(const std::vector<std::vector<int32_t>>& supertypes, int32_t from, std::vector<int32_t>& visited,
              int32_t wanted = -1) {
  return walk_type_chain(
      from, false,
      [&](int32_t t, bool) {
        visited.push_back(t);
        return t == wanted;
      },
      [&](int32_t t, auto& add) {
        const std::vector<int32_t>& written = supertypes[t];
        for (auto s = written.rbegin(); s != written.rend(); ++s) add(TypeRef{TypeLookup::Found, *s});
      });
}

TEST(TypeChain, VisitsManySupertypesDepthFirstInWrittenOrderEachOnce) {
  // Type 0 lists types 1..40, each of which lists type 41; 41 lists 1.
  std::vector<std::vector<int32_t>> supertypes(42);
  for (int32_t t = 1; t <= 40; ++t) {
    supertypes[0].push_back(t);
    supertypes[t] = {41};
  }
  supertypes[41] = {1};
  std::vector<int32_t> visited;
  ChainEnd end = walk(supertypes, 0, visited, 40);
  std::vector<int32_t> expected = {0, 1, 41};
  for (int32_t t = 2; t <= 40; ++t) expected.push_back(t);
  EXPECT_EQ(visited, expected);
  EXPECT_EQ(end.found, 40);
  EXPECT_FALSE(end.undecided);
}

TEST(TypeChain, EndsUndecidedPastTheLongestChain) {
  // A chain 0 -> 1 -> ... -> 99: longer than any walk follows.
  std::vector<std::vector<int32_t>> supertypes(100);
  for (int32_t t = 0; t + 1 < 100; ++t) supertypes[t] = {t + 1};
  std::vector<int32_t> visited;
  ChainEnd end = walk(supertypes, 0, visited);
  EXPECT_TRUE(end.undecided);
  EXPECT_EQ(visited.size(), kMaxChainTypes);
  EXPECT_EQ(end.found, -1);
}

}  // namespace
}  // namespace holvek
