// The budgets around parses: a module parsed to follow an import is stopped
// by its own memory budget without stopping the file that imports it, and a
// parse that is not the eldest waits while the process's parse memory is
// over half the budget, going on once the eldest has ended.
#include "parser/parse_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "parser/grammars.h"
#include "parser/parse_memory.h"
#include "parser/tree_util.h"

namespace holvek::parser {
namespace {

constexpr uint64_t kBudget = uint64_t{32} << 20;
constexpr auto kNoTimeLimit = std::chrono::nanoseconds{0};

// Python statements whose tree takes far more than kBudget.
std::string large_source() {
  std::string source;
  for (int i = 0; i < 30000; ++i) {
    const std::string n = std::to_string(i);
    source += "x" + n + " = f(a, [b, " + n + "], {'k': c.d})\nif x" + n + ":\n    y = -x" + n + " ** 2\n";
  }
  return source;
}

TEST(ParseBudget, AFollowedModuleOverTheBudgetIsStoppedAloneAndItsImporterGoesOn) {
  const std::string large = large_source();
  const std::string small = "def f():\n    return 1\n";
  ParserPtr parser = new_python_parser();
  FileParseBudget importer(kNoTimeLimit, kBudget);
  TreePtr own = parse_source(parser.get(), small);
  ASSERT_TRUE(own);
  {
    FollowedModuleParse module;
    EXPECT_FALSE(parse_source(parser.get(), large));
    EXPECT_TRUE(module.stopped());
  }
  // The importer's budget is untouched: its next parse runs, and a module
  // within its own budget is parsed.
  EXPECT_EQ(importer.spent(), BudgetSpent::None);
  EXPECT_TRUE(parse_source(parser.get(), small));
  {
    FollowedModuleParse module;
    EXPECT_TRUE(parse_source(parser.get(), small));
    EXPECT_FALSE(module.stopped());
  }
  EXPECT_FALSE(importer.exceeded());
}

TEST(ParseBudget, AFileStoppedByItsOwnBudgetFollowsNoImport) {
  const std::string small = "def f():\n    return 1\n";
  ParserPtr parser = new_python_parser();
  FileParseBudget file(kNoTimeLimit, kBudget);
  EXPECT_FALSE(parse_source(parser.get(), large_source()));
  ASSERT_EQ(file.spent(), BudgetSpent::Memory);
  FollowedModuleParse module;
  EXPECT_TRUE(module.stopped());
  EXPECT_FALSE(parse_source(parser.get(), small));
}

TEST(ParseBudget, AYoungerParseWaitsForTheProcessMemoryUntilTheEldestEnds) {
  // A tree held outside any file's budget keeps the process's parse memory
  // over half the budget; it counts against no file.
  ParserPtr holder = new_python_parser();
  TreePtr held = parse_source(holder.get(), large_source());
  ASSERT_TRUE(held);
  ASSERT_GT(process_parse_memory(), static_cast<int64_t>(kBudget / 2));

  auto eldest = std::make_unique<FileParseBudget>(kNoTimeLimit, kBudget);
  std::atomic<bool> eldest_ended{false};
  bool parsed = false, ended_before = false, spent = true;
  std::thread younger([&] {
    ParserPtr parser = new_python_parser();
    FileParseBudget budget(kNoTimeLimit, kBudget);
    parsed = static_cast<bool>(parse_source(parser.get(), "def g():\n    return 2\n"));
    ended_before = eldest_ended.load();
    spent = budget.exceeded();
  });
  // The younger parse is held back for as long as the eldest lasts.
  while (parses_waiting_for_memory() == 0) std::this_thread::yield();
  eldest_ended = true;
  eldest.reset();
  younger.join();
  EXPECT_TRUE(parsed);
  EXPECT_TRUE(ended_before);
  EXPECT_FALSE(spent);
}

TEST(ParseBudget, AModuleParseLentTheEldestTurnGoesOnWhileTheEldestWaitsForIt) {
  // As above, the process's parse memory stays over half the budget, so a
  // younger parse waits; the eldest file then waits for a module that the
  // younger one's thread parses, and lends it its turn.
  ParserPtr holder = new_python_parser();
  TreePtr held = parse_source(holder.get(), large_source());
  ASSERT_TRUE(held);
  ASSERT_GT(process_parse_memory(), static_cast<int64_t>(kBudget / 2));

  FileParseBudget eldest(kNoTimeLimit, kBudget);
  std::atomic<uint64_t> lent{kNoParseTurn};
  bool parsed = false, stopped = true;
  std::thread younger([&] {
    ParserPtr parser = new_python_parser();
    FileParseBudget budget(kNoTimeLimit, kBudget);
    FollowedModuleParse module(&lent);
    parsed = static_cast<bool>(parse_source(parser.get(), "def g():\n    return 2\n"));
    stopped = module.stopped();
  });
  while (parses_waiting_for_memory() == 0) std::this_thread::yield();
  // Without the lent turn the module's parse would wait for the eldest,
  // which waits for it: the join would never return.
  lend_parse_turn(lent);
  younger.join();
  EXPECT_TRUE(parsed);
  EXPECT_FALSE(stopped);
  EXPECT_FALSE(eldest.exceeded());
}

}  // namespace
}  // namespace holvek::parser
