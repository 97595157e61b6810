// parse_budget.h: the time and memory budget of one file's parses.
//
// Some inputs make the tree-sitter runtime or a public grammar take time
// far beyond linear (deep nesting in R, error recovery in Perl, Lua, Java
// or Vue), or memory far beyond the file's size (a file of millions of
// one-word lines takes three hundred times its size). A file is given a
// budget of wall-clock time from the moment its parse begins, and a budget
// of the memory the runtime may hold for it (parse_memory.h): what the
// runtime allocated on the parsing thread since then and has not freed,
// trees of earlier parses of the file still held included. Every
// tree-sitter parse made for the file (the file itself, a component's
// script blocks, a notebook's cells, modules read to follow an import)
// runs with a progress callback that stops the parse once either budget
// is spent. A stopped parse yields no tree, and every later parse of the
// same file is refused at once.
//
// The budget is per thread and per file: a FileParseBudget installs itself
// for the thread that parses the file and is removed when it goes out of
// scope, so the extractors, which are handed only a parser, need not pass
// it along. parse_source (tree_util.h) is the one caller of the runtime's
// parse and asks parse_with_budget; with no budget installed a parse has
// no limit.
#pragma once

#include <tree_sitter/api.h>

#include <chrono>
#include <cstdint>

namespace holvek::parser {

// Which budget stopped a file's parse.
enum class BudgetSpent { None, Time, Memory };

class FileParseBudget {
 public:
  // Starts the budget now and installs it for this thread, unless a budget
  // is already installed (a file parsed within another file's parse shares
  // the outer budget). A zero or negative time budget, or a zero memory
  // budget, means no limit of that kind.
  FileParseBudget(std::chrono::nanoseconds time_budget, uint64_t memory_budget_bytes);
  ~FileParseBudget();
  FileParseBudget(const FileParseBudget&) = delete;
  FileParseBudget& operator=(const FileParseBudget&) = delete;

  // What stopped a parse of this file (for a nested budget, the outer
  // one), or None.
  BudgetSpent spent() const;
  bool exceeded() const { return spent() != BudgetSpent::None; }

  // Used by the progress callback.
  bool spent_now();

 private:
  FileParseBudget* outer_ = nullptr;
  bool installed_ = false;
  bool time_limited_ = false;
  BudgetSpent spent_ = BudgetSpent::None;
  std::chrono::steady_clock::time_point deadline_{};
  uint64_t memory_budget_ = 0;
  int64_t memory_at_start_ = 0;
};

// Parses `input` from scratch within this thread's budget, if any. Null
// when the runtime returns no tree, when the budget is spent (the parser is
// then reset, so its next parse starts afresh instead of resuming this
// one, and gives back what the stopped parse held) or was spent by an
// earlier parse of the same file.
TSTree* parse_with_budget(TSParser* parser, const TSInput& input);

}  // namespace holvek::parser
