// shared_line_spans.cpp: the nodes that share a line with a node beside them.
#include "parser/shared_line_spans.h"

#include <algorithm>
#include <unordered_map>

namespace holvek::parser {

namespace {

bool has_columns(const ParsedNode& n) {
  if (n.kind == NodeKind::File || n.column_start < 0 || n.column_end < 0) return false;
  if (n.line_end < n.line_start) return false;
  // An empty node lies beside nothing.
  return n.line_end > n.line_start || n.column_end > n.column_start;
}

}  // namespace

void mark_shared_line_columns(ParseResult& result) {
  // Per line: the earliest column where a node ends on it, the latest
  // column where a node begins on it.
  std::unordered_map<int64_t, int64_t> earliest_end, latest_start;
  for (const ParsedNode& n : result.nodes) {
    if (!has_columns(n)) continue;
    auto [e, new_end] = earliest_end.try_emplace(n.line_end, n.column_end);
    if (!new_end) e->second = std::min(e->second, n.column_end);
    auto [s, new_start] = latest_start.try_emplace(n.line_start, n.column_start);
    if (!new_start) s->second = std::max(s->second, n.column_start);
  }
  for (ParsedNode& n : result.nodes) {
    if (!has_columns(n) || !n.extra.is_object()) continue;
    // A node beside this one either ends on its first line at or before
    // it begins, or begins on its last line at or after it ends. Being
    // non-empty, the node itself is neither. Only a shared side is cut.
    auto e = earliest_end.find(n.line_start);
    auto s = latest_start.find(n.line_end);
    bool first_shared = e != earliest_end.end() && e->second <= n.column_start;
    bool last_shared = s != latest_start.end() && s->second >= n.column_end;
    if (!first_shared && !last_shared) continue;
    n.extra[kSourceColumnsKey] = JsonValue::array({first_shared ? JsonValue(n.column_start) : JsonValue(nullptr),
                                                   last_shared ? JsonValue(n.column_end) : JsonValue(nullptr)});
  }
}

}  // namespace holvek::parser
