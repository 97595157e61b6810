// shared_line_spans.cpp: the nodes that share a line with a node beside them.
#include "parser/shared_line_spans.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

namespace holvek::parser {

namespace {

bool has_columns(const ParsedNode& n) {
  if (n.kind == NodeKind::File || n.column_start < 0 || n.column_end < 0) return false;
  if (n.line_end < n.line_start) return false;
  // An empty node lies beside nothing.
  return n.line_end > n.line_start || n.column_end > n.column_start;
}

constexpr int64_t kNone = std::numeric_limits<int64_t>::min();

// One column per line, kept as the least (or the greatest) noted. The
// lines of a file's nodes usually cover a range not much wider than their
// number, which a flat table indexed by line holds without an allocation
// per line; lines spread far wider than the nodes go to a hash map, so the
// table never costs more than the nodes do.
class LineColumns {
 public:
  LineColumns(int64_t first, int64_t last, size_t nodes, bool least) : first_(first), least_(least) {
    const uint64_t span = static_cast<uint64_t>(last) - static_cast<uint64_t>(first) + 1;
    if (span != 0 && span <= 4 * static_cast<uint64_t>(nodes) + 64) {
      flat_.assign(span, kNone);
    } else {
      spread_.reserve(nodes);
    }
  }

  void note(int64_t line, int64_t column) {
    int64_t& held = flat_.empty() ? spread_.try_emplace(line, kNone).first->second : flat_[slot(line)];
    if (held == kNone || (least_ ? column < held : column > held)) held = column;
  }

  std::optional<int64_t> at(int64_t line) const {
    if (!flat_.empty()) {
      int64_t held = flat_[slot(line)];
      return held == kNone ? std::nullopt : std::optional<int64_t>(held);
    }
    auto it = spread_.find(line);
    return it == spread_.end() ? std::nullopt : std::optional<int64_t>(it->second);
  }

 private:
  size_t slot(int64_t line) const { return static_cast<uint64_t>(line) - static_cast<uint64_t>(first_); }

  int64_t first_;
  bool least_;
  std::vector<int64_t> flat_;
  std::unordered_map<int64_t, int64_t> spread_;
};

}  // namespace

void mark_shared_line_columns(ParseResult& result) {
  int64_t first = std::numeric_limits<int64_t>::max(), last = std::numeric_limits<int64_t>::min();
  size_t count = 0;
  for (const ParsedNode& n : result.nodes) {
    if (!has_columns(n)) continue;
    first = std::min(first, n.line_start);
    last = std::max(last, n.line_end);
    ++count;
  }
  if (count < 2) return;  // a node alone shares its lines with no other
  // Per line: the earliest column where a node ends on it, the latest
  // column where a node begins on it.
  LineColumns earliest_end(first, last, count, true), latest_start(first, last, count, false);
  for (const ParsedNode& n : result.nodes) {
    if (!has_columns(n)) continue;
    earliest_end.note(n.line_end, n.column_end);
    latest_start.note(n.line_start, n.column_start);
  }
  for (ParsedNode& n : result.nodes) {
    if (!has_columns(n) || !takes_extra_keys(n.extra)) continue;
    // A node beside this one either ends on its first line at or before
    // it begins, or begins on its last line at or after it ends. Being
    // non-empty, the node itself is neither. Only a shared side is cut.
    std::optional<int64_t> e = earliest_end.at(n.line_start);
    std::optional<int64_t> s = latest_start.at(n.line_end);
    bool first_shared = e && *e <= n.column_start;
    bool last_shared = s && *s >= n.column_end;
    if (!first_shared && !last_shared) continue;
    n.extra[kSourceColumnsKey] = JsonValue::array({first_shared ? JsonValue(n.column_start) : JsonValue(nullptr),
                                                   last_shared ? JsonValue(n.column_end) : JsonValue(nullptr)});
  }
}

}  // namespace holvek::parser
