// tested_by.cpp: TESTED_BY edges moved after their tests' calls (see
// tested_by.h).
#include "postproc/resolution/tested_by.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <tuple>

#include "core/json_reader.h"
#include "core/json_value.h"
#include "graph/batch_writer.h"
#include "graph/in_list.h"
#include "graph/rows.h"
#include "parser/text.h"

namespace holvek {

namespace {

constexpr const char* kEveryTest = "SELECT DISTINCT target_qualified FROM edges WHERE kind = 'TESTED_BY'";
// An update's tests are found by file or by target: the kind is left out
// of the index choice (+kind), else the kind's index walks every edge of it.
constexpr const char* kTestsInFiles =
    "SELECT DISTINCT target_qualified FROM edges WHERE file_path IN (SELECT value FROM json_each(?1)) "
    "AND +kind = 'TESTED_BY'";
constexpr const char* kTestsCalling =
    "SELECT DISTINCT c.source_qualified FROM edges c WHERE c.target_qualified IN (SELECT value FROM json_each(?1)) "
    "AND +c.kind = 'CALLS' AND EXISTS (SELECT 1 FROM edges t WHERE t.target_qualified = c.source_qualified "
    "AND t.kind = 'TESTED_BY')";
// A test's calls and its TESTED_BY edges, each in the order they pair in.
constexpr const char* kCallsOf =
    "SELECT id, target_qualified, file_path, line, extra, confidence_tier, confidence FROM edges "
    "WHERE source_qualified = ? AND kind = 'CALLS' ORDER BY file_path, line, id";
constexpr const char* kTestedByOf =
    "SELECT id, source_qualified, file_path, line, extra FROM edges WHERE target_qualified = ? "
    "AND kind = 'TESTED_BY' ORDER BY file_path, line, id";
constexpr const char* kMove = "UPDATE edges SET source_qualified = ?, extra = ? WHERE id = ?";
constexpr const char* kNodeNamed = "SELECT 1 FROM nodes WHERE qualified_name = ? LIMIT 1";

// One row of either kind: `name` is the call's target or the TESTED_BY
// edge's source.
struct Row {
  int64_t id = 0;
  std::string name;
  std::string file_path;
  int64_t line = 0;
  // TESTED_BY rows; CALLS rows read it only for a guess.
  std::string extra;
  // CALLS rows only: LOW or UNKNOWN as stored, and the confidence then.
  bool guess = false;
  double confidence = 0;

  auto key() const { return std::tie(file_path, line); }
};

// A call of tier EXACT, EXTRACTED, HIGH or MEDIUM (no tier reads as
// EXTRACTED): one a test may be said to cover. A LOW or UNKNOWN call is a
// guess, and a guess is no coverage.
bool counts_as_coverage(const std::optional<std::string_view>& tier) {
  ConfidenceTier t = confidence_tier_or_default(tier);
  return tier_is_trusted(t) || t == ConfidenceTier::Medium;
}

Status add_texts(sql::Statement& stmt, std::vector<std::string>& out) {
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    if (stmt.column_type(0) == SQLITE_TEXT) out.emplace_back(stmt.raw_text(0));
  }
}

// The scope's tests, each once.
Result<std::vector<std::string>> tests_of(sql::Connection& conn, const TestedByScope& scope) {
  std::vector<std::string> tests;
  if (scope.whole) {
    HV_ASSIGN(sql::Statement every, conn.prepare(kEveryTest));
    HV_TRY(add_texts(every, tests));
    return tests;
  }
  if (!scope.files.empty()) {
    HV_ASSIGN(sql::Statement in_files, conn.prepare(kTestsInFiles));
    HV_TRY(in_files.bind_text(1, json_array_of(scope.files)));
    HV_TRY(add_texts(in_files, tests));
  }
  if (!scope.named.empty()) {
    HV_ASSIGN(sql::Statement calling, conn.prepare(kTestsCalling));
    HV_TRY(calling.bind_text(1, json_array_of(scope.named)));
    HV_TRY(add_texts(calling, tests));
  }
  std::sort(tests.begin(), tests.end());
  tests.erase(std::unique(tests.begin(), tests.end()), tests.end());
  return tests;
}

Result<std::vector<Row>> rows_of(sql::Statement& stmt, std::string_view test, bool calls) {
  stmt.reset();
  HV_TRY(stmt.bind_text(1, test));
  std::vector<Row> rows;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return rows;
    Row r;
    r.id = stmt.raw_int(0);
    r.name = stmt.raw_text(1);
    r.file_path = stmt.raw_text(2);
    r.line = stmt.raw_int(3);
    std::optional<std::string_view> tier;
    if (calls && !stmt.is_null(5)) tier = stmt.raw_text(5);
    r.guess = calls && !counts_as_coverage(tier);
    if (r.guess) r.confidence = stmt.raw_double(6);
    if ((!calls || r.guess) && !stmt.is_null(4)) r.extra = stmt.raw_text(4);
    rows.push_back(std::move(r));
  }
}

// Whether a qualified name names a node, each name asked once a run.
class NodeNames {
 public:
  explicit NodeNames(sql::Statement lookup) : lookup_(std::move(lookup)) {}

  Result<bool> named(std::string_view name) {
    if (auto it = seen_.find(name); it != seen_.end()) return it->second;
    lookup_.reset();
    HV_TRY(lookup_.bind_text(1, name));
    HV_ASSIGN(bool found, lookup_.step());
    seen_.emplace(std::string(name), found);
    return found;
  }

 private:
  sql::Statement lookup_;
  parser::StringMap<bool> seen_;
};

bool empty_extra(std::string_view text) { return text.empty() || text == "{}"; }

// The TESTED_BY edge's extra as a value; a text that is no JSON object
// (no writer of ours stores one) is left alone.
std::optional<JsonValue> extra_object(std::string_view text) {
  if (empty_extra(text)) return JsonValue::object();
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// The file part of a node's qualified name.
std::string_view file_of(std::string_view qualified) { return qualified.substr(0, qualified.find("::")); }

// Points `tested` after `call`; true when it moved. The files whose nodes
// gained or lost a test join `rewritten`: the flows holding those nodes
// are scored by their tested members.
Result<bool> follow(sql::Statement& move, NodeNames& nodes, std::string_view test, const Row& call,
                    const Row& tested, RewrittenFiles* rewritten) {
  HV_ASSIGN(bool call_named, nodes.named(call.name));
  // A guess leaves the edge on the name the parser wrote. A call LOW only
  // because its target named no node until now is none: the demotion that
  // follows this pass gives it back its writer's tier.
  if (call_named && call.guess)
    call_named = restored_confidence(call.extra.empty() ? std::string_view("{}") : std::string_view(call.extra),
                                     call.confidence, test, call.name)
                     .has_value();
  // The common case: an edge the parser wrote, whose call names what it
  // names, or names no node (or is a guess).
  if (empty_extra(tested.extra) && (tested.name == call.name || !call_named)) return false;
  std::optional<JsonValue> extra = extra_object(tested.extra);
  if (!extra) return false;
  std::string written = tested.name;
  if (auto kept = extra->find(kWrittenSourceKey); kept != extra->end() && kept->is_string())
    written = kept->get<std::string>();
  const std::string& wanted = call_named ? call.name : written;
  if (wanted == written) {
    extra->erase(kWrittenSourceKey);
  } else {
    (*extra)[kWrittenSourceKey] = written;
  }
  std::string extra_text = extra_json_text(*extra);
  if (wanted == tested.name && extra_text == (tested.extra.empty() ? "{}" : tested.extra)) return false;
  move.reset();
  HV_TRY(move.bind_text(1, wanted));
  HV_TRY(move.bind_text(2, extra_text));
  HV_TRY(move.bind_int(3, tested.id));
  HV_TRY(move.run());
  if (rewritten) {
    rewritten->insert(tested.file_path);
    for (const std::string* name : {&tested.name, &wanted}) {
      HV_ASSIGN(bool named, nodes.named(*name));
      if (named) rewritten->emplace(file_of(*name));
    }
  }
  return true;
}

}  // namespace

Result<int64_t> follow_tested_calls(sql::Connection& conn, const TestedByScope& scope, RewrittenFiles* rewritten) {
  HV_ASSIGN(std::vector<std::string> tests, tests_of(conn, scope));
  if (tests.empty()) return 0;
  HV_ASSIGN(sql::Statement calls_of, conn.prepare(kCallsOf));
  HV_ASSIGN(sql::Statement tested_by_of, conn.prepare(kTestedByOf));
  HV_ASSIGN(sql::Statement move, conn.prepare(kMove));
  HV_ASSIGN(sql::Statement lookup, conn.prepare(kNodeNamed));
  NodeNames nodes(std::move(lookup));
  int64_t moved = 0;
  for (const std::string& test : tests) {
    HV_ASSIGN(std::vector<Row> calls, rows_of(calls_of, test, true));
    HV_ASSIGN(std::vector<Row> tested, rows_of(tested_by_of, test, false));
    // Both lists run by (file, line); on one line the n-th call pairs with
    // the n-th edge, as the parser derived them.
    size_t i = 0, j = 0;
    while (i < calls.size() && j < tested.size()) {
      if (calls[i].key() < tested[j].key()) {
        ++i;
      } else if (tested[j].key() < calls[i].key()) {
        ++j;
      } else {
        HV_ASSIGN(bool did, follow(move, nodes, test, calls[i], tested[j], rewritten));
        moved += did;
        ++i;
        ++j;
      }
    }
  }
  return moved;
}

}  // namespace holvek
