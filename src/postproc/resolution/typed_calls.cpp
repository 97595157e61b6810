// typed_calls.cpp: the loop of the passes over declared types
// (typed_calls.h).
#include "postproc/resolution/typed_calls.h"

#include <algorithm>
#include <vector>

#include "core/json_reader.h"
#include "graph/batch_writer.h"
#include "parser/lang/java_types.h"
#include "parser/records.h"
#include "postproc/resolution/edge_retarget.h"
#include "postproc/resolution/java_packages.h"
#include "postproc/resolution/row_files.h"

namespace holvek {

namespace {

// The calls are read in one pass over the table, in row order (CALLS are
// most of the edges: the kind index would look each row up by its id).
constexpr const char* kCalls =
    "SELECT id, source_qualified, target_qualified, extra, file_path, confidence FROM edges NOT INDEXED "
    "WHERE kind = 'CALLS'";

// The confidence of a call pointed at a method another declaration outside
// the repository may stand for.
constexpr double kUncertainConfidence = 0.3;

// One edge the pass writes: its new target, confidence and extra.
struct Change {
  int64_t id = 0;
  uint32_t file = 0;
  std::string target;
  EdgeConfidence confidence;
  JsonValue extra;
};

std::string string_at(const JsonValue& extra, std::string_view key) {
  auto it = extra.find(key);
  return it != extra.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string_view string_view_at(const JsonValue& extra, std::string_view key) {
  auto it = extra.find(key);
  return it != extra.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}

// The confidence of a decided call: its writer's, or LOW for a likely
// target that is not a sure one.
EdgeConfidence decided_confidence(const JsonValue& extra, const TypedCallDecision& m) {
  EdgeConfidence c = edge_confidence_from_value(extra);
  if (m.uncertain) c = {std::min(c.confidence, kUncertainConfidence), ConfidenceTier::Low};
  return c;
}

Status plan_calls(sql::Statement& stmt, const TypedCallPass& pass, const TypedCallScope* scope,
                  std::vector<Change>& changes, int64_t& resolved) {
  RowFiles files(pass.file_of);  // the rows come file by file
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    if (stmt.is_null(3) || stmt.column_type(4) != SQLITE_TEXT) continue;
    const std::optional<uint32_t> file = files.of(stmt.raw_text(4));
    if (!file) continue;
    std::string_view extra_text = stmt.raw_text(3);
    TypedCall call;
    call.file = *file;
    call.form = parser::call_form_in_extra_text(extra_text);
    const bool has_receiver = extra_text.find(parser::kReceiverKey) != std::string_view::npos;
    if (!has_receiver && (pass.receiver_required || (extra_text.find(pass.target_key) == std::string_view::npos &&
                                                     call.form != parser::CallForm::Implicit &&
                                                     call.form != parser::CallForm::Super)))
      continue;
    if (scope && !edge_in_scope(*scope, stmt.raw_text(4), stmt.raw_text(1), stmt.raw_text(2), extra_text)) continue;
    auto parsed = parse_json(extra_text);
    if (!parsed) return fail(GraphError::json(parsed.error().text()));
    JsonValue extra = std::move(*parsed);
    if (!extra.is_object()) continue;
    std::string_view target = stmt.raw_text(2);
    std::string written = string_at(extra, pass.target_key);
    const bool was_decided = !written.empty();
    const std::string guessed = string_at(extra, kBareTargetKey);
    if (!was_decided) written = guessed.empty() ? std::string(target) : guessed;
    // A binding the walker wrote is its own; the one an earlier run wrote
    // is decided again.
    const std::string binding = string_at(extra, parser::kCalleeBindingKey);
    if (!binding.empty() && !(was_decided && binding == kExternalBinding)) continue;
    extra.erase(std::string(parser::kCalleeBindingKey));
    HV_ASSIGN(call.caller, stmt.get_text_view(1));
    const std::string receiver = string_at(extra, parser::kReceiverKey);
    if (receiver.empty() && pass.receiver_required) continue;
    call.receiver = receiver;
    if (auto count = extra.find(parser::kArgumentCountKey); count != extra.end() && count->is_number_integer())
      call.arguments = count->get<int>();
    call.name = typed_call_method_name(written);
    if (pass.type_arguments_key)
      if (auto count = extra.find(pass.type_arguments_key); count != extra.end() && count->is_number_integer())
        call.type_arguments = count->get<int>();
    if (pass.may_be_uncertain) call.argument_types = string_view_at(extra, parser::kArgumentTypesKey);
    const TypedCallDecision m = pass.decide(call);
    bool untyped_changed = false;
    if (pass.may_be_uncertain) {
      const bool untyped = m.kind == TypeLookup::Unknown && m.uncertain;
      untyped_changed = untyped != extra.contains(kUntypedReceiverKey);
      if (untyped) extra[kUntypedReceiverKey] = true;
      else extra.erase(kUntypedReceiverKey);
    }
    Change change;
    if (m.kind == TypeLookup::Found) {
      if (target == *m.target && guessed.empty() && binding.empty() &&
          (!pass.may_be_uncertain || stmt.raw_double(5) == decided_confidence(extra, m).confidence))
        continue;
      change.target = *m.target;
      ++resolved;
    } else if (m.kind == TypeLookup::Outside) {
      // No method of the repository runs: the name as called, bound.
      if (target == call.name && binding == kExternalBinding && guessed.empty()) continue;
      change.target = std::string(call.name);
      extra[parser::kCalleeBindingKey] = kExternalBinding;
    } else {
      // Left to the name pass, which guesses again when the mark changed.
      if (!was_decided && !untyped_changed) continue;
      extra.erase(pass.target_key);
      change.target = written;
    }
    extra.erase(kBareTargetKey);
    HV_ASSIGN(change.id, stmt.get_int(0));
    change.file = *file;
    if (m.kind == TypeLookup::Unknown) {
      change.confidence = demote_unresolved(edge_confidence_from_value(extra), call.caller, written);
    } else {
      change.confidence = decided_confidence(extra, m);
      extra[pass.target_key] = written;
    }
    change.extra = std::move(extra);
    changes.push_back(std::move(change));
  }
  return {};
}

}  // namespace

std::string_view typed_call_method_name(std::string_view written) {
  if (size_t sep = written.rfind("::"); sep != std::string_view::npos) written = written.substr(sep + 2);
  if (size_t dot = written.rfind('.'); dot != std::string_view::npos) written = written.substr(dot + 1);
  return written;
}

ReceiverSteps split_receiver(std::string_view receiver) {
  ReceiverSteps out;
  const size_t bar = receiver.find('|');
  out.head = receiver.substr(0, bar);
  for (std::string_view rest = bar == std::string_view::npos ? std::string_view() : receiver.substr(bar + 1);
       !rest.empty();) {
    const size_t next = rest.find('|');
    out.steps.push_back(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
  }
  return out;
}

Result<int64_t> retarget_typed_calls(sql::Connection& conn, const TypedCallPass& pass, RewrittenFiles* rewritten,
                                     const TypedCallScope* scope) {
  std::vector<Change> changes;
  int64_t resolved = 0;
  {
    HV_ASSIGN(sql::Statement calls, conn.prepare(kCalls));
    HV_TRY(plan_calls(calls, pass, scope, changes, resolved));
  }
  HV_ASSIGN(sql::Statement update, conn.prepare(kRetargetEdge));
  for (const Change& c : changes) {
    HV_TRY(retarget_edge(update, c.id, c.target, c.confidence, c.extra));
    if (rewritten) rewritten->insert(pass.path_of(c.file));
  }
  return resolved;
}

}  // namespace holvek
