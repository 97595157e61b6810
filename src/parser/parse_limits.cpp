// parse_limits.cpp: the size cap and the time and memory budgets of a
// file's parse, read from the environment and applied (see parse_limits.h).
#include "parser/parse_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>

#include "core/utf8.h"
#include "parser/parse_budget.h"
#include "parser/parse_memory.h"
#include "parser/tests_and_calls.h"

namespace holvek::parser {

namespace {

// A day: longer than any parse is worth waiting for.
constexpr double kMaxTimeoutSeconds = 86400;

// Without a precision, to_chars writes the shortest text that reads back as the same double, so
// 1.5 seconds shows as "1.5" and 10 as "10".
std::string seconds_text(std::chrono::nanoseconds budget) {
  char buf[32];
  double seconds = std::chrono::duration<double>(budget).count();
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

// The largest uint64_t has 20 digits, so the buffer always suffices and ec needs no check.
std::string decimal(uint64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, end);
}

// The File node of `parsed` alone, or a new one when it has none, marked
// as stopped by `limit`.
ParseResult file_node_only(ParseResult&& parsed, std::string_view path, std::string_view source,
                           std::string_view language, const char* limit) {
  // Other nodes and all edges are dropped, since a stopped parse may have produced only part of
  // them. An existing File node is moved over with the extras it already has.
  ParseResult kept;
  for (ParsedNode& node : parsed.nodes) {
    if (node.kind == NodeKind::File) {
      kept.nodes.push_back(std::move(node));
      break;
    }
  }
  // Taken when the parse never ran or threw before returning a result.
  if (kept.nodes.empty())
    kept.nodes.push_back(make_file_node(make_shared_path(path), source, language, is_test_path(path)));
  JsonValue& extra = kept.nodes.front().extra;
  // A key can only be set on an object, so any other value is replaced; an existing object keeps
  // its keys.
  if (!extra.is_object()) extra = JsonValue::object();
  extra[kParseLimitKey] = limit;
  return kept;
}

}  // namespace

// The whole text must be a plain decimal: "1.5" passes, while "10s", "1e3" and " 5" fail because
// characters are left over or none match. "inf" and "nan" do parse, hence the isfinite test.
std::optional<double> parse_timeout_seconds(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  if (value <= 0 || value > kMaxTimeoutSeconds) return std::nullopt;
  return value;
}

// Zero is refused here because a zero memory budget would mean no limit to FileParseBudget. A
// sign, a suffix as in "64M", or a number beyond 64 bits is refused as well.
std::optional<uint64_t> parse_max_bytes(std::string_view text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::string unusable_setting_message(std::string_view variable, std::string_view value, std::string_view expected,
                                     std::string_view used) {
  // Enough to recognise the value; a variable may hold anything.
  constexpr size_t kShownBytes = 64;
  // The cut comes before the conversion, so a character split at byte 64 still goes through
  // utf8_lossy.
  std::string shown = utf8_lossy(value.substr(0, kShownBytes));
  if (value.size() > kShownBytes) shown += "...";
  std::string out(variable);
  out += " is '";
  out += shown;
  out += "', not ";
  out += expected;
  out += ": using ";
  out += used;
  return out;
}

// Each variable is handled on its own: an unusable one keeps its default and is reported, if the
// caller passed a list, without affecting the others.
ParseLimits parse_limits_from_environment(std::vector<std::string>* unusable) {
  ParseLimits limits;
  // The value of `variable` when it is set and not empty.
  auto value_of = [](const char* variable) -> std::optional<std::string_view> {
    const char* text = std::getenv(variable);
    if (!text || !*text) return std::nullopt;
    // The view points into the environment's own storage, so it holds only while the environment
    // is not modified.
    return std::string_view(text);
  };
  // `used` is built from the limit before any change to it, so the message names the default that
  // stays in force.
  auto report = [&](const char* variable, std::string_view value, std::string_view expected, std::string used) {
    if (unusable) unusable->push_back(unusable_setting_message(variable, value, expected, used));
  };
  if (auto text = value_of(kParseTimeoutVariable)) {
    if (auto seconds = parse_timeout_seconds(*text))
      limits.time_budget = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(*seconds));
    else
      report(kParseTimeoutVariable, *text, "a positive decimal number of seconds up to 86400",
             seconds_text(limits.time_budget));
  }
  if (auto text = value_of(kParseMaxBytesVariable)) {
    if (auto bytes = parse_max_bytes(*text))
      limits.max_file_bytes = *bytes;
    else
      report(kParseMaxBytesVariable, *text, "a positive whole number of bytes", decimal(limits.max_file_bytes));
  }
  if (auto text = value_of(kParseMaxMemoryVariable)) {
    if (auto bytes = parse_max_bytes(*text))
      limits.max_parse_memory_bytes = *bytes;
    else
      report(kParseMaxMemoryVariable, *text, "a positive whole number of bytes",
             decimal(limits.max_parse_memory_bytes));
  }
  return limits;
}

// Gives one worker per whole share of the budget, never more than asked for and never fewer than
// one: with shares of 64 MiB, a 256 MiB budget turns 8 workers into 4, and a 10 MiB budget still
// allows 1.
size_t workers_within_budget(size_t workers, uint64_t memory_budget) {
  const uint64_t affordable = std::max<uint64_t>(1, memory_budget / kWorkerMemoryShare);
  return static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(1, workers), affordable));
}

WorkerCap worker_cap(uint64_t memory_budget, std::optional<uint64_t> address_space_left) {
  WorkerCap cap;
  // Asking for SIZE_MAX workers leaves the budget as the only bound.
  cap.workers = workers_within_budget(SIZE_MAX, memory_budget);
  cap.limited_by = std::string("the parse memory budget (one thread per 64 MiB of ") + kParseMaxMemoryVariable + ")";
  if (address_space_left) {
    const uint64_t room = std::max<uint64_t>(1, *address_space_left / kWorkerAddressShare);
    // The address space is named as the reason only when it is strictly tighter; on a tie the
    // memory budget stays named. Without a known address space this step is skipped.
    if (room < cap.workers) {
      cap.workers = static_cast<size_t>(room);
      cap.limited_by = "the address space left (one thread per 128 MiB of what RLIMIT_AS leaves)";
    }
  }
  return cap;
}

std::string memory_refused_message(const ParseLimits& limits) {
  return "parse stopped: the system refused the file's parse memory within the parse memory limit of " +
         decimal(limits.max_parse_memory_bytes) + " bytes (" + kParseMaxMemoryVariable + ")";
}

// `failure` must hold an exception, since rethrowing is how its type is found. bad_alloc derives
// from std::exception, so its handler has to come first.
std::string file_failure_message(const ParseLimits& limits, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return memory_refused_message(limits);
  } catch (const std::exception& e) {
    return std::string("parse failed: internal error: ") + e.what();
  } catch (...) {
    return "parse failed: internal error";
  }
}

// Runs `parse` at most once, on the calling thread. A stopped file still gives a result, its File
// node marked with the limit, and `error` is written only in that case.
ParseResult parse_within_limits(const ParseLimits& limits, std::string_view path, std::string_view source,
                                uint64_t file_size, std::string_view language,
                                const std::function<ParseResult()>& parse, std::string* error) {
  // Either size over the limit is enough, and the message gives the larger. The check precedes the
  // budget, so an oversized file takes no turn among the process's parses.
  if (file_size > limits.max_file_bytes || source.size() > limits.max_file_bytes) {
    if (error) {
      *error = "not parsed: the file's " + decimal(std::max<uint64_t>(file_size, source.size())) +
               " bytes exceed the parse size limit of " + decimal(limits.max_file_bytes) + " bytes (" +
               kParseMaxBytesVariable + ")";
    }
    return file_node_only({}, path, source, language, kStoppedBySize);
  }
  // The quarter of the budget a file may take from its thread's arena is
  // shared among the call's parsing threads, since each arena keeps it.
  const uint64_t share = limits.max_parse_memory_bytes / 4 / std::max<size_t>(1, limits.parse_threads);
  // For example, a 1 GiB budget and 4 threads give each 64 MiB, raised to kParseArenaThreshold if
  // that is larger. Capping at INT64_MAX keeps the cast from turning negative.
  const int64_t arena_threshold =
      std::max(kParseArenaThreshold, static_cast<int64_t>(std::min<uint64_t>(share, INT64_MAX)));
  // Must exist before parse() runs, because the parses find it through the thread, and must
  // outlive the spent() call below. Within another file's parse it defers to the outer budget.
  FileParseBudget budget(limits.time_budget, limits.max_parse_memory_bytes, arena_threshold);
  ParseResult parsed;
  // The system refusing the extraction memory stops the file alone, as
  // it does when it refuses the runtime memory.
  bool refused = false;
  // Only bad_alloc is turned into a result; other exceptions pass to the caller, and the budget is
  // uninstalled on the way out.
  try {
    parsed = parse();
  } catch (const std::bad_alloc&) {
    refused = true;
  }
  // A caught bad_alloc takes precedence over whatever the budget recorded.
  switch (refused ? BudgetSpent::MemoryRefused : budget.spent()) {
    case BudgetSpent::None:
      return parsed;
    case BudgetSpent::Time:
      if (error) {
        *error = "parse stopped: the file exceeded the parse time limit of " + seconds_text(limits.time_budget) +
                 " seconds (" + kParseTimeoutVariable + ")";
      }
      return file_node_only(std::move(parsed), path, source, language, kStoppedByTime);
    case BudgetSpent::MemoryRefused:
      if (error) *error = memory_refused_message(limits);
      return file_node_only(std::move(parsed), path, source, language, kStoppedByMemory);
    case BudgetSpent::Memory:
      break;
  }
  if (error) {
    *error = "parse stopped: the file's parse took more than the parse memory limit of " +
             decimal(limits.max_parse_memory_bytes) + " bytes (" + kParseMaxMemoryVariable + ")";
  }
  // Both memory cases leave the same mark on the node; only the error text tells a spent budget
  // from a refusal by the system.
  return file_node_only(std::move(parsed), path, source, language, kStoppedByMemory);
}

}  // namespace holvek::parser
