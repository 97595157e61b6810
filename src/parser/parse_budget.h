// parse_budget.h: the time budget of one file's parses.
//
// Some inputs make the tree-sitter runtime or a public grammar take time
// far beyond linear (deep nesting in R, error recovery in Perl, Lua, Java
// or Vue). A file is given a budget of wall-clock time from the moment its
// parse begins; every tree-sitter parse made for it (the file itself, a
// component's script blocks, a notebook's cells, modules read to follow
// an import) runs with a progress callback that stops the parse once the
// budget is spent. A stopped parse yields no tree, and every later parse of
// the same file is refused at once.
//
// The budget is per thread and per file: a FileParseBudget installs itself
// for the thread that parses the file and is removed when it goes out of
// scope, so the extractors, which are handed only a parser, need not pass
// it along. parse_source (tree_util.h) is the one caller of the runtime's
// parse and asks parse_with_budget; with no budget installed a parse has
// no time limit.
#pragma once

#include <tree_sitter/api.h>

#include <chrono>

namespace holvek::parser {

class FileParseBudget {
 public:
  // Starts the budget now and installs it for this thread, unless a budget
  // is already installed (a file parsed within another file's parse shares
  // the outer budget). A zero or negative budget means no limit.
  explicit FileParseBudget(std::chrono::nanoseconds budget);
  ~FileParseBudget();
  FileParseBudget(const FileParseBudget&) = delete;
  FileParseBudget& operator=(const FileParseBudget&) = delete;

  // True once a parse of this file was stopped by the budget (for a nested
  // budget, once the outer one was spent).
  bool exceeded() const;

  // Used by the progress callback.
  bool spent_now();

 private:
  FileParseBudget* outer_ = nullptr;
  bool installed_ = false;
  bool limited_ = false;
  bool exceeded_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};

// Parses `input` from scratch within this thread's budget, if any. Null
// when the runtime returns no tree, when the budget is spent (the parser is
// then reset, so its next parse starts afresh instead of resuming this
// one) or was spent by an earlier parse of the same file.
TSTree* parse_with_budget(TSParser* parser, const TSInput& input);

}  // namespace holvek::parser
