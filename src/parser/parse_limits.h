// parse_limits.h: the three limits every parse of a file runs under, and
// the one place that applies them.
//
// A file larger than the size cap is not parsed at all: tree-sitter needs
// a hundred times a file's size and more (a 19 MB minified script takes
// gigabytes). A file whose parses outrun the time budget or take more
// memory than the memory budget (parse_budget.h), or for which the system
// refuses memory (parse_memory.h), is stopped. Either way the file keeps
// its File node, loses every other record, and the caller gets a message
// to report as the file's error entry; the other files of the call go on.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/records.h"

namespace holvek::parser {

// Seconds (a positive decimal number) of the time budget of one file.
inline constexpr const char* kParseTimeoutVariable = "HOLVEK_PARSE_TIMEOUT_SECONDS";
// Bytes (a positive whole number) of the largest file that is parsed.
inline constexpr const char* kParseMaxBytesVariable = "HOLVEK_PARSE_MAX_BYTES";
// Bytes (a positive whole number) of the memory budget of one file, and of
// the process's parses together.
inline constexpr const char* kParseMaxMemoryVariable = "HOLVEK_PARSE_MAX_MEMORY_BYTES";

// Far above any ordinary file: the slowest file of the standard library
// parses in a fifth of a second, a 9 MB C file in about ten on a busy machine.
inline constexpr std::chrono::seconds kDefaultParseTimeout{60};
inline constexpr uint64_t kDefaultParseMaxBytes = uint64_t{16} << 20;
// What the runtime may hold for one file's parses. Ordinary source takes
// 15 to 90 times its size (the 9.5 MB SQLite amalgamation 150 MB, the
// largest file of the standard library 18 MB, generated data tables the
// most), so files up to 12 MB of any kind fit; a file of millions of
// one-word lines takes 280 times its size and is stopped beyond 4 MB.
// The same budget bounds the parses of the whole process (parse_budget.h):
// all threads together hold at most about one and a half times it, their
// arenas keep at most a quarter of it beside (workers_within_budget), and a
// 3 GB address space still leaves room for the rest.
inline constexpr uint64_t kDefaultParseMaxMemory = uint64_t{1} << 30;

struct ParseLimits {
  std::chrono::nanoseconds time_budget = kDefaultParseTimeout;
  uint64_t max_file_bytes = kDefaultParseMaxBytes;
  uint64_t max_parse_memory_bytes = kDefaultParseMaxMemory;
  // The threads of the call that parse files. The C library keeps the
  // arena a thread's parse used, so the quarter of the memory budget that a
  // file may take from its arena (parse_memory.h) is shared among them, at
  // least kParseArenaThreshold each.
  size_t parse_threads = 1;
};

// The share of the memory budget each worker thread of a call stands for.
// The C library gives every thread that allocates an arena of its own,
// which reserves 64 MiB of address space for the life of the process and
// keeps freed memory of the thread's parses; the threads of a call are
// therefore at most one per share of the budget (16 with the default), so
// that the process's memory follows the budget, not the thread count.
inline constexpr uint64_t kWorkerMemoryShare = uint64_t{64} << 20;

// `workers`, at most one per kWorkerMemoryShare of `memory_budget`, and at
// least one.
size_t workers_within_budget(size_t workers, uint64_t memory_budget);

// Under a limit on the address space (RLIMIT_AS) each worker thread also
// stands for this much of what the limit still leaves: its arena's
// reservation, and as much again for what its parses map.
inline constexpr uint64_t kWorkerAddressShare = 2 * kWorkerMemoryShare;

// The most worker threads a call may start, and what sets that number, in
// words for a message (empty when nothing does).
struct WorkerCap {
  size_t workers = SIZE_MAX;
  std::string limited_by;
};

// One worker per kWorkerMemoryShare of `memory_budget` and, when the
// process has an address-space limit (`address_space_left`, see
// core/address_space.h), one per kWorkerAddressShare of what it leaves;
// at least one.
WorkerCap worker_cap(uint64_t memory_budget, std::optional<uint64_t> address_space_left);

// The defaults, with each variable that holds a valid value applied (read
// with std::from_chars, independent of the locale). A variable that is set
// to anything else (an empty value counts as unset) keeps its default, and
// `unusable`, when given, receives a message naming the variable, its value
// and the value used instead (unusable_setting_message), which the module
// raises as a RuntimeWarning. It reads the environment, which Python
// changes under the interpreter lock: callers in the module ask it while
// they hold that lock.
ParseLimits parse_limits_from_environment(std::vector<std::string>* unusable = nullptr);

// The message about a variable set to `value`, which is not `expected`:
// `HOLVEK_X is 'value', not a positive whole number: using 42`. A long or
// non-UTF-8 value is cut and shown with U+FFFD in place of bad bytes.
std::string unusable_setting_message(std::string_view variable, std::string_view value, std::string_view expected,
                                     std::string_view used);

// The value of a limit variable: a positive number written in plain
// decimal, whole for the size cap and the memory budget; nothing
// otherwise.
std::optional<double> parse_timeout_seconds(std::string_view text);
std::optional<uint64_t> parse_max_bytes(std::string_view text);

// The key of a File node's `extra` that marks a file a limit stopped, with
// the value kStoppedBySize, kStoppedByTime or kStoppedByMemory. The store
// holds such a file as that File node alone, and the next update parses it
// again.
inline constexpr const char* kParseLimitKey = "parse_limit";
inline constexpr const char* kStoppedBySize = "size";
inline constexpr const char* kStoppedByTime = "time";
inline constexpr const char* kStoppedByMemory = "memory";

// The error of a file for which the system refused memory: "parse stopped:
// the system refused the file's parse memory within the parse memory limit
// of N bytes (HOLVEK_PARSE_MAX_MEMORY_BYTES)", whichever step of the file's
// work (reading, parsing, its records, its JSON text) it refused.
std::string memory_refused_message(const ParseLimits& limits);

// The error of a file whose work ended with `failure` (a caught exception):
// memory_refused_message for std::bad_alloc, "parse failed: internal
// error: " and the exception's text for any other.
std::string file_failure_message(const ParseLimits& limits, std::exception_ptr failure);

// Runs `parse` for the file `path` of `file_size` bytes within `limits`.
// `source` is the whole file, or only its first bytes when the file is over
// the size cap (a file is never read whole for a parse it will not get).
// Over the size cap, `parse` is not run, and the File node is made from
// what `source` holds: its line count is that of those bytes. When `parse`
// was stopped by the time or memory budget, only the File node it produced is kept
// (a new one, with `language`, when it produced none). In both cases the
// File node is marked (kParseLimitKey) and `error`, when given, receives
// the message; otherwise it is left alone.
ParseResult parse_within_limits(const ParseLimits& limits, std::string_view path, std::string_view source,
                                uint64_t file_size, std::string_view language,
                                const std::function<ParseResult()>& parse, std::string* error);

}  // namespace holvek::parser
