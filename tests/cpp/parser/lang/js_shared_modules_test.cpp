// The followed modules shared by the workers of a call: each is loaded once
// whichever number of workers asks for it at once, a load that failed is
// tried again, and an outcome loaded without definitions answers a question
// that needs them only when it parsed the module or found it unreadable.
#include "parser/lang/javascript/js_shared_modules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace holvek::parser {
namespace {

std::shared_ptr<const JsModuleExports> exports_with(bool parsed) {
  auto out = std::make_shared<JsModuleExports>();
  out->parsed = parsed;
  return out;
}

TEST(JsSharedModules, AModuleAskedForByManyWorkersAtOnceIsLoadedOnce) {
  JsSharedModules shared;
  std::atomic<int> loads{0};
  std::atomic<int> asking{0};
  constexpr int kWorkers = 8;
  std::vector<std::shared_ptr<const JsModuleExports>> got(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      ++asking;
      got[w] = shared.exports("vendor/m.js", true, [&](const std::atomic<uint64_t>*) {
        ++loads;
        // The load lasts until every worker has asked.
        while (asking.load() < kWorkers) std::this_thread::yield();
        return exports_with(true);
      });
    });
  }
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(loads.load(), 1);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

TEST(JsSharedModules, ALoadThatFailedIsTriedAgain) {
  JsSharedModules shared;
  int loads = 0;
  auto failing = [&](const std::atomic<uint64_t>*) -> std::shared_ptr<const JsModuleExports> {
    ++loads;
    throw std::runtime_error("read failed");
  };
  EXPECT_THROW(shared.exports("m.js", true, failing), std::runtime_error);
  auto out = shared.exports("m.js", true, [&](const std::atomic<uint64_t>*) {
    ++loads;
    return exports_with(true);
  });
  ASSERT_TRUE(out);
  EXPECT_EQ(loads, 2);
}

TEST(JsSharedModules, WhichOutcomeAnswersWhichQuestion) {
  struct Case {
    const char* name;
    bool first_needs;                                // definitions asked for first
    std::shared_ptr<const JsModuleExports> first;    // what that load gave
    bool then_needs;                                 // asked for next
    bool loaded_again;
  } cases[] = {
      {"unparsed, then definitions", false, exports_with(false), true, true},
      {"parsed without asking, then definitions", false, exports_with(true), true, false},
      {"unreadable, then definitions", false, nullptr, true, false},
      {"definitions, then without", true, exports_with(true), false, false},
      {"unparsed, then without", false, exports_with(false), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsSharedModules shared;
    shared.exports("m.js", c.first_needs, [&](const std::atomic<uint64_t>*) { return c.first; });
    bool loaded = false;
    auto again = exports_with(true);
    auto out = shared.exports("m.js", c.then_needs, [&](const std::atomic<uint64_t>*) {
      loaded = true;
      return again;
    });
    EXPECT_EQ(loaded, c.loaded_again);
    EXPECT_EQ(out, c.loaded_again ? again : c.first);
  }
}

}  // namespace
}  // namespace holvek::parser
