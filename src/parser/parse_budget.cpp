// parse_budget.cpp: the per-thread time and memory budget of one file's
// parses (see parse_budget.h).
#include "parser/parse_budget.h"

#include <algorithm>

#include "parser/parse_memory.h"

namespace holvek::parser {

namespace {

// The budget of the file this thread is parsing, if any: set and cleared by
// FileParseBudget alone, read by parse_with_budget.
thread_local FileParseBudget* current_budget = nullptr;

bool stop_when_spent(TSParseState* state) {
  return static_cast<FileParseBudget*>(state->payload)->spent_now();
}

}  // namespace

FileParseBudget::FileParseBudget(std::chrono::nanoseconds time_budget, uint64_t memory_budget_bytes) {
  outer_ = current_budget;
  if (outer_) return;
  time_limited_ = time_budget.count() > 0;
  if (time_limited_) deadline_ = std::chrono::steady_clock::now() + time_budget;
  memory_budget_ = memory_budget_bytes;
  memory_at_start_ = thread_parse_memory();
  begin_file_parse_memory(std::max(kParseArenaThreshold, static_cast<int64_t>(memory_budget_ / 4)));
  current_budget = this;
  installed_ = true;
}

FileParseBudget::~FileParseBudget() {
  if (!installed_) return;
  current_budget = nullptr;
  end_file_parse_memory();
}

BudgetSpent FileParseBudget::spent() const { return outer_ ? outer_->spent() : spent_; }

bool FileParseBudget::spent_now() {
  if (spent_ != BudgetSpent::None) return true;
  if (memory_budget_ > 0) {
    const int64_t taken = thread_parse_memory() - memory_at_start_;
    if (taken > 0 && static_cast<uint64_t>(taken) > memory_budget_) spent_ = BudgetSpent::Memory;
  }
  if (spent_ == BudgetSpent::None && time_limited_ && std::chrono::steady_clock::now() >= deadline_)
    spent_ = BudgetSpent::Time;
  return spent_ != BudgetSpent::None;
}

TSTree* parse_with_budget(TSParser* parser, const TSInput& input) {
  FileParseBudget* budget = current_budget;
  if (!budget) return ts_parser_parse_with_options(parser, nullptr, input, TSParseOptions{nullptr, nullptr});
  if (budget->spent_now()) return nullptr;
  TSTree* tree = ts_parser_parse_with_options(parser, nullptr, input, TSParseOptions{budget, stop_when_spent});
  // A stopped parse is kept by the runtime to be resumed; the next file
  // must start from scratch, and what the stopped parse held goes.
  if (!tree) ts_parser_reset(parser);
  return tree;
}

}  // namespace holvek::parser
