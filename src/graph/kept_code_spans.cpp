// kept_code_spans.cpp: Markdown code spans kept aside as metadata rows
// (see kept_code_spans.h).
#include "graph/kept_code_spans.h"

#include "core/json_reader.h"
#include "core/json_writer.h"

namespace holvek {

namespace {

constexpr std::string_view kKeepSql = "INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)";
constexpr std::string_view kRangeSql = "SELECT key, value FROM metadata WHERE key >= ? AND key < ? ORDER BY key";
constexpr std::string_view kForgetSql = "DELETE FROM metadata WHERE key = ?";
constexpr std::string_view kForgetRangeSql = "DELETE FROM metadata WHERE key >= ? AND key < ?";

std::string span_key(const KeptCodeSpan& span) {
  std::string key(kKeptCodeSpanPrefix);
  JsonWriter w(key);
  w.begin_array();
  w.string(span.file_path);
  w.string(span.source);
  w.string(span.name);
  w.int64(span.line);
  w.end_array();
  return key;
}

// The keys of a file's spans begin with the array's opening, the file's
// JSON string and a comma; a JSON string never holds an unescaped quote, so
// no other file's keys begin the same way.
std::string file_key_start(std::string_view file_path) {
  std::string key(kKeptCodeSpanPrefix);
  key += '[';
  append_json_string(key, file_path);
  key += ',';
  return key;
}

// The end of the range of keys beginning with `start`: its last byte
// raised by one (the last byte of every start used here is ':' or ',').
std::string range_end(std::string start) {
  start.back() = static_cast<char>(start.back() + 1);
  return start;
}

Status forget_range(sql::Connection& conn, const std::string& start) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kForgetRangeSql));
  HV_TRY(stmt.bind_text(1, start));
  HV_TRY(stmt.bind_text(2, range_end(start)));
  return stmt.run();
}

bool read_span(std::string_view key, std::string_view value, KeptCodeSpan& span) {
  auto parsed = parse_json(key.substr(kKeptCodeSpanPrefix.size()));
  if (!parsed || !parsed->is_array() || parsed->size() != 4) return false;
  const JsonValue& a = *parsed;
  if (!a[0].is_string() || !a[1].is_string() || !a[2].is_string() || !a[3].is_number_integer()) return false;
  span.file_path = a[0].get<std::string>();
  span.source = a[1].get<std::string>();
  span.name = a[2].get<std::string>();
  span.line = a[3].get<int64_t>();
  span.extra.assign(value);
  return true;
}

}  // namespace

Status keep_code_span(sql::Connection& conn, const KeptCodeSpan& span) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kKeepSql));
  HV_TRY(stmt.bind_text(1, span_key(span)));
  HV_TRY(stmt.bind_text(2, span.extra));
  return stmt.run();
}

Result<std::vector<KeptCodeSpan>> kept_code_spans(sql::Connection& conn) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kRangeSql));
  std::string start(kKeptCodeSpanPrefix);
  HV_TRY(stmt.bind_text(1, start));
  HV_TRY(stmt.bind_text(2, range_end(start)));
  std::vector<KeptCodeSpan> out;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    HV_ASSIGN(std::string_view key, stmt.get_text_view(0));
    HV_ASSIGN(std::string_view value, stmt.get_text_view(1));
    KeptCodeSpan span;
    if (read_span(key, value, span)) out.push_back(std::move(span));
  }
}

Status forget_code_span(sql::Connection& conn, const KeptCodeSpan& span) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kForgetSql));
  HV_TRY(stmt.bind_text(1, span_key(span)));
  return stmt.run();
}

Status forget_code_spans_of_files(sql::Connection& conn, std::span<const std::string> file_paths) {
  for (const std::string& path : file_paths) HV_TRY(forget_range(conn, file_key_start(path)));
  return {};
}

}  // namespace holvek
