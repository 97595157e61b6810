// Candidate lists keep every qualified name they were given, in order, while
// their text fills one block after another.
#include "postproc/resolution/candidate_lists.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace holvek {
namespace {

TEST(CandidateLists, KeepEveryTextAcrossBlocks) {
  CandidateLists lists;
  std::map<std::string, std::vector<std::string>> expected;
  // Far more text than one block holds, a text larger than a block, and
  // empty texts among them.
  for (int i = 0; i < 30000; ++i) {
    std::string name = "name" + std::to_string(i % 7);
    std::string qualified = "pkg/module_" + std::to_string(i) + ".py::Command" + std::to_string(i) + ".handle";
    if (i == 12345) qualified = std::string(200000, 'q');
    if (i % 1000 == 999) qualified.clear();
    lists.add(name, qualified);
    expected[name].push_back(qualified);
  }
  for (const auto& [name, texts] : expected) {
    const CandidateLists::List* list = lists.find(name);
    ASSERT_NE(list, nullptr) << name;
    ASSERT_EQ(list->size(), texts.size()) << name;
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ((*list)[i], texts[i]) << name << " " << i;
  }
  EXPECT_EQ(lists.find("absent"), nullptr);
  EXPECT_EQ(lists.find(""), nullptr);
}

}  // namespace
}  // namespace holvek
