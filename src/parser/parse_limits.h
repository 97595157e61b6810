// parse_limits.h: the two limits every parse of a file runs under, and the
// one place that applies them.
//
// A file larger than the size cap is not parsed at all: tree-sitter needs
// a hundred times a file's size and more (a 19 MB minified script takes
// gigabytes), and the runtime aborts the process when an allocation fails.
// A file whose parses outrun the time budget (parse_budget.h) is stopped.
// Either way the file keeps its File node, loses every other record, and
// the caller gets a message to report as the file's error entry; the
// other files of the call go on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "parser/records.h"

namespace holvek::parser {

// Seconds (a positive decimal number) of the time budget of one file.
inline constexpr const char* kParseTimeoutVariable = "HOLVEK_PARSE_TIMEOUT_SECONDS";
// Bytes (a positive whole number) of the largest file that is parsed.
inline constexpr const char* kParseMaxBytesVariable = "HOLVEK_PARSE_MAX_BYTES";

// Far above any ordinary file: the slowest file of the standard library
// parses in a fifth of a second, a 9 MB C file in about ten on a busy machine.
inline constexpr std::chrono::seconds kDefaultParseTimeout{60};
inline constexpr uint64_t kDefaultParseMaxBytes = uint64_t{16} << 20;

struct ParseLimits {
  std::chrono::nanoseconds time_budget = kDefaultParseTimeout;
  uint64_t max_file_bytes = kDefaultParseMaxBytes;
};

// The defaults, with each variable that holds a valid value applied (read
// with std::from_chars, independent of the locale; anything else is
// ignored). It reads the environment, which Python changes under the
// interpreter lock: callers in the module ask it while they hold that lock.
ParseLimits parse_limits_from_environment();

// The value of a limit variable: a positive number written in plain
// decimal, whole for the size cap; nothing otherwise.
std::optional<double> parse_timeout_seconds(std::string_view text);
std::optional<uint64_t> parse_max_bytes(std::string_view text);

// The key of a File node's `extra` that marks a file a limit stopped, with
// the value kStoppedBySize or kStoppedByTime. The store holds such a file
// as that File node alone, and the next update parses it again.
inline constexpr const char* kParseLimitKey = "parse_limit";
inline constexpr const char* kStoppedBySize = "size";
inline constexpr const char* kStoppedByTime = "time";

// Runs `parse` for the file `path` of `file_size` bytes within `limits`.
// `source` is the whole file, or only its first bytes when the file is over
// the size cap (a file is never read whole for a parse it will not get).
// Over the size cap, `parse` is not run, and the File node is made from
// what `source` holds: its line count is that of those bytes. When `parse`
// was stopped by the time budget, only the File node it produced is kept
// (a new one, with `language`, when it produced none). In both cases the
// File node is marked (kParseLimitKey) and `error`, when given, receives
// the message; otherwise it is left alone.
ParseResult parse_within_limits(const ParseLimits& limits, std::string_view path, std::string_view source,
                                uint64_t file_size, std::string_view language,
                                const std::function<ParseResult()>& parse, std::string* error);

}  // namespace holvek::parser
