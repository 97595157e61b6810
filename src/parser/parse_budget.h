// parse_budget.h: the time and memory budget of one file's parses, and the
// memory budget all parses of the process share.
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
// script blocks, a notebook's cells) runs with a progress callback that
// stops the parse once either budget is spent, or once the system refused
// the runtime a block (served from the allocator's reserve meanwhile). A
// stopped parse yields no tree, and every later parse of the same file is
// refused at once.
//
// A module parsed to follow an import of the file (FollowedModuleParse)
// has a memory budget of its own, of the same size, counted from the
// moment its parse begins, and the file's deadline: when it is spent, the
// module's parse is stopped and the module is read as unreadable, while
// the file that imports it goes on and is not stopped for it.
//
// The same memory budget bounds the parses of the whole process together.
// Every file being parsed, on any thread and in any call, holds a turn
// given in the order the files began. While the runtime holds more than
// half the budget on all threads together (process_parse_memory), a parse
// other than the eldest waits in its progress callback, its deadline moved
// on by the time it waited, until it is the eldest or the memory falls
// back. The eldest never waits, so some parse always goes on; it is stopped
// only by its own budget. The parses of the process thus hold at most about
// one and a half times the budget (twice it while the eldest file and a
// module it follows each hold nearly all of theirs), and what a file's
// parse gives does not depend on the other parses running beside it.
//
// The budget is installed per thread: a FileParseBudget installs itself
// for the thread that parses the file and is removed when it goes out of
// scope, so the extractors, which are handed only a parser, need not pass
// it along. parse_source (tree_util.h) is the one caller of the runtime's
// parse and asks parse_with_budget; with no budget installed a parse has
// no limit and does not wait.
#pragma once

#include <tree_sitter/api.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace holvek::parser {

// Which budget stopped a file's parse: its time, its memory, or the
// system, which refused the runtime memory before the budget was spent
// (parse_memory.h).
enum class BudgetSpent { None, Time, Memory, MemoryRefused };

class FileParseBudget {
 public:
  // Starts the budget now and installs it for this thread, unless a budget
  // is already installed (a file parsed within another file's parse shares
  // the outer budget). A zero or negative time budget, or a zero memory
  // budget, means no limit of that kind. `arena_threshold` is what the
  // file's parses take from the C library's arena before they take
  // mappings of their own (parse_memory.h); 0 gives a quarter of the
  // memory budget, at least kParseArenaThreshold.
  FileParseBudget(std::chrono::nanoseconds time_budget, uint64_t memory_budget_bytes, int64_t arena_threshold = 0);
  ~FileParseBudget();
  FileParseBudget(const FileParseBudget&) = delete;
  FileParseBudget& operator=(const FileParseBudget&) = delete;

  // What stopped a parse of this file (for a nested budget, the outer
  // one), or None; MemoryRefused also when the system refused the runtime
  // memory on this thread after the last parse.
  BudgetSpent spent() const;
  bool exceeded() const { return spent() != BudgetSpent::None; }

  // Used by the progress callback: waits for the process's memory when
  // this is not the eldest parse, then tells whether the budget is spent.
  bool spent_now();

 private:
  friend class FollowedModuleParse;
  friend void lend_parse_turn(std::atomic<uint64_t>& to);
  FileParseBudget() = default;
  void wait_for_process_memory();

  FileParseBudget* outer_ = nullptr;
  // For a followed module: the budget of the file that imports it, whose
  // deadline moves with the module's waits.
  FileParseBudget* importer_ = nullptr;
  // For a followed module parsed for importers on other threads too: the
  // eldest turn of those waiting for it (lend_parse_turn).
  const std::atomic<uint64_t>* lent_turn_ = nullptr;
  bool installed_ = false;
  bool time_limited_ = false;
  BudgetSpent spent_ = BudgetSpent::None;
  std::chrono::steady_clock::time_point deadline_{};
  uint64_t memory_budget_ = 0;
  int64_t memory_at_start_ = 0;
  uint64_t turn_ = 0;
};

// The parse of a module read to follow an import of the file this thread
// is parsing: while it lives, this thread's parses run within the module's
// own memory budget (see above). Without a file budget installed it does
// nothing.
class FollowedModuleParse {
 public:
  // `lent_turn`, when given, receives the turns of files on other threads
  // that wait for this parse's outcome (lend_parse_turn): the parse then
  // waits for the process's memory only while none of them is the eldest,
  // since the eldest file must never wait on a younger one.
  explicit FollowedModuleParse(const std::atomic<uint64_t>* lent_turn = nullptr);
  ~FollowedModuleParse();
  FollowedModuleParse(const FollowedModuleParse&) = delete;
  FollowedModuleParse& operator=(const FollowedModuleParse&) = delete;

  // Whether a budget stopped the module's parse.
  bool stopped() const { return budget_.spent_ != BudgetSpent::None; }

 private:
  FileParseBudget budget_;
};

// A turn no file holds: the value of a lent turn nobody lent yet.
inline constexpr uint64_t kNoParseTurn = UINT64_MAX;

// Lends the turn of the file this thread is parsing, if any, to a followed
// module's parse on another thread that this thread is about to wait for:
// `to` keeps the eldest turn lent.
void lend_parse_turn(std::atomic<uint64_t>& to);

// How many parses wait for the process's memory now (for tests).
size_t parses_waiting_for_memory();

// Parses `input` from scratch within this thread's budget, if any. Null
// when the runtime returns no tree, when the budget is spent (the parser is
// then reset, so its next parse starts afresh instead of resuming this
// one, and gives back what the stopped parse held) or was spent by an
// earlier parse of the same file. An exception thrown through the parse
// (by a scanner written in C++) resets the parser as well.
TSTree* parse_with_budget(TSParser* parser, const TSInput& input);

}  // namespace holvek::parser
