// The name map a walker scopes with an undo log: after any run of inserts,
// assignments and erases, nested scopes and changes outside every scope,
// closing a scope leaves exactly the map that stood when it opened, as a
// copy taken there and put back would.
#include "parser/scoped_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace holvek::parser {
namespace {

std::map<std::string, int> contents(const ScopedMap<int>& m, const std::vector<std::string>& names) {
  std::map<std::string, int> out;
  for (const std::string& name : names) {
    if (auto it = m.find(name); it != m.end()) out.emplace(name, it->second);
  }
  return out;
}

TEST(ScopedMap, ClosingAScopeGivesBackTheMapItOpenedOn) {
  // Few names, so the same name is bound, rebound and erased many times in
  // one scope and across nested ones.
  const std::vector<std::string> names = {"a", "b", "c", "self"};
  for (unsigned seed = 0; seed < 200; ++seed) {
    std::mt19937 rng(seed);
    ScopedMap<int> m;
    std::map<std::string, int> model;
    std::vector<std::map<std::string, int>> copies;  // the model's map at each open scope
    for (int step = 0; step < 300; ++step) {
      const std::string& name = names[rng() % names.size()];
      switch (rng() % 6) {
        case 0:
        case 1: {
          int value = static_cast<int>(rng() % 100);
          m.insert_or_assign(name, value);
          model.insert_or_assign(name, value);
          break;
        }
        case 2:
          m.erase(name);  // also a name that is not there
          model.erase(name);
          break;
        case 3:
          m.open_scope();
          copies.push_back(model);
          break;
        default:
          m.close_scope();  // also with no scope open: nothing to give back
          if (!copies.empty()) {
            model = copies.back();
            copies.pop_back();
          }
          break;
      }
      ASSERT_EQ(contents(m, names), model) << "seed " << seed << " step " << step;
      ASSERT_EQ(m.size(), model.size()) << "seed " << seed << " step " << step;
      ASSERT_EQ(m.open_scopes(), copies.size());
    }
  }
}

TEST(ScopedMap, SwapTakesTheOpenScopesAlong) {
  ScopedMap<int> walked;
  walked.insert_or_assign("x", 1);
  walked.open_scope();
  walked.insert_or_assign("x", 2);

  // A lookup on a map of its own, as between two steps of a walk.
  ScopedMap<int> aside;
  aside.swap(walked);
  walked.insert_or_assign("self", 7);
  walked.swap(aside);

  walked.close_scope();
  ASSERT_NE(walked.find("x"), walked.end());
  EXPECT_EQ(walked.find("x")->second, 1);
  EXPECT_FALSE(walked.contains("self"));
}

}  // namespace
}  // namespace holvek::parser
