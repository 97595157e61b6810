// The bounded count of non-File nodes answers as a full count would,
// whatever order the bounds are asked in.
#include "graph/non_file_count.h"

#include <gtest/gtest.h>

#include "graph/query_fixture.h"

namespace holvek {
namespace {

using testing::QueryStore;

class NonFileCountTest : public QueryStore {};

TEST_F(NonFileCountTest, AnswersAsAFullCountInAnyOrder) {
  for (int i = 0; i < 3; ++i) node("File", "f" + std::to_string(i) + ".py", "f" + std::to_string(i) + ".py");
  for (int i = 0; i < 5; ++i) node("Function", "g" + std::to_string(i), "f0.py");
  const std::vector<std::vector<int64_t>> orders = {
      {0, 1, 2, 4, 5, 6, 10}, {10, 6, 5, 4, 1, 0}, {3, 5, 6, 3}, {6, 2, 5}, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const auto& order : orders) {
    NonFileCount count(conn);
    for (int64_t n : order) {
      auto answer = count.at_least(n);
      ASSERT_TRUE(answer.has_value()) << answer.error().message();
      EXPECT_EQ(*answer, n <= 5) << "at least " << n;
    }
  }
  NonFileCount empty_files(conn);
  exec("DELETE FROM nodes WHERE kind != 'File'");
  EXPECT_FALSE(empty_files.at_least(1).value_or(true));
}

}  // namespace
}  // namespace holvek
