// parse_budget.cpp: the per-thread time budget of one file's parses (see
// parse_budget.h).
#include "parser/parse_budget.h"

namespace holvek::parser {

namespace {

// The budget of the file this thread is parsing, if any: set and cleared by
// FileParseBudget alone, read by parse_with_budget.
thread_local FileParseBudget* current_budget = nullptr;

bool stop_when_spent(TSParseState* state) {
  return static_cast<FileParseBudget*>(state->payload)->spent_now();
}

}  // namespace

FileParseBudget::FileParseBudget(std::chrono::nanoseconds budget) {
  outer_ = current_budget;
  if (outer_) return;
  limited_ = budget.count() > 0;
  if (limited_) deadline_ = std::chrono::steady_clock::now() + budget;
  current_budget = this;
  installed_ = true;
}

FileParseBudget::~FileParseBudget() {
  if (installed_) current_budget = nullptr;
}

bool FileParseBudget::exceeded() const { return outer_ ? outer_->exceeded() : exceeded_; }

bool FileParseBudget::spent_now() {
  if (!exceeded_ && limited_ && std::chrono::steady_clock::now() >= deadline_) exceeded_ = true;
  return exceeded_;
}

TSTree* parse_with_budget(TSParser* parser, const TSInput& input) {
  FileParseBudget* budget = current_budget;
  if (!budget) return ts_parser_parse_with_options(parser, nullptr, input, TSParseOptions{nullptr, nullptr});
  if (budget->spent_now()) return nullptr;
  TSTree* tree = ts_parser_parse_with_options(parser, nullptr, input, TSParseOptions{budget, stop_when_spent});
  // A stopped parse is kept by the runtime to be resumed; the next file
  // must start from scratch.
  if (!tree) ts_parser_reset(parser);
  return tree;
}

}  // namespace holvek::parser
