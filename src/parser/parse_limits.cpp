// parse_limits.cpp: the size cap and the time and memory budgets of a
// file's parse, read from the environment and applied (see parse_limits.h).
#include "parser/parse_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "parser/parse_budget.h"
#include "parser/tests_and_calls.h"

namespace holvek::parser {

namespace {

// A day: longer than any parse is worth waiting for.
constexpr double kMaxTimeoutSeconds = 86400;

std::string seconds_text(std::chrono::nanoseconds budget) {
  char buf[32];
  double seconds = std::chrono::duration<double>(budget).count();
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string decimal(uint64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, end);
}

// The File node of `parsed` alone, or a new one when it has none, marked
// as stopped by `limit`.
ParseResult file_node_only(ParseResult&& parsed, std::string_view path, std::string_view source,
                           std::string_view language, const char* limit) {
  ParseResult kept;
  for (ParsedNode& node : parsed.nodes) {
    if (node.kind == NodeKind::File) {
      kept.nodes.push_back(std::move(node));
      break;
    }
  }
  if (kept.nodes.empty())
    kept.nodes.push_back(make_file_node(make_shared_path(path), source, language, is_test_path(path)));
  JsonValue& extra = kept.nodes.front().extra;
  if (!extra.is_object()) extra = JsonValue::object();
  extra[kParseLimitKey] = limit;
  return kept;
}

}  // namespace

std::optional<double> parse_timeout_seconds(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  if (value <= 0 || value > kMaxTimeoutSeconds) return std::nullopt;
  return value;
}

std::optional<uint64_t> parse_max_bytes(std::string_view text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

ParseLimits parse_limits_from_environment() {
  ParseLimits limits;
  if (const char* text = std::getenv(kParseTimeoutVariable)) {
    if (auto seconds = parse_timeout_seconds(text))
      limits.time_budget = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(*seconds));
  }
  if (const char* text = std::getenv(kParseMaxBytesVariable)) {
    if (auto bytes = parse_max_bytes(text)) limits.max_file_bytes = *bytes;
  }
  if (const char* text = std::getenv(kParseMaxMemoryVariable)) {
    if (auto bytes = parse_max_bytes(text)) limits.max_parse_memory_bytes = *bytes;
  }
  return limits;
}

ParseResult parse_within_limits(const ParseLimits& limits, std::string_view path, std::string_view source,
                                uint64_t file_size, std::string_view language,
                                const std::function<ParseResult()>& parse, std::string* error) {
  if (file_size > limits.max_file_bytes || source.size() > limits.max_file_bytes) {
    if (error) {
      *error = "not parsed: the file's " + decimal(std::max<uint64_t>(file_size, source.size())) +
               " bytes exceed the parse size limit of " + decimal(limits.max_file_bytes) + " bytes (" +
               kParseMaxBytesVariable + ")";
    }
    return file_node_only({}, path, source, language, kStoppedBySize);
  }
  FileParseBudget budget(limits.time_budget, limits.max_parse_memory_bytes);
  ParseResult parsed = parse();
  switch (budget.spent()) {
    case BudgetSpent::None:
      return parsed;
    case BudgetSpent::Time:
      if (error) {
        *error = "parse stopped: the file exceeded the parse time limit of " + seconds_text(limits.time_budget) +
                 " seconds (" + kParseTimeoutVariable + ")";
      }
      return file_node_only(std::move(parsed), path, source, language, kStoppedByTime);
    case BudgetSpent::Memory:
      break;
  }
  if (error) {
    *error = "parse stopped: the file's parse took more than the parse memory limit of " +
             decimal(limits.max_parse_memory_bytes) + " bytes (" + kParseMaxMemoryVariable + ")";
  }
  return file_node_only(std::move(parsed), path, source, language, kStoppedByMemory);
}

}  // namespace holvek::parser
