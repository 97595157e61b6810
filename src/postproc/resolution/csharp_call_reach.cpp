// csharp_call_reach.cpp: the C# methods a name guess cannot land on by the
// form of the call (csharp_call_reach.h).
#include "postproc/resolution/csharp_call_reach.h"

#include <algorithm>
#include <array>

#include "core/graph_error.h"
#include "core/json_members.h"
#include "parser/lang/csharp_types.h"
#include "parser/typed_call_keys.h"
#include "postproc/resolution/csharp_library_names.h"
#include "postproc/resolution/type_index_rows.h"
#include "postproc/resolution/typed_calls.h"

namespace holvek {

namespace {

bool csharp_path(std::string_view path) { return path.ends_with(".cs"); }

// Whether a receiver description surely names a value, not a type: a
// value declared of a type, this, base, or anything a call's result or an
// element leads to. A name alone, or a dotted one, may be a type's.
bool names_a_value(std::string_view receiver) {
  const ReceiverSteps split = split_receiver(receiver);
  if (split.head.starts_with("type:") || split.head == "this" || split.head == "super") return true;
  return std::any_of(split.steps.begin(), split.steps.end(),
                     [](std::string_view step) { return step.ends_with("()") || step == "[]"; });
}

// A count member's value; -1 when absent or not a small number.
int count_of(const JsonMember& member) {
  if (member.kind != JsonMember::Kind::Other || member.text.empty() || member.text.size() > 4) return -1;
  int count = 0;
  for (char c : member.text) {
    if (c < '0' || c > '9') return -1;
    count = count * 10 + (c - '0');
  }
  return count;
}

// The simple name of a candidate's qualified name (path::Type.Name).
std::string_view member_name(std::string_view qualified) {
  const size_t sep = qualified.find("::");
  if (sep != std::string_view::npos) qualified.remove_prefix(sep + 2);
  const size_t dot = qualified.rfind('.');
  return dot == std::string_view::npos ? qualified : qualified.substr(dot + 1);
}

}  // namespace

Result<bool> CSharpCallReach::weak_guess(std::string_view file, parser::CallForm form, std::string_view name,
                                         std::string_view call_extra) {
  if (!csharp_path(file) || form != parser::CallForm::Member || !csharp_library_sequence_name(name)) return false;
  const std::array<std::string_view, 1> keys{parser::kReceiverKey};
  std::array<JsonMember, 1> found;
  auto shape = read_json_members(call_extra, keys, found);
  if (!shape) return fail(GraphError::json(shape.error().text()));
  return found[0].kind == JsonMember::Kind::Absent;
}

Status CSharpCallReach::note(std::string_view kind, std::string_view qualified, std::string_view extra) {
  if (kind != "Function" || !csharp_path(qualified.substr(0, qualified.find("::")))) return {};
  if (extra.find(parser::kAritiesKey) == std::string_view::npos &&
      extra.find(parser::kCSharpStaticKey) == std::string_view::npos)
    return {};
  const std::array<std::string_view, 3> keys{parser::kAritiesKey, parser::kCSharpExtendsKey, parser::kCSharpStaticKey};
  std::array<JsonMember, 3> found;
  auto shape = read_json_members(extra, keys, found);
  if (!shape) return fail(GraphError::json(shape.error().text()));
  Method m;
  if (found[0].kind == JsonMember::Kind::String) read_arities(found[0].text, m.arities, m.varargs_from);
  if (found[1].kind == JsonMember::Kind::String) m.extension = found[1].text == "?" ? -1 : 1;
  m.is_static = found[2].kind == JsonMember::Kind::Other && found[2].text == "true";
  methods_.insert_or_assign(std::string(qualified), std::move(m));
  return {};
}

Result<bool> CSharpCallReach::reaches(std::string_view candidate, std::string_view file, parser::CallForm form,
                                      std::string_view call_extra) const {
  if (!csharp_path(file)) return true;
  auto it = methods_.find(candidate);
  const bool member = form == parser::CallForm::Member;
  if (it == methods_.end() && !member) return true;
  const std::array<std::string_view, 2> keys{parser::kArgumentCountKey, parser::kReceiverKey};
  std::array<JsonMember, 2> found;
  auto shape = read_json_members(call_extra, keys, found);
  if (!shape) return fail(GraphError::json(shape.error().text()));
  // A call the type pass left to the name pass is made on a value of a
  // type it does not know: object's own method of the name runs there
  // (the compiler binds object.ToString, never an override of it).
  if (member && csharp_library_object_call(member_name(candidate), count_of(found[0]))) return false;
  if (it == methods_.end()) return true;
  const Method& m = it->second;
  const bool on_value = member && found[1].kind == JsonMember::Kind::String && names_a_value(found[1].text);
  if (on_value && m.is_static && m.extension == 0) return false;
  const int arguments = count_of(found[0]);
  if (arguments < 0 || (m.arities.empty() && m.varargs_from < 0)) return true;
  auto takes = [&](int count) {
    return std::find(m.arities.begin(), m.arities.end(), count) != m.arities.end() ||
           (m.varargs_from >= 0 && count >= m.varargs_from);
  };
  // An extension method called on a value takes the receiver first; on a
  // name (its static class's, or a value's) either count may be meant.
  if (m.extension != 0 && member && takes(arguments + 1)) return true;
  if (m.extension == 1 && on_value) return false;
  return takes(arguments);
}

}  // namespace holvek
