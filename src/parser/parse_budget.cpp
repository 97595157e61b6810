// parse_budget.cpp: the per-thread time and memory budget of one file's
// parses, a followed module's own budget, and the turns by which the
// parses of the process share its memory (see parse_budget.h).
#include "parser/parse_budget.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>

#include "core/thread_start.h"
#include "parser/parse_memory.h"

namespace holvek::parser {

namespace {

// The budget of the file this thread is parsing, if any: set and cleared by
// FileParseBudget and FollowedModuleParse alone, read by parse_with_budget.
HV_THREAD_LOCAL FileParseBudget* current_budget = nullptr;

// How often a waiting parse looks at the process's memory again when no
// parse has ended meanwhile (memory also falls when a tree is deleted).
constexpr std::chrono::milliseconds kWaitRecheck{50};

// The turns of the files being parsed in the process, in the order they
// began. One instance serves every thread and every call.
class ParseTurns {
 public:
  uint64_t take() {
    std::lock_guard<std::mutex> guard(lock_);
    const uint64_t turn = next_++;
    held_.insert(turn);
    return turn;
  }

  void give_back(uint64_t turn) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      held_.erase(turn);
    }
    changed_.notify_all();
  }

  // Waits while `over()` and neither `turn` nor the turn lent (if any) is
  // the eldest turn held; returns how long it waited.
  template <class Over>
  std::chrono::steady_clock::duration wait(uint64_t turn, const std::atomic<uint64_t>* lent, const Over& over) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard(lock_);
    ++waiting_;
    auto eldest = [&] {
      return held_.empty() || *held_.begin() == turn || (lent && *held_.begin() == lent->load());
    };
    while (!eldest() && over()) changed_.wait_for(guard, kWaitRecheck);
    --waiting_;
    return std::chrono::steady_clock::now() - start;
  }

  // Lowers `to` to `turn`, under the lock the waiting parses read it with.
  void lend(std::atomic<uint64_t>& to, uint64_t turn) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (turn < to.load()) to.store(turn);
    }
    changed_.notify_all();
  }

  size_t waiting() {
    std::lock_guard<std::mutex> guard(lock_);
    return waiting_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::set<uint64_t> held_;
  uint64_t next_ = 0;
  size_t waiting_ = 0;
};

ParseTurns& parse_turns() {
  static ParseTurns turns;
  return turns;
}

bool stop_when_spent(TSParseState* state) {
  return static_cast<FileParseBudget*>(state->payload)->spent_now();
}

}  // namespace

FileParseBudget::FileParseBudget(std::chrono::nanoseconds time_budget, uint64_t memory_budget_bytes,
                                 int64_t arena_threshold) {
  outer_ = current_budget;
  if (outer_) return;
  time_limited_ = time_budget.count() > 0;
  if (time_limited_) deadline_ = std::chrono::steady_clock::now() + time_budget;
  memory_budget_ = memory_budget_bytes;
  memory_at_start_ = thread_parse_memory();
  if (arena_threshold <= 0) arena_threshold = std::max(kParseArenaThreshold, static_cast<int64_t>(memory_budget_ / 4));
  begin_file_parse_memory(arena_threshold);
  turn_ = parse_turns().take();
  current_budget = this;
  installed_ = true;
}

FileParseBudget::~FileParseBudget() {
  if (!installed_) return;
  current_budget = nullptr;
  end_file_parse_memory();
  parse_turns().give_back(turn_);
}

BudgetSpent FileParseBudget::spent() const {
  if (outer_) return outer_->spent();
  if (spent_ == BudgetSpent::None && memory_refused()) return BudgetSpent::MemoryRefused;
  return spent_;
}

void FileParseBudget::wait_for_process_memory() {
  const auto half = static_cast<int64_t>(std::min<uint64_t>(memory_budget_ / 2, INT64_MAX));
  auto over = [half] { return process_parse_memory() > half; };
  if (!over()) return;
  const auto waited = parse_turns().wait(turn_, lent_turn_, over);
  // Time spent waiting for others is not the file's.
  deadline_ += waited;
  for (FileParseBudget* importer = importer_; importer; importer = importer->importer_) importer->deadline_ += waited;
}

bool FileParseBudget::spent_now() {
  if (spent_ != BudgetSpent::None) return true;
  if (take_memory_refused()) {
    spent_ = BudgetSpent::MemoryRefused;
    return true;
  }
  if (memory_budget_ > 0) {
    const int64_t taken = thread_parse_memory() - memory_at_start_;
    if (taken > 0 && static_cast<uint64_t>(taken) > memory_budget_)
      spent_ = BudgetSpent::Memory;
    else
      wait_for_process_memory();
  }
  if (spent_ == BudgetSpent::None && time_limited_ && std::chrono::steady_clock::now() >= deadline_)
    spent_ = BudgetSpent::Time;
  return spent_ != BudgetSpent::None;
}

FollowedModuleParse::FollowedModuleParse(const std::atomic<uint64_t>* lent_turn) {
  FileParseBudget* importer = current_budget;
  if (!importer) return;
  budget_.importer_ = importer;
  budget_.lent_turn_ = lent_turn;
  budget_.time_limited_ = importer->time_limited_;
  budget_.deadline_ = importer->deadline_;
  budget_.memory_budget_ = importer->memory_budget_;
  budget_.memory_at_start_ = thread_parse_memory();
  budget_.turn_ = importer->turn_;
  // A file already stopped follows no import.
  budget_.spent_ = importer->spent();
  current_budget = &budget_;
}

FollowedModuleParse::~FollowedModuleParse() {
  if (!budget_.importer_) return;
  // A block refused after the module's last progress check is the
  // module's: its parse had ended, and the importer goes on.
  take_memory_refused();
  current_budget = budget_.importer_;
}

void lend_parse_turn(std::atomic<uint64_t>& to) {
  if (current_budget) parse_turns().lend(to, current_budget->turn_);
}

size_t parses_waiting_for_memory() { return parse_turns().waiting(); }

namespace {

// Resets a parser that an exception left in the middle of a parse: a
// scanner written in C++ (Vue's) throws std::bad_alloc through the
// runtime's parse when the system refuses it memory, and the parser's next
// file would otherwise resume that parse.
class ResetOnThrow {
 public:
  explicit ResetOnThrow(TSParser* parser) : parser_(parser), exceptions_(std::uncaught_exceptions()) {}
  ResetOnThrow(const ResetOnThrow&) = delete;
  ResetOnThrow& operator=(const ResetOnThrow&) = delete;
  ~ResetOnThrow() {
    if (std::uncaught_exceptions() > exceptions_) ts_parser_reset(parser_);
  }

 private:
  TSParser* parser_;
  int exceptions_;
};

}  // namespace

TSTree* parse_with_budget(TSParser* parser, const TSInput& input) {
  ResetOnThrow reset_on_throw(parser);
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
