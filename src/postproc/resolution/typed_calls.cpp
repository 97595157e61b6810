// typed_calls.cpp: the loop of the passes over declared types
// (typed_calls.h).
#include "postproc/resolution/typed_calls.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/json_members.h"
#include "core/json_reader.h"
#include "graph/batch_writer.h"
#include "graph/rows.h"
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
    "SELECT id, source_qualified, target_qualified, extra, file_path, confidence, confidence_tier FROM edges NOT INDEXED "
    "WHERE kind = 'CALLS'";

// The confidence of a call pointed at a method another declaration outside
// the repository may stand for.
constexpr double kUncertainConfidence = 0.3;
constexpr double kLikelyConfidence = 0.6;

// The binding of a call that invokes a local's value.
constexpr std::string_view kLocalBinding = "local";

// One edge the pass writes: its new target, confidence and extra.
struct Change {
  int64_t id = 0;
  uint32_t file = 0;
  std::string target;
  EdgeConfidence confidence;
  JsonValue extra;
};

// The members of a call's extra the pass decides by, read from the text
// without a tree: most calls are left as they are, and only those the pass
// rewrites are parsed whole.
enum CallMember : size_t {
  kTarget,          // the pass's written target
  kGuessed,         // the name pass's bare target
  kBinding,         // the callee binding
  kReceiver,        // the walker's receiver description
  kArguments,       // the number of arguments
  kTypeArguments,   // the number of type arguments, when the pass records one
                    // (else the target key again, which the first entry
                    // takes: this one is then never found)
  kArgumentTypes,   // the argument types
  kUntyped,         // the untyped receiver mark
  kConfidence,      // "confidence"
  kTier,            // "confidence_tier"
  kDetail,          // the pass's further text, when it reads one (else the
                    // target key again, never found here)
  kWrittenConfidence,  // the writer's confidence, kept beside the row's
  kWrittenTier,        // ... and tier
  kLocalClass,         // the class of a local of the called name, when the
                       // pass reads one (else the target key again)
  kCallMemberCount,
};

struct CallMembers {
  std::array<std::string_view, kCallMemberCount> keys;
  std::array<JsonMember, kCallMemberCount> found;

  explicit CallMembers(const TypedCallPass& pass)
      : keys{pass.target_key,
             kBareTargetKey,
             parser::kCalleeBindingKey,
             parser::kReceiverKey,
             parser::kArgumentCountKey,
             pass.type_arguments_key ? pass.type_arguments_key : pass.target_key,
             parser::kArgumentTypesKey,
             kUntypedReceiverKey,
             "confidence",
             "confidence_tier",
             pass.detail_key ? pass.detail_key : pass.target_key,
             kWrittenConfidenceKey,
             kWrittenTierKey,
             pass.local_class_key ? pass.local_class_key : pass.target_key} {}

  const JsonMember& operator[](CallMember m) const { return found[m]; }
};

// The confidence the edge's extra states, as edge_confidence_from_value
// reads it from a tree.
EdgeConfidence stated_confidence(const CallMembers& members) {
  EdgeConfidence c;
  // The writer's, kept where the extra's own members state the row's.
  if (members[kWrittenTier].kind == JsonMember::Kind::String) {
    if (auto v = members[kWrittenConfidence].number()) c.confidence = *v;
    c.tier = confidence_tier_or_default(members[kWrittenTier].text);
    return c;
  }
  if (auto v = members[kConfidence].number()) c.confidence = *v;
  if (members[kTier].kind == JsonMember::Kind::String) c.tier = confidence_tier_or_default(members[kTier].text);
  return c;
}

// The confidence of a decided call: its writer's, or LOW for a likely
// target that is not a sure one.
EdgeConfidence decided_confidence(EdgeConfidence c, const TypedCallDecision& m) {
  if (m.uncertain) c = {std::min(c.confidence, kUncertainConfidence), ConfidenceTier::Low};
  else if (m.sure) c = {1.0, ConfidenceTier::Extracted};
  else if (m.likely) c = {std::min(c.confidence, kLikelyConfidence), ConfidenceTier::Medium};
  return c;
}

// Makes the extra's confidence members state `row`, as the store writer
// reads them (none for EXTRACTED at 1.0), and keeps the writer's `stated`
// beside them where they differ.
void state_confidence(JsonValue& extra, const EdgeConfidence& stated, const EdgeConfidence& row) {
  auto put = [&](const char* confidence_key, const char* tier_key, const EdgeConfidence& c) {
    if (c.confidence == 1.0) extra.erase(confidence_key);
    else extra[confidence_key] = c.confidence;
    if (c.tier == ConfidenceTier::Extracted) extra.erase(tier_key);
    else extra[tier_key] = tier_name(c.tier);
  };
  put("confidence", "confidence_tier", row);
  extra.erase(kWrittenConfidenceKey);
  extra.erase(kWrittenTierKey);
  if (stated.confidence == row.confidence && stated.tier == row.tier) return;
  put(kWrittenConfidenceKey, kWrittenTierKey, stated);
  // The tier is kept even when EXTRACTED: its presence says the writer's
  // are these, not the extra's own members.
  extra[kWrittenTierKey] = tier_name(stated.tier);
}

// Whether the edge row's confidence and tier are `c`'s.
bool same_confidence(sql::Statement& row, const EdgeConfidence& c) {
  return row.raw_double(5) == c.confidence && row.raw_text(6) == tier_name(c.tier);
}

Status plan_calls(sql::Statement& stmt, const TypedCallPass& pass, const TypedCallScope* scope,
                  std::vector<Change>& changes, int64_t& resolved) {
  RowFiles files(pass.file_of);  // the rows come file by file
  CallMembers members(pass);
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
    auto shape = read_json_members(extra_text, members.keys, members.found);
    if (!shape) return fail(GraphError::json(shape.error().text()));
    if (*shape == JsonMembersShape::NotObject) continue;
    const std::string_view target = stmt.raw_text(2);
    const bool was_decided = !members[kTarget].string_or_empty().empty();
    const std::string_view guessed = members[kGuessed].string_or_empty();
    const std::string_view written = was_decided ? members[kTarget].string_or_empty() : guessed.empty() ? target : guessed;
    // A binding the walker wrote is its own; the one an earlier run wrote
    // is decided again.
    const std::string_view binding = members[kBinding].string_or_empty();
    if (!binding.empty() &&
        !(was_decided && (binding == kExternalBinding ||
                          (binding == kLocalBinding && members[kLocalClass].kind != JsonMember::Kind::Absent))))
      continue;
    HV_ASSIGN(call.caller, stmt.get_text_view(1));
    call.receiver = members[kReceiver].string_or_empty();
    if (call.receiver.empty() && pass.receiver_required) continue;
    if (auto count = members[kArguments].integer()) call.arguments = static_cast<int>(*count);
    call.name = typed_call_method_name(written);
    if (pass.type_arguments_key)
      if (auto count = members[kTypeArguments].integer()) call.type_arguments = static_cast<int>(*count);
    if (pass.may_be_uncertain) call.argument_types = members[kArgumentTypes].string_or_empty();
    if (pass.detail_key) call.detail = members[kDetail].string_or_empty();
    if (pass.local_class_key) call.local_class = members[kLocalClass].string_or_empty();
    const TypedCallDecision m = pass.decide(call);
    const std::string_view outside_binding = m.binding ? m.binding : kExternalBinding;
    const bool untyped = pass.may_be_uncertain && m.kind == TypeLookup::Unknown && m.uncertain;
    const bool untyped_changed =
        pass.may_be_uncertain && untyped != (members[kUntyped].kind != JsonMember::Kind::Absent);
    const EdgeConfidence stated = stated_confidence(members);
    if (m.kind == TypeLookup::Found) {
      if (target == *m.target && guessed.empty() && binding.empty() &&
          (!pass.may_be_uncertain || same_confidence(stmt, decided_confidence(stated, m))))
        continue;
    } else if (m.kind == TypeLookup::Outside) {
      if (target == call.name && binding == outside_binding && guessed.empty() &&
          (!m.binding || same_confidence(stmt, decided_confidence(stated, m))))
        continue;
    } else if (!was_decided && !untyped_changed) {
      continue;  // left to the name pass, which guesses again when the mark changed
    }
    // The call is rewritten: its whole extra, with the pass's members set.
    auto parsed = parse_json(extra_text);
    if (!parsed) return fail(GraphError::json(parsed.error().text()));
    JsonValue extra = std::move(*parsed);
    extra.erase(std::string(parser::kCalleeBindingKey));
    if (untyped) extra[kUntypedReceiverKey] = true;
    else if (pass.may_be_uncertain) extra.erase(kUntypedReceiverKey);
    Change change;
    if (m.kind == TypeLookup::Found) {
      change.target = *m.target;
      ++resolved;
    } else if (m.kind == TypeLookup::Outside) {
      // No method of the repository runs: the name as called, bound.
      change.target = std::string(call.name);
      extra[parser::kCalleeBindingKey] = std::string(outside_binding);
    } else {
      extra.erase(pass.target_key);
      change.target = std::string(written);
    }
    extra.erase(kBareTargetKey);
    HV_ASSIGN(change.id, stmt.get_int(0));
    change.file = *file;
    if (m.kind == TypeLookup::Unknown) {
      change.confidence = demote_unresolved(stated, call.caller, written);
      if (untyped && pass.untyped_written_low)
        change.confidence = {std::min(change.confidence.confidence, kUncertainConfidence), ConfidenceTier::Low};
    } else {
      change.confidence = decided_confidence(stated, m);
      // Back on the target the walker wrote, the edge is the walker's own
      // again, as a build whose pass found it there left it: no memory of
      // a decision (else an update would differ from a full build).
      if (m.kind == TypeLookup::Found && *m.target == written && guessed.empty())
        extra.erase(pass.target_key);
      else
        extra[pass.target_key] = std::string(written);
    }
    if (pass.extra_states_row) state_confidence(extra, stated, change.confidence);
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
