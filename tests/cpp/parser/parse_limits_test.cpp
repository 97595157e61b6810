// The parse limits: the variables' values, the size cap and the time budget
// applied by parse_file (File node alone, reason given), a parser that
// starts afresh after a stopped parse, and the memory gate of the workers.
#include "parser/parse_limits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "parser/dispatch.h"
#include "parser/file_workers.h"

namespace holvek::parser {
namespace {

TEST(ParseLimits, VariableValues) {
  const std::pair<const char*, std::optional<double>> seconds[] = {
      {"2", 2.0}, {"0.25", 0.25}, {"86400", 86400.0}, {"0", std::nullopt}, {"-1", std::nullopt},
      {"1,5", std::nullopt}, {" 1", std::nullopt}, {"1s", std::nullopt}, {"", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e9", std::nullopt}, {"86401", std::nullopt}};
  for (auto [text, want] : seconds) EXPECT_EQ(parse_timeout_seconds(text), want) << text;
  const std::pair<const char*, std::optional<uint64_t>> bytes[] = {
      {"1048576", 1048576}, {"1", 1}, {"0", std::nullopt}, {"-5", std::nullopt}, {"1.5", std::nullopt},
      {"1k", std::nullopt}, {"", std::nullopt}, {"99999999999999999999999", std::nullopt}};
  for (auto [text, want] : bytes) EXPECT_EQ(parse_max_bytes(text), want) << text;
}

// A Python module of `lines` small functions.
std::string python_module(size_t lines) {
  std::string out;
  for (size_t i = 0; i < lines; ++i) out += "def f" + std::to_string(i) + "(a, b):\n    return g(a) + b\n";
  return out;
}

TEST(ParseLimits, WorkersAreAtMostOnePerShareOfTheMemoryBudget) {
  constexpr uint64_t MiB = uint64_t{1} << 20;
  struct Case {
    size_t asked;
    uint64_t budget;
    size_t workers;
  } cases[] = {
      {64, 1024 * MiB, 16}, {8, 1024 * MiB, 8},  {64, 64 * MiB, 1},       {4, 1, 1},
      {0, 1024 * MiB, 1},   {64, 100 * MiB, 1}, {64, 4096 * MiB, 64},    {64, UINT64_MAX, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.asked) + " threads, " + std::to_string(c.budget) + " bytes");
    EXPECT_EQ(workers_within_budget(c.asked, c.budget), c.workers);
  }
}

// Under an address-space limit the workers are also one per 128 MiB of what
// it leaves, and the cap names whichever of the two is lower.
TEST(ParseLimits, WorkersAreAlsoCappedByTheAddressSpaceLeft) {
  constexpr uint64_t MiB = uint64_t{1} << 20;
  struct Case {
    uint64_t budget;
    std::optional<uint64_t> left;
    size_t workers;
    const char* by;  // the start of `limited_by`
  } cases[] = {
      {1024 * MiB, std::nullopt, 16, "the parse memory budget"},
      {8192 * MiB, std::nullopt, 128, "the parse memory budget"},
      {8192 * MiB, 1024 * MiB, 8, "the address space left"},
      {8192 * MiB, 0, 1, "the address space left"},
      {1024 * MiB, 4096 * MiB, 16, "the parse memory budget"},
      {256 * MiB, 512 * MiB, 4, "the parse memory budget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.budget) + " bytes, " + (c.left ? std::to_string(*c.left) : "no limit"));
    WorkerCap cap = worker_cap(c.budget, c.left);
    EXPECT_EQ(cap.workers, c.workers);
    EXPECT_TRUE(cap.limited_by.starts_with(c.by)) << cap.limited_by;
  }
}

TEST(ParseLimits, FileOverSizeCapKeepsItsFileNodeOnly) {
  struct Case {
    const char* path;
    std::string source;
    const char* language;
  };
  const std::string py = python_module(3);
  const Case cases[] = {
      {"pkg/a.py", py, "python"},
      {"docs/a.md", "# Title\n\nSee [x](a.py).\n## Two\n", "markdown"},
      {"ui/A.vue", "<script>\nexport function run() { return 1; }\n</script>\n", "vue"},
      {"nb/a.ipynb", R"({"cells": [{"cell_type": "code", "source": ["def f():\n", "  pass\n"]}]})", "python"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ParserCache whole;
    ParseResult full = parse_file(whole, std::nullopt, c.path, c.source);
    ASSERT_GT(full.nodes.size() + full.edges.size(), 1u);

    ParserCache at_cap;  // a file exactly at the cap is parsed
    at_cap.limits.max_file_bytes = c.source.size();
    std::string error;
    EXPECT_EQ(parse_result_to_compact_json(parse_file(at_cap, std::nullopt, c.path, c.source, &error)),
              parse_result_to_compact_json(parse_file(whole, std::nullopt, c.path, c.source)));
    EXPECT_EQ(error, "");

    ParserCache capped;
    capped.limits.max_file_bytes = c.source.size() - 1;
    ParseResult r = parse_file(capped, std::nullopt, c.path, c.source, &error);
    ASSERT_EQ(r.nodes.size(), 1u);
    EXPECT_TRUE(r.edges.empty());
    EXPECT_EQ(r.nodes[0].kind, NodeKind::File);
    EXPECT_EQ(r.nodes[0].name, c.path);
    EXPECT_EQ(r.nodes[0].language, c.language);
    EXPECT_EQ(r.nodes[0].line_end, line_count(c.source));
    EXPECT_EQ(r.nodes[0].extra, (JsonValue{{"parse_limit", "size"}}));
    EXPECT_EQ(error, "not parsed: the file's " + std::to_string(c.source.size()) +
                         " bytes exceed the parse size limit of " + std::to_string(c.source.size() - 1) +
                         " bytes (HOLVEK_PARSE_MAX_BYTES)");

    // Handed only the bytes up to the cap of a larger file, it makes the
    // File node of those and reports the whole size.
    const std::string head = c.source.substr(0, 10);
    ParserCache small;
    small.limits.max_file_bytes = head.size();
    r = parse_file(small, std::nullopt, c.path, head, uint64_t{1} << 40, &error);
    ASSERT_EQ(r.nodes.size(), 1u);
    EXPECT_EQ(r.nodes[0].line_end, line_count(head));
    EXPECT_EQ(r.nodes[0].extra, (JsonValue{{"parse_limit", "size"}}));
    EXPECT_EQ(error, "not parsed: the file's 1099511627776 bytes exceed the parse size limit of 10 bytes "
                     "(HOLVEK_PARSE_MAX_BYTES)");
  }
}

TEST(ParseLimits, TimeAndMemoryBudgetsStopTheParseAndTheNextFileStartsAfresh) {
  // Far more than a millisecond of parsing and a megabyte of trees, in a
  // file and in a component's script block.
  const std::string big = python_module(40000);
  const std::string component = "<template><p>x</p></template>\n<script>\n" + std::string(40000, '\n') +
                                [] {
                                  std::string js;
                                  for (int i = 0; i < 20000; ++i) js += "function f" + std::to_string(i) + "() {}\n";
                                  return js;
                                }() +
                                "</script>\n";
  struct Budget {
    ParseLimits limits;
    const char* mark;
    const char* message;
  };
  const Budget budgets[] = {
      {{.time_budget = std::chrono::milliseconds(1)}, "time",
       "parse stopped: the file exceeded the parse time limit of 0.001 seconds (HOLVEK_PARSE_TIMEOUT_SECONDS)"},
      {{.max_parse_memory_bytes = 1 << 20}, "memory",
       "parse stopped: the file's parse took more than the parse memory limit of 1048576 bytes "
       "(HOLVEK_PARSE_MAX_MEMORY_BYTES)"},
  };
  const std::pair<const char*, const std::string*> files[] = {{"big.py", &big}, {"ui/Big.vue", &component}};
  for (const Budget& budget : budgets) {
    for (auto [path, source] : files) {
      SCOPED_TRACE(std::string(path) + " " + budget.mark);
      ParserCache cache;
      cache.limits = budget.limits;
      std::string error;
      ParseResult r = parse_file(cache, std::nullopt, path, *source, &error);
      ASSERT_EQ(r.nodes.size(), 1u);
      EXPECT_TRUE(r.edges.empty());
      EXPECT_EQ(r.nodes[0].kind, NodeKind::File);
      EXPECT_EQ(r.nodes[0].line_end, line_count(*source));
      EXPECT_EQ(r.nodes[0].extra.value("parse_limit", ""), budget.mark);
      EXPECT_EQ(error, budget.message);

      // The same parsers, now without a tight budget, parse the next files
      // from their beginning, as a new cache does.
      cache.limits = ParseLimits{};
      const std::pair<const char*, std::string> next[] = {
          {"small.py", python_module(2)},
          {"ui/Small.vue", "<script>\nfunction go() { return 1; }\n</script>\n"}};
      for (const auto& [p, text] : next) {
        ParserCache fresh;
        error.clear();
        EXPECT_EQ(parse_result_to_compact_json(parse_file(cache, std::nullopt, p, text, &error)),
                  parse_result_to_compact_json(parse_file(fresh, std::nullopt, p, text)));
        EXPECT_EQ(error, "");
      }
    }
  }
  // The default budget leaves an ordinary large file alone.
  ParserCache cache;
  std::string error;
  EXPECT_GT(parse_file(cache, std::nullopt, "big.py", big, &error).nodes.size(), 40000u);
  EXPECT_EQ(error, "");
}

TEST(FileMemoryGate, FilesShareTheBudgetAndALargerFileRunsAlone) {
  constexpr uint64_t kBudget = 100;
  FileMemoryGate gate(kBudget);
  {
    // Small files go together: a second one gets in while the first is in
    // flight (on another thread, so that a gate that made it wait would
    // fail the test rather than hang it; declared before the first pass,
    // which is thus given up before the task is waited for).
    std::future<uint64_t> second;
    FileMemoryGate::Pass first = gate.enter(30);
    second = std::async(std::launch::async, [&] {
      FileMemoryGate::Pass pass = gate.enter(40);
      return gate.in_flight();
    });
    ASSERT_EQ(second.wait_for(std::chrono::minutes(15)), std::future_status::ready);
    EXPECT_EQ(second.get(), 70u);
  }
  // Under every interleaving of six threads, a file that would take the
  // bytes in flight over the budget never goes beside another.
  std::atomic<uint64_t> inside{0};
  std::atomic<int> violations{0};
  auto worker = [&](unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < 200; ++i) {
      // Sizes from 1: an empty file weighs nothing and may go beside a large one.
      uint64_t bytes = rng() % 4 == 0 ? 150 + rng() % 100 : 1 + rng() % 40;
      FileMemoryGate::Pass pass = gate.enter(bytes);
      uint64_t now = inside.fetch_add(bytes) + bytes;
      if (now > kBudget && now != bytes) ++violations;  // over budget and not alone
      std::this_thread::yield();
      inside.fetch_sub(bytes);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 6; ++t) threads.emplace_back(worker, t + 1);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(gate.in_flight(), 0u);
}

}  // namespace
}  // namespace holvek::parser
