// call_form.cpp: the names of the call forms and their place in an edge's
// extra.
#include "parser/call_form.h"

#include <array>
#include <utility>

namespace holvek::parser {

namespace {

// Unmarked has no entry, so call_form_name falls through to its empty result for it.
constexpr std::array<std::pair<CallForm, std::string_view>, 6> kNames = {{
    {CallForm::Bare, "bare"},
    {CallForm::Implicit, "implicit"},
    {CallForm::Member, "member"},
    {CallForm::BuiltinMember, "builtin_member"},
    {CallForm::Super, "super"},
    {CallForm::Imported, "imported"},
}};

}  // namespace

std::string_view call_form_name(CallForm form) {
  for (const auto& [f, name] : kNames)
    if (f == form) return name;
  return {};
}

CallForm call_form_from_name(std::string_view name) {
  for (const auto& [f, text] : kNames)
    if (text == name) return f;
  return CallForm::Unmarked;
}

CallForm call_form_of(const ParsedEdge& edge) {
  // An extra that is not an object, or a form that is not a string, counts as Unmarked and raises
  // no error.
  if (!edge.extra.is_object()) return CallForm::Unmarked;
  auto it = edge.extra.find(kCallFormKey);
  if (it == edge.extra.end() || !it->is_string()) return CallForm::Unmarked;
  return call_form_from_name(it->get_ref<const std::string&>());
}

void set_call_form(ParsedEdge& edge, CallForm form) {
  if (form == CallForm::Unmarked) {
    if (edge.extra.is_object()) edge.extra.erase(kCallFormKey);
    return;
  }
  // When the extra cannot take keys, the form is not recorded and the edge is left as it was.
  if (!takes_extra_keys(edge.extra)) return;
  edge.extra[kCallFormKey] = call_form_name(form);
}

CallForm call_form_in_extra_text(std::string_view extra_text) {
  // The writers store compact JSON: "call_form":"<name>", the name plain
  // ASCII without escapes.
  constexpr std::string_view kHead = "\"call_form\":\"";
  // Quotes inside a JSON string are escaped, so text within a value cannot match. For
  // "call_form":"super","x":1 the rest is super","x":1 and the cut at its first quote gives super.
  size_t at = extra_text.find(kHead);
  if (at == std::string_view::npos) return CallForm::Unmarked;
  std::string_view rest = extra_text.substr(at + kHead.size());
  size_t end = rest.find('"');
  if (end == std::string_view::npos) return CallForm::Unmarked;
  return call_form_from_name(rest.substr(0, end));
}

std::string_view class_of_qualified(std::string_view qualified) {
  // The first :: ends the path, so dots in a file name are gone before the last dot is sought:
  // a.py::A.B.m gives A.B.m, then A.B, while a.py::f has no dot left and gives empty.
  size_t sep = qualified.find("::");
  if (sep == std::string_view::npos) return {};
  std::string_view symbol = qualified.substr(sep + 2);
  size_t dot = symbol.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : symbol.substr(0, dot);
}

}  // namespace holvek::parser
