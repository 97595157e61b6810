// js_module_types.h: the classes of another module and the types it
// states, read where a call in one file reaches into them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "parser/lang/javascript/js.h"

namespace holvek::parser {

// A class of another module is written path::Class; a file's own classes
// are bare names.
bool is_js_module_class(std::string_view cls);

// The types of a module, taken from its file facts.
JsModuleTypes js_module_types(JsFileFacts&& facts);

// For a target path::f naming the module's alias of a static member
// (`const f = C.m`): path::D.m, D the first class of C's chain in the
// module that declares m; none otherwise.
OptText js_alias_member_target(const JsResolver& r, std::string_view target);

// The class of the module (path::T) that a call of `target` (path::f or
// path::C.m) returns, as the module states it; none when the module
// states none or names no class of its own.
OptText js_module_call_class(const JsResolver& r, std::string_view target);

// The class of the module a call of `member` on a value of the module
// class `cls` returns; none as for js_module_call_class.
OptText js_module_member_class(const JsResolver& r, std::string_view cls, std::string_view member);

// The member a call on a value of the module class `cls` reaches:
// path::D.member for the class of its chain in the module that declares
// it (`declared`), path::C.member when the chain leaves the module first
// (a base the module imports: the member is guessed there); none when the
// chain ends in the module without it.
struct JsModuleMember {
  std::string target;
  bool declared = true;
};
std::optional<JsModuleMember> js_module_class_member(const JsResolver& r, std::string_view cls,
                                                     std::string_view member);

}  // namespace holvek::parser
