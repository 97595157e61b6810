// csharp_namespaces.cpp: resolution of C# calls through the types their
// receivers are declared of (csharp_namespaces.h).
#include "postproc/resolution/csharp_namespaces.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.h"
#include "graph/batch_writer.h"
#include "parser/call_form.h"
#include "parser/lang/csharp_types.h"
#include "parser/records.h"
#include "postproc/resolution/csharp_type_index.h"
#include "postproc/resolution/edge_retarget.h"
#include "postproc/resolution/java_packages.h"

namespace holvek {

namespace {

// The calls are read in one pass over the table, in row order (see
// java_packages.cpp).
constexpr const char* kCalls =
    "SELECT id, source_qualified, target_qualified, extra, file_path FROM edges NOT INDEXED WHERE kind = 'CALLS'";

// A method every type has from object.
bool is_object_method(std::string_view name) {
  constexpr std::string_view kObjectMethods[] = {"Equals", "GetHashCode", "GetType", "MemberwiseClone",
                                                 "ReferenceEquals", "ToString", "Finalize"};
  return std::find(std::begin(kObjectMethods), std::end(kObjectMethods), name) != std::end(kObjectMethods);
}

// The method a written target names: m, Type::m, path::Type.m.
std::string_view method_name(std::string_view written) {
  if (size_t sep = written.rfind("::"); sep != std::string_view::npos) written = written.substr(sep + 2);
  if (size_t dot = written.rfind('.'); dot != std::string_view::npos) written = written.substr(dot + 1);
  return written;
}

bool starts_lower(std::string_view name) { return !name.empty() && name.front() >= 'a' && name.front() <= 'z'; }

// The method each call of a C# file runs, by the rules of
// csharp_namespaces.h.
class CallDecider {
 public:
  explicit CallDecider(CSharpTypeIndex& index) : index_(index) {}

  // What the call `name` with `arguments` (negative: not known) made in
  // `caller` of `file` on `receiver` (the walker's description, empty for
  // none) runs.
  CSharpMethodRef decide(uint32_t file, std::string_view caller, std::string_view receiver, parser::CallForm form,
                         std::string_view name, int arguments) {
    if (receiver.empty()) {
      if (form == parser::CallForm::Implicit) receiver = "implicit";
      else if (form == parser::CallForm::Super) receiver = "super";
      else return {};
    }
    const int32_t own = index_.caller_type(file, caller);
    // Code outside any type the store names is placed only in a file of
    // top-level statements.
    if (own < 0 && !index_.top_level_decided(file)) return {};
    std::vector<std::string_view> steps;
    const size_t bar = receiver.find('|');
    std::string_view head = receiver.substr(0, bar);
    for (std::string_view rest = bar == std::string_view::npos ? std::string_view() : receiver.substr(bar + 1);
         !rest.empty();) {
      const size_t next = rest.find('|');
      steps.push_back(rest.substr(0, next));
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    CSharpTypeRef value;
    size_t at = 0;
    if (head == "implicit" || head == "this" || head == "super") {
      // The first step, or the call itself, is made on the caller's type.
      std::string_view first = steps.empty() ? name : steps.front();
      const bool call = steps.empty() || first.ends_with("()");
      if (call && !steps.empty()) first.remove_suffix(2);
      const int count = steps.empty() ? arguments : -1;
      CSharpMethodRef m;
      if (!call) {
        if (own < 0) return {};
        value = index_.field(own, first);
      } else if (head == "implicit") {
        m = implicit(file, own, first, count);
      } else if (own >= 0) {
        m = index_.method(own, first, count, own, head == "super");
      }
      if (steps.empty()) return m;
      if (call) value = index_.result_of(m);
      at = 1;
    } else if (head.starts_with("type:")) {
      value = index_.resolve(file, own, head.substr(5));
    } else if (head.starts_with("name:")) {
      value = name_value(file, own, head.substr(5), steps, at);
    } else {
      return {};
    }
    for (; at < steps.size(); ++at) {
      std::string_view step = steps[at];
      if (value.kind == JavaLookup::Outside && value.generic) {
        // A member of a type outside the repository written with type
        // arguments may give a value of one of them.
        value = {};
      } else if (value.kind != JavaLookup::Found) {
        continue;
      } else if (step.ends_with("()")) {
        value = index_.result_of(index_.method(value.type, step.substr(0, step.size() - 2), -1, own));
      } else {
        // A nested type (Outer.Inner.M()), or a field or property.
        CSharpTypeRef member = index_.member_type(value.type, step);
        value = member.kind == JavaLookup::Found ? member : index_.field(value.type, step);
      }
    }
    if (value.kind != JavaLookup::Found) return {value.kind};
    return index_.method(value.type, name, arguments, own);
  }

 private:
  // A name no local binds: a field or property of the caller's type's base
  // list or an enclosing type's, else a type (the longest run of the steps
  // after it that names one: App.Util.M()). A name the repository's types
  // cannot place is outside it, unless a base outside may declare it or it
  // may be a local the walker did not read.
  CSharpTypeRef name_value(uint32_t file, int32_t own, std::string_view name,
                           const std::vector<std::string_view>& steps, size_t& at) {
    bool outside_base = false;
    for (int32_t t = own; t >= 0; t = index_.enclosing(t)) {
      if (index_.has_field(t, name)) return index_.field(t, name);
      outside_base = outside_base || !index_.chain_in_repository(t);
    }
    size_t names = 0;
    while (names < steps.size() && !steps[names].ends_with("()")) ++names;
    std::string dotted(name);
    std::vector<size_t> ends = {dotted.size()};
    for (size_t i = 0; i < names; ++i) {
      dotted += '.';
      dotted.append(steps[i]);
      ends.push_back(dotted.size());
    }
    for (size_t k = names + 1; k-- > 0;) {
      CSharpTypeRef type = index_.resolve(file, own, std::string_view(dotted).substr(0, ends[k]));
      if (type.kind == JavaLookup::Found) {
        at = k;
        return type;
      }
      if (k == 0) {
        if (type.kind == JavaLookup::Unknown || outside_base || starts_lower(name)) return {};
        return type;
      }
    }
    return {};
  }

  // A call without receiver: the caller's type and its base list, then
  // each enclosing type's, then a using static. A type's members hide the
  // enclosing type's: object's always do, and one of a base outside the
  // repository may, so a method found further out is not decided; one
  // found nowhere in the repository is that base's. In a type whose every
  // base is the repository's, a name none of them nor a using static
  // declares is no method (a delegate field invoked, a base's private
  // method).
  CSharpMethodRef implicit(uint32_t file, int32_t own, std::string_view name, int arguments) {
    bool outside_base = false;
    for (int32_t t = own; t >= 0; t = index_.enclosing(t)) {
      CSharpMethodRef m = index_.method(t, name, arguments, own);
      if (m.kind == JavaLookup::Found) return outside_base ? CSharpMethodRef{} : m;
      if (m.kind == JavaLookup::Unknown) return {};
      if (!index_.chain_in_repository(t)) outside_base = true;
      else if (is_object_method(name)) return outside_base ? CSharpMethodRef{} : m;
    }
    CSharpMethodRef m = index_.statically_imported(file, name, arguments);
    if (!outside_base && own >= 0 && m.kind == JavaLookup::Unknown && !index_.has_static_usings(file))
      return {JavaLookup::Outside};
    if (!outside_base || m.kind == JavaLookup::Outside) return m;
    return m.kind == JavaLookup::Found ? CSharpMethodRef{} : CSharpMethodRef{JavaLookup::Outside};
  }

  CSharpTypeIndex& index_;
};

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

Status plan_calls(sql::Statement& stmt, CSharpTypeIndex& index, CallDecider& decider, std::vector<Change>& changes,
                  int64_t& resolved) {
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    if (stmt.is_null(3) || stmt.column_type(4) != SQLITE_TEXT) continue;
    const std::optional<uint32_t> csharp_file = index.file_id(stmt.raw_text(4));
    if (!csharp_file) continue;
    const uint32_t file = *csharp_file;
    std::string_view extra_text = stmt.raw_text(3);
    const parser::CallForm form = parser::call_form_in_extra_text(extra_text);
    if (extra_text.find(parser::kReceiverKey) == std::string_view::npos &&
        extra_text.find(kCSharpTargetKey) == std::string_view::npos && form != parser::CallForm::Implicit &&
        form != parser::CallForm::Super)
      continue;
    auto parsed = parse_json(extra_text);
    if (!parsed) return fail(GraphError::json(parsed.error().text()));
    JsonValue extra = std::move(*parsed);
    if (!extra.is_object()) continue;
    std::string_view target = stmt.raw_text(2);
    // The target the walker wrote: kept by an earlier run of this pass, or
    // by the name pass when it guessed, else the stored one.
    std::string written = string_at(extra, kCSharpTargetKey);
    const bool was_decided = !written.empty();
    const std::string guessed = string_at(extra, kBareTargetKey);
    if (!was_decided) written = guessed.empty() ? std::string(target) : guessed;
    // A binding the walker wrote (a platform type) is its own; the one an
    // earlier run wrote is decided again.
    const std::string binding = string_at(extra, parser::kCalleeBindingKey);
    if (!binding.empty() && !(was_decided && binding == kExternalBinding)) continue;
    extra.erase(std::string(parser::kCalleeBindingKey));
    HV_ASSIGN(std::string_view source, stmt.get_text_view(1));
    const std::string receiver = string_at(extra, parser::kReceiverKey);
    int arguments = -1;
    if (auto count = extra.find(parser::kArgumentCountKey); count != extra.end() && count->is_number_integer())
      arguments = count->get<int>();
    const std::string_view name = method_name(written);
    const CSharpMethodRef m = decider.decide(file, source, receiver, form, name, arguments);
    Change change;
    if (m.kind == JavaLookup::Found) {
      if (target == *m.qualified && guessed.empty() && binding.empty()) continue;
      change.target = *m.qualified;
      ++resolved;
    } else if (m.kind == JavaLookup::Outside) {
      // No method of the repository is meant: the name as called, bound.
      if (target == name && binding == kExternalBinding && guessed.empty()) continue;
      change.target = std::string(name);
      extra[parser::kCalleeBindingKey] = kExternalBinding;
    } else {
      if (!was_decided) continue;
      extra.erase(kCSharpTargetKey);
      change.target = written;
    }
    extra.erase(kBareTargetKey);
    HV_ASSIGN(change.id, stmt.get_int(0));
    change.file = file;
    if (m.kind == JavaLookup::Unknown) {
      change.confidence = demote_unresolved(edge_confidence_from_value(extra), source, written);
    } else {
      change.confidence = edge_confidence_from_value(extra);
      extra[kCSharpTargetKey] = written;
    }
    change.extra = std::move(extra);
    changes.push_back(std::move(change));
  }
  return {};
}

}  // namespace

Result<int64_t> resolve_csharp_typed_calls(sql::Connection& conn, RewrittenFiles* rewritten) {
  HV_ASSIGN(CSharpTypeIndex index, CSharpTypeIndex::load(conn));
  if (index.file_count() == 0) return 0;
  std::vector<Change> changes;
  int64_t resolved = 0;
  {
    HV_ASSIGN(sql::Statement calls, conn.prepare(kCalls));
    CallDecider decider(index);
    HV_TRY(plan_calls(calls, index, decider, changes, resolved));
  }
  HV_ASSIGN(sql::Statement update, conn.prepare(kRetargetEdge));
  for (const Change& c : changes) {
    HV_TRY(retarget_edge(update, c.id, c.target, c.confidence, c.extra));
    if (rewritten) rewritten->insert(index.file_path(c.file));
  }
  return resolved;
}

}  // namespace holvek
