// js_module_types.cpp: the classes another module declares and the types
// it states for them, as a call in one file reaches into them.
//
// A module's types are read with its definitions (js_modules.cpp) and kept
// with its exports: its classes with their members and bases, the return
// types its classes' members and its top-level functions state, and its
// top-level aliases of static members (`const stringType =
// ZodString.create`). A class of another module is written path::Class.
// A stated type counts only when it names a class of the same module (or
// `this`): one the module imports may be an interface, and is not
// followed. Each answer is a constant number of lookups in the call's
// cached exports.
#include "parser/lang/javascript/js_module_types.h"

#include <memory>
#include <utility>

namespace holvek::parser {

namespace {

struct ModuleName {
  std::string module;
  std::string name;
};

std::optional<ModuleName> split_target(std::string_view target) {
  size_t sep = target.rfind("::");
  if (sep == std::string_view::npos) return std::nullopt;
  return ModuleName{std::string(target.substr(0, sep)), std::string(target.substr(sep + 2))};
}

// A target path::name split, with what its module exports (parsed).
struct ModuleEntry {
  ModuleName at;
  std::shared_ptr<const JsModuleExports> exports;
};

std::optional<ModuleEntry> module_entry(const JsResolver& r, std::string_view target) {
  auto split = split_target(target);
  if (!split || !is_js_module_path(split->module)) return std::nullopt;
  auto exports = js_module_exports(r, split->module, true);
  if (!exports || !exports->parsed) return std::nullopt;
  return ModuleEntry{std::move(*split), std::move(exports)};
}

// The module class a stated type names for a receiver of class `receiver`.
OptText module_class(const std::string& module, const JsModuleTypes& types, const std::string& type,
                     std::string_view receiver) {
  if (type.empty()) return std::nullopt;
  if (type == kThisType) {
    if (receiver.empty()) return std::nullopt;
    return module + "::" + std::string(receiver);
  }
  if (!types.class_members.contains(type)) return std::nullopt;
  return module + "::" + type;
}

OptText member_return(const std::string& module, const JsModuleTypes& types, const std::string& cls,
                      std::string_view member) {
  OptText type = js_member_return_type(types.class_members, types.class_bases, types.returns, cls, member);
  if (!type) return std::nullopt;
  return module_class(module, types, *type, cls);
}

}  // namespace

bool is_js_module_class(std::string_view cls) { return cls.find("::") != std::string_view::npos; }

JsModuleTypes js_module_types(JsFileFacts&& facts) {
  JsModuleTypes out;
  out.class_members = std::move(facts.class_members);
  out.class_bases = std::move(facts.class_bases);
  out.returns = std::move(facts.stated.returns);
  // A name bound more than once, or imported, may hold another value where
  // it is exported.
  auto sole = [&](const std::string& name) {
    return facts.stated.binding_counts.count(name) == 1 && !facts.imports.contains(name);
  };
  for (auto& [name, type] : facts.stated.function_returns)
    if (sole(name)) out.function_returns.emplace(name, std::move(type));
  for (auto& [name, alias] : facts.stated.member_aliases)
    if (sole(name) && out.class_members.contains(alias.first)) out.member_aliases.emplace(name, std::move(alias));
  return out;
}

OptText js_alias_member_target(const JsResolver& r, std::string_view target) {
  auto entry = module_entry(r, target);
  if (!entry) return std::nullopt;
  const ModuleName* split = &entry->at;
  const JsModuleTypes& types = entry->exports->types;
  auto alias = types.member_aliases.find(split->name);
  if (alias == types.member_aliases.end()) return std::nullopt;
  OptText declaring = js_declaring_class(types.class_members, types.class_bases, alias->second.first,
                                         alias->second.second);
  if (!declaring) return std::nullopt;
  return split->module + "::" + *declaring + "." + alias->second.second;
}

OptText js_module_call_class(const JsResolver& r, std::string_view target) {
  auto entry = module_entry(r, target);
  if (!entry) return std::nullopt;
  const ModuleName* split = &entry->at;
  const JsModuleTypes& types = entry->exports->types;
  if (size_t dot = split->name.find('.'); dot != std::string::npos)
    return member_return(split->module, types, split->name.substr(0, dot), split->name.substr(dot + 1));
  if (auto type = types.function_returns.find(split->name); type != types.function_returns.end())
    return module_class(split->module, types, type->second, {});
  if (auto alias = types.member_aliases.find(split->name); alias != types.member_aliases.end())
    return member_return(split->module, types, alias->second.first, alias->second.second);
  return std::nullopt;
}

OptText js_module_member_class(const JsResolver& r, std::string_view cls, std::string_view member) {
  auto entry = module_entry(r, cls);
  if (!entry) return std::nullopt;
  return member_return(entry->at.module, entry->exports->types, entry->at.name, member);
}

std::optional<JsModuleMember> js_module_class_member(const JsResolver& r, std::string_view cls,
                                                     std::string_view member) {
  auto entry = module_entry(r, cls);
  if (!entry) return std::nullopt;
  const ModuleName* split = &entry->at;
  const JsModuleTypes& types = entry->exports->types;
  if (OptText declaring = js_declaring_class(types.class_members, types.class_bases, split->name, member))
    return JsModuleMember{split->module + "::" + *declaring + "." + std::string(member), true};
  if (js_outside_base(types.class_members, types.class_bases, split->name))
    return JsModuleMember{std::string(cls) + "." + std::string(member), false};
  return std::nullopt;
}

}  // namespace holvek::parser
