// unguessed_definitions.cpp: definitions the name pass never guesses from
// where their language makes them unreachable by name
// (unguessed_definitions.h).
#include "postproc/resolution/unguessed_definitions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/graph_error.h"
#include "core/json_members.h"
#include "core/json_reader.h"
#include "graph/definition_lines.h"
#include "parser/lang/kotlin_types.h"

namespace holvek {

namespace {

constexpr const char* kCallerLines = "SELECT line_start, line_end, extra FROM nodes WHERE qualified_name = ? LIMIT 1";
// The functions of a file, read once per file a local candidate lies in.
// A function whose parse went wrong may hold the ones after it from its
// own line (`fun infix(...)` read as a modifier, its next function inside
// it).
constexpr const char* kFileFunctions = "SELECT line_start, line_end FROM nodes WHERE file_path = ? AND kind = 'Function'";

// Whether the extra text holds `key` as `true`. The text is read only when
// it names the key at all, which few nodes' do.
bool marked(std::string_view extra, std::string_view key) {
  if (extra.find(key) == std::string_view::npos) return false;
  const std::array<std::string_view, 1> keys{key};
  std::array<JsonMember, 1> found;
  auto shape = read_json_members(extra, keys, found);
  return shape && found[0].kind == JsonMember::Kind::Other && found[0].text == "true";
}

}  // namespace

Status UnguessedDefinitions::note(std::string_view kind, std::string_view qualified, std::string_view extra,
                                  int64_t line_start, int64_t line_end) {
  if (kind != "Function") return {};
  if (marked(extra, parser::kKotlinTestRunKey)) test_runs_.emplace(qualified);
  if (!marked(extra, parser::kKotlinLocalKey)) return {};
  Local local{line_start, line_end};
  // A definition of the name the node stands for too (a test holding a
  // local function of its own name) may hold it.
  if (extra.find(kDefinitionLinesKey) != std::string_view::npos) {
    const std::array<std::string_view, 1> keys{kDefinitionLinesKey};
    std::array<JsonMember, 1> found;
    auto shape = read_json_members(extra, keys, found);
    if (!shape) return fail(GraphError::json(shape.error().text()));
    std::optional<JsonValue> spans;
    if (found[0].kind == JsonMember::Kind::Other) {
      auto parsed = parse_json(found[0].text);
      if (!parsed) return fail(GraphError::json(parsed.error().text()));
      spans = std::move(*parsed);
    }
    if (spans && spans->is_array())
      for (const JsonValue& span : *spans)
        if (span.is_array() && span.size() == 2 && span[0].is_number_integer() && span[1].is_number_integer() &&
            span[0].get<int64_t>() < line_start && span[1].get<int64_t>() >= line_end)
          local.enclosed = 1;
  }
  locals_.emplace(qualified, local);
  return {};
}

Result<const UnguessedDefinitions::FileSpans*> UnguessedDefinitions::file_spans(sql::Connection& conn,
                                                                                std::string_view file) {
  if (auto known = files_.find(file); known != files_.end()) return &known->second;
  HV_ASSIGN(sql::Statement stmt, conn.cached(kFileFunctions));
  HV_TRY(stmt.bind_text(1, file));
  std::vector<std::pair<int64_t, int64_t>> lines;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    lines.emplace_back(stmt.raw_int(0), stmt.raw_int(1));
  }
  std::sort(lines.begin(), lines.end());
  FileSpans spans;
  spans.starts.reserve(lines.size());
  spans.latest_ends.reserve(lines.size());
  int64_t latest = INT64_MIN;
  for (const auto& [start, end] : lines) {
    latest = std::max(latest, end);
    spans.starts.push_back(start);
    spans.latest_ends.push_back(latest);
  }
  return &files_.emplace(std::string(file), std::move(spans)).first->second;
}

Result<bool> UnguessedDefinitions::reachable(sql::Connection& conn, std::string_view candidate,
                                             std::string_view caller, std::string_view caller_file) {
  if (test_runs_.contains(candidate)) return false;
  auto local = locals_.find(candidate);
  if (local == locals_.end()) return true;
  const std::string_view file = candidate.substr(0, candidate.find("::"));
  // The walker marks a function local where the parse went wrong around
  // it too (a member after one named like a modifier): a function no
  // other function of the file holds from an earlier line is taken as a
  // member.
  if (!local->second.enclosed) {
    HV_ASSIGN(const FileSpans* spans, file_spans(conn, file));
    // Another function starts on an earlier line than the local and ends
    // after it: of those starting earlier, the latest end tells.
    auto after = std::lower_bound(spans->starts.begin(), spans->starts.end(), local->second.line_start);
    const size_t earlier = static_cast<size_t>(after - spans->starts.begin());
    local->second.enclosed = earlier > 0 && spans->latest_ends[earlier - 1] >= local->second.line_end ? 1 : -1;
  }
  if (local->second.enclosed < 0) return true;
  if (file != caller_file) return false;
  if (caller.find("::") == std::string_view::npos) return true;  // at file level: the body is not known
  HV_ASSIGN(sql::Statement stmt, conn.cached(kCallerLines));
  HV_TRY(stmt.bind_text(1, caller));
  HV_ASSIGN(bool row, stmt.step());
  bool holds = !row;
  if (row) {
    const int64_t line = local->second.line_start;
    // Another local function (a sibling in an object expression) lies in
    // the same body as far as the store tells.
    holds = (stmt.raw_int(0) <= line && line <= stmt.raw_int(1)) ||
            (stmt.column_type(2) == SQLITE_TEXT && marked(stmt.raw_text(2), parser::kKotlinLocalKey));
  }
  return holds;
}

}  // namespace holvek
