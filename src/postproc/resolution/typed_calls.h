// typed_calls.h: the loop of a pass that decides a language's CALLS edges
// through the declared types of their receivers: which edges it reads,
// the target each keeps under the pass's key, and the edge each decision
// writes (a found method with its writer's tier, EXTRACTED when sure, or LOW when uncertain;
// none of the repository's, bound "external"; undecided, given back its
// written target).
//
// An edge's written target is the one its walker wrote: kept by an earlier
// run under `target_key`, or by the name pass under "bare_target" when it
// guessed, else the stored one. Every run decides the edge again from it,
// so a store updated file by file resolves as one built at once. A binding
// the walker wrote itself (a platform type) is left alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"
#include "parser/call_form.h"
#include "postproc/resolution/bare_names.h"
#include "postproc/resolution/java_type_index.h"
#include "postproc/resolution/typed_update_scope.h"

namespace holvek {

// What a call runs: Found with the method's qualified name, Outside (none
// of the repository's), or Unknown.
struct TypedCallDecision {
  TypeLookup kind = TypeLookup::Unknown;
  const std::string* target = nullptr;  // when Found
  // Found: another declaration the files cannot rule out may be the one
  // called (LOW). Unknown: the receiver is a value of an outside class's
  // type argument, so the name pass's guess on it is a weak one.
  bool uncertain = false;
  // Found: the call surely runs it, though its writer gave the edge a
  // lower tier (a Kotlin call in a lambda whose receiver the pass knows):
  // EXTRACTED.
  bool sure = false;
  // Found: the likely one of a few declarations the files cannot tell
  // apart, not a sure one (MEDIUM).
  bool likely = false;
  // Outside: the binding the edge takes (a local's value invoked,
  // "local"); null: "external".
  const char* binding = nullptr;
};

// One CALLS edge of a file of the language, as the pass reads it.
struct TypedCall {
  uint32_t file = 0;
  std::string_view caller;
  std::string_view receiver;  // the walker's description; empty for none
  parser::CallForm form = parser::CallForm::Unmarked;
  std::string_view name;  // the method called, from the written target
  int arguments = -1;     // negative: not known
  std::string_view argument_types;  // parser::kArgumentTypesKey; empty when not recorded
  int type_arguments = 0;           // under the pass's type_arguments_key; 0 when none
  std::string_view detail;          // under the pass's detail_key; empty when none
  std::string_view local_class;     // under the pass's local_class_key; empty when none
};

struct TypedCallPass {
  const char* target_key;                                        // extra key of the written target
  std::function<std::optional<uint32_t>(std::string_view)> file_of;  // a file of the language
  std::function<const std::string&(uint32_t)> path_of;
  std::function<TypedCallDecision(const TypedCall&)> decide;
  // Only edges with a receiver description are read; otherwise also one
  // without it that an earlier run decided or the walker marked implicit
  // or super.
  bool receiver_required = false;
  // Decisions may be uncertain: a found one's edge is rewritten when its
  // confidence changes, an undecided one's when its untyped mark does.
  bool may_be_uncertain = false;
  // The extra key of a call's number of type arguments written, when the
  // language records one.
  const char* type_arguments_key = nullptr;
  // The extra key of a further text the language's decider reads of a
  // call (Kotlin's named arguments), when it has one.
  const char* detail_key = nullptr;
  // An undecided call marked untyped whose target the walker wrote (in its
  // file) is as weak a guess as the name pass's: LOW.
  bool untyped_written_low = false;
  // The extra's "confidence" and "confidence_tier" of an edge the pass
  // writes state the row's; where the row's differ from the writer's (a
  // Kotlin call written MEDIUM in a lambda, decided sure), the writer's
  // are kept under kWrittenConfidenceKey and kWrittenTierKey, which later
  // runs read as the writer's. (Else the extra keeps the writer's, which
  // the row may not show.)
  bool extra_states_row = false;
  // The extra key of the class a local of the called name is declared of
  // (a call whose local's value may be invoked instead), when the language
  // records one; a call the pass bound to such a local is decided again.
  const char* local_class_key = nullptr;
};

// The confidence and tier the writer of an edge gave it, kept where the
// extra's own members state the row's other ones (extra_states_row).
inline constexpr const char* kWrittenConfidenceKey = "written_confidence";
inline constexpr const char* kWrittenTierKey = "written_confidence_tier";

// Reads every CALLS edge once, decides those of the pass's files (with a
// `scope`, only those it holds) and writes the changed ones; adds their
// files to `rewritten` (may be null). Returns the number of edges pointed
// at a method.
Result<int64_t> retarget_typed_calls(sql::Connection& conn, const TypedCallPass& pass, RewrittenFiles* rewritten,
                                     const TypedCallScope* scope = nullptr);

// The method a written target names: m, Type::m, path::Type.m.
std::string_view typed_call_method_name(std::string_view written);

// A receiver description (parser::kReceiverKey) split at its "|": the head
// and the steps from it to the receiving value ("m()" a method's result,
// "f" a field).
struct ReceiverSteps {
  std::string_view head;
  std::vector<std::string_view> steps;
};
ReceiverSteps split_receiver(std::string_view receiver);

}  // namespace holvek
