// js_stated_types.h: the types a TypeScript file states for its values
// (declared return types, field annotations, casts), read so that a member
// call on a value of a stated class reaches that class's member.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/name_counts.h"
#include "parser/lang/javascript/js_class_members.h"
#include "parser/text.h"

namespace holvek::parser {

// The type a declaration states, as read from its annotation: a class
// name (generic arguments stripped, `| undefined` and `| null` left out),
// kThisType for `this` (the receiver's own class), or empty when the
// declarations of one name state different types.
inline constexpr std::string_view kThisType = "this";
// A method that states no return type but returns `this.m(...)` in every
// return statement notes "this.m": what m returns.
inline constexpr std::string_view kThisMember = "this.";

struct JsStatedTypes {
  // Class -> member -> the type a call of the member returns, for the
  // members whose declarations (overload signatures included) state one.
  StringMap<StringMap<std::string>> returns;
  // Class -> field -> the type reading it gives: a field's annotation, a
  // getter's return type, a constructor parameter property's annotation;
  // empty for a field declared without one (it hides a base's field).
  StringMap<StringMap<std::string>> fields;
  // Top-level function -> its declared return type.
  StringMap<std::string> function_returns;
  // `const f = C.m` at the top level: f -> (C, m), a static member's alias
  // (a `let` or `var` may be assigned another value later).
  StringMap<std::pair<std::string, std::string>> member_aliases;
  // How many declarations anywhere in the file bind each name (variables,
  // destructured names, functions, catch parameters, loop variables): a
  // top-level name bound once is that binding wherever it is used.
  NameCounts binding_counts;
};

// Notes the stated types of the members of a class body.
void note_js_class_types(TSNode body, const std::string& class_name, std::string_view source, JsStatedTypes& out);
// Forgets a class's stated types (a name two classes of the file share).
void forget_js_class_types(const std::string& class_name, JsStatedTypes& out);
// Counts the names a node binds (for any node of the tree).
void count_js_bindings(TSNode node, std::string_view kind, std::string_view source, JsStatedTypes& out);
// Notes the return types and member aliases a top-level statement declares.
void note_js_top_level_types(TSNode statement, std::string_view source, JsStatedTypes& out);
// The type a call of `member` on a value of class `cls` returns, read
// where the class or its bases declare it ("this.m" followed): a type
// name or kThisType; none when none is stated.
std::optional<std::string> js_member_return_type(const JsClassMembers& class_members,
                                                 const StringMap<std::string>& class_bases,
                                                 const StringMap<StringMap<std::string>>& returns,
                                                 const std::string& cls, std::string_view member);
// The type each plain parameter of a function states (`store: Store`),
// for those whose annotation names one (a class or not).
std::vector<std::pair<std::string, std::string>> js_parameter_types(TSNode function, std::string_view source);

}  // namespace holvek::parser
