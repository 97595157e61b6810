// js_stated_types.cpp: what a TypeScript file states about the types of
// its values, and the class of an expression read from those statements.
//
// A value's class is taken only from what the code writes: `new C()`, a
// cast (`x as C`, `<C>x`), a declared return type (`m(): C`, `(): C =>`,
// `m(): this`), a field's or parameter's annotation, a variable bound to
// one of these, `this` in a class. Generic arguments are stripped (`C<T>` is C) and a
// union keeps its one class beside `undefined` and `null`; anything else
// (type parameters, interfaces, aliases, unions of classes) names no
// class, and the call stays a member call of unknown receiver. A class the
// file imports counts only where the code proves it one (`new C()`, a
// base in an extends clause), and ends the reading: its members are the
// module's, found where the call's target is written (js_calls.cpp). A
// call of an imported function, member or alias (`z.string()`) gives the
// class of another module that module states as its return type, written
// path::Class (js_module_types.cpp), and the reading goes on there. Reading an
// expression descends a bounded number of steps, so a long chain costs
// each of its calls the same.
#include "parser/lang/javascript/js_stated_types.h"

#include <array>
#include <utility>

#include "parser/lang/javascript/js.h"
#include "parser/lang/javascript/js_module_types.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

// How far a union or an extends chain is followed, and how many steps an
// expression is read down (`a.b().c` is three): real code stays below
// them, and the bounds keep a call's cost constant.
constexpr int kMaxSteps = 32;
constexpr int kMaxExpressionSteps = 8;
constexpr size_t kMaxUnionMembers = 16;

std::optional<TSNode> first_named(TSNode node) {
  std::optional<TSNode> out;
  for_each_child(node, [&](TSNode child) {
    if (!ts_node_is_named(child) || is_kind(child, "comment")) return true;
    out = child;
    return false;
  });
  return out;
}

std::optional<TSNode> last_named(TSNode node) {
  std::optional<TSNode> out;
  for_each_child(node, [&](TSNode child) {
    if (ts_node_is_named(child) && !is_kind(child, "comment")) out = child;
    return true;
  });
  return out;
}

// `undefined`, `null` and `void` beside a class in a union.
bool is_empty_type(TSNode type, std::string_view source) {
  if (!is_kind(type, "literal_type") && !is_kind(type, "predefined_type")) return false;
  std::string_view text = node_bytes(type, source);
  return text == "undefined" || text == "null" || text == "void";
}

// The class name a type node states (see kThisType); none otherwise.
OptText stated_type_name(TSNode type, std::string_view source) {
  for (int step = 0; step < kMaxSteps; ++step) {
    std::string_view kind = kind_of(type);
    if (kind == "type_identifier") return node_text(type, source);
    if (kind == "this_type") return std::string(kThisType);
    std::optional<TSNode> next;
    if (kind == "type_annotation" || kind == "parenthesized_type") {
      next = first_named(type);
    } else if (kind == "generic_type") {
      next = child_by_field(type, "name");
      if (next && !is_kind(*next, "type_identifier")) return std::nullopt;
    } else if (kind == "union_type") {
      // `A | B | C` nests to the left; its members are its leaves.
      std::array<TSNode, kMaxUnionMembers> pending{};
      size_t count = 0;
      pending[count++] = type;
      while (count > 0) {
        TSNode node = pending[--count];
        bool overflow = false;
        for_each_child(node, [&](TSNode child) {
          if (!ts_node_is_named(child) || is_kind(child, "comment")) return true;
          if (is_kind(child, "union_type")) {
            if (count == kMaxUnionMembers) overflow = true;
            else pending[count++] = child;
          } else if (!is_empty_type(child, source)) {
            if (next) overflow = true;  // two members that are no empty type
            next = child;
          }
          return !overflow;
        });
        if (overflow) return std::nullopt;
      }
    }
    if (!next) return std::nullopt;
    type = *next;
  }
  return std::nullopt;
}

// The stated return type of a function, method or signature node.
OptText return_type_of(TSNode function, std::string_view source) {
  auto annotation = child_by_field(function, "return_type");
  if (!annotation || !is_kind(*annotation, "type_annotation")) return std::nullopt;
  return stated_type_name(*annotation, source);
}

// A return statement's value as a type: `this`, `new C(...)` (C), or a
// call of one of the class's own members, `this.m(...)`, kept as
// "this.m" (the type m returns, looked up when asked); none otherwise.
OptText returned_value_type(TSNode statement, std::string_view source) {
  auto value = first_named(statement);
  if (!value) return std::nullopt;
  std::string_view kind = kind_of(*value);
  if (kind == "this") return std::string(kThisType);
  if (kind == "new_expression") {
    auto constructor = child_by_field(*value, "constructor");
    if (!constructor || !is_kind(*constructor, "identifier")) return std::nullopt;
    return node_text(*constructor, source);
  }
  if (kind != "call_expression") return std::nullopt;
  auto function = child_by_field(*value, "function");
  if (!function || !is_kind(*function, "member_expression")) return std::nullopt;
  auto object = child_by_field(*function, "object");
  auto property = child_by_field(*function, "property");
  if (!object || !property || !is_kind(*object, "this") || !is_kind(*property, "property_identifier"))
    return std::nullopt;
  return std::string(kThisMember) + node_text(*property, source);
}

// What a method without a stated return type returns when every return
// statement of its body (those of nested functions and classes are
// theirs) gives the same type (returned_value_type); none otherwise.
OptText returned_type(TSNode method, std::string_view source) {
  auto body = child_by_field(method, "body");
  if (!body || !is_kind(*body, "statement_block")) return std::nullopt;
  OptText agreed;
  std::vector<TSNode> pending{*body};
  while (!pending.empty()) {
    TSNode node = pending.back();
    pending.pop_back();
    std::string_view kind = kind_of(node);
    if (kind == "return_statement") {
      OptText type = returned_value_type(node, source);
      if (!type || (agreed && *agreed != *type)) return std::nullopt;
      agreed = std::move(type);
      continue;
    }
    if (is_one_of(node, {"arrow_function", "function_expression", "function", "generator_function",
                         "function_declaration", "generator_function_declaration", "class", "class_declaration",
                         "method_definition"}) &&
        !ts_node_eq(node, *body))
      continue;
    for_each_child(node, [&](TSNode child) {
      if (ts_node_is_named(child)) pending.push_back(child);
      return true;
    });
  }
  return agreed;
}

// Records a name's stated type; declarations that disagree leave it empty.
void note(StringMap<std::string>& map, const std::string& name, std::string type) {
  auto it = map.find(name);
  if (it == map.end()) {
    map.emplace(name, std::move(type));
  } else if (it->second != type) {
    it->second.clear();
  }
}

// `get name()`: the word stands before the parameters.
bool is_getter(TSNode method) {
  bool getter = false;
  for_each_child(method, [&](TSNode child) {
    if (is_kind(child, "get")) getter = true;
    return !getter && !is_kind(child, "formal_parameters");
  });
  return getter;
}

OptText member_name(TSNode member, std::string_view source) {
  auto name = child_by_field(member, "name");
  if (!name || !is_one_of(*name, {"property_identifier", "private_property_identifier"})) return std::nullopt;
  return node_text(*name, source);
}

// `constructor(private readonly store: Store)`: each parameter with an
// accessibility or readonly mark is a field of the class.
void note_parameter_properties(TSNode constructor, std::string_view source, StringMap<std::string>& fields) {
  auto parameters = child_by_field(constructor, "parameters");
  if (!parameters) return;
  for_each_child(*parameters, [&](TSNode parameter) {
    if (!is_one_of(parameter, {"required_parameter", "optional_parameter"})) return true;
    bool property = false;
    for_each_child(parameter, [&](TSNode part) {
      property = property || is_one_of(part, {"accessibility_modifier", "readonly"});
      return !property;
    });
    auto name = child_by_field(parameter, "pattern");
    if (!property || !name || !is_kind(*name, "identifier")) return true;
    auto type = child_by_field(parameter, "type");
    OptText stated = type ? stated_type_name(*type, source) : std::nullopt;
    note(fields, node_text(*name, source), stated.value_or(""));
    return true;
  });
}

}  // namespace

void note_js_class_types(TSNode body, const std::string& class_name, std::string_view source, JsStatedTypes& out) {
  // A class that states nothing gets no entry: a missing class reads as
  // one without stated types, and most classes of a file state none.
  StringMap<std::string> returns, fields;
  // What methods that state no return type return: a stated declaration
  // of the name (an overload signature) decides over it.
  StringMap<std::string> returned_types;
  for_each_child(body, [&](TSNode member) {
    std::string_view kind = kind_of(member);
    OptText name = member_name(member, source);
    if (!name) return true;
    if (kind == "method_definition" || kind == "method_signature" || kind == "abstract_method_signature") {
      if (*name == "constructor") {
        note_parameter_properties(member, source, fields);
      } else if (OptText type = return_type_of(member, source)) {
        note(is_getter(member) ? fields : returns, *name, std::move(*type));
      } else if (kind == "method_definition" && !is_getter(member)) {
        if (OptText returned = returned_type(member, source)) note(returned_types, *name, std::move(*returned));
      }
    } else if (kind == "public_field_definition") {
      if (auto function = js_function_value(member)) {
        if (OptText type = return_type_of(*function, source)) note(returns, *name, std::move(*type));
      } else {
        auto type = child_by_field(member, "type");
        OptText stated = type ? stated_type_name(*type, source) : std::nullopt;
        note(fields, *name, stated.value_or(""));
      }
    }
    return true;
  });
  for (auto& [name, type] : returned_types) returns.try_emplace(name, std::move(type));
  if (!returns.empty()) out.returns.insert_or_assign(class_name, std::move(returns));
  if (!fields.empty()) out.fields.insert_or_assign(class_name, std::move(fields));
}

void forget_js_class_types(const std::string& class_name, JsStatedTypes& out) {
  out.returns.erase(class_name);
  out.fields.erase(class_name);
}

void count_js_bindings(TSNode node, std::string_view kind, std::string_view source, JsStatedTypes& out) {
  auto count = [&](TSNode name) {
    if (is_one_of(name, {"identifier", "shorthand_property_identifier_pattern"}))
      out.binding_counts.add(node_bytes(name, source));
  };
  if (kind == "variable_declarator" || kind == "function_declaration" ||
      kind == "generator_function_declaration" || kind == "class_declaration") {
    if (auto name = child_by_field(node, "name")) count(*name);
  } else if (kind == "shorthand_property_identifier_pattern") {
    count(node);
  } else if (kind == "array_pattern" || kind == "rest_pattern" || kind == "assignment_pattern") {
    for_each_child(node, [&](TSNode child) {
      if (is_kind(child, "identifier")) count(child);
      return !is_kind(node, "assignment_pattern");  // only the left side of `x = 1`
    });
  } else if (kind == "pair_pattern") {
    if (auto value = child_by_field(node, "value")) count(*value);
  } else if (kind == "for_in_statement") {
    if (auto left = child_by_field(node, "left")) count(*left);
  } else if (kind == "catch_clause") {
    if (auto parameter = child_by_field(node, "parameter")) count(*parameter);
  }
}

void note_js_top_level_types(TSNode statement, std::string_view source, JsStatedTypes& out) {
  std::string_view kind = kind_of(statement);
  if (kind == "function_declaration" || kind == "function_signature") {
    auto name = child_by_field(statement, "name");
    OptText type = return_type_of(statement, source);
    if (name && type) note(out.function_returns, node_text(*name, source), std::move(*type));
    return;
  }
  if (kind != "lexical_declaration" && kind != "variable_declaration") return;
  // Only a constant keeps the member it was declared with.
  const bool constant = first_child_is(statement, "const");
  for_each_child(statement, [&](TSNode declarator) {
    if (!is_kind(declarator, "variable_declarator")) return true;
    auto name = child_by_field(declarator, "name");
    if (!name || !is_kind(*name, "identifier")) return true;
    std::string variable = node_text(*name, source);
    if (auto function = js_function_value(declarator)) {
      if (OptText type = return_type_of(*function, source)) note(out.function_returns, variable, std::move(*type));
      return true;
    }
    auto value = child_by_field(declarator, "value");
    if (!constant || !value || !is_kind(*value, "member_expression")) return true;
    auto object = child_by_field(*value, "object");
    auto property = child_by_field(*value, "property");
    if (object && property && is_kind(*object, "identifier") && is_kind(*property, "property_identifier"))
      out.member_aliases.insert_or_assign(variable,
                                          std::pair{node_text(*object, source), node_text(*property, source)});
    return true;
  });
}

std::vector<std::pair<std::string, std::string>> js_parameter_types(TSNode function, std::string_view source) {
  std::vector<std::pair<std::string, std::string>> out;
  auto parameters = child_by_field(function, "parameters");
  if (!parameters) return out;
  for_each_child(*parameters, [&](TSNode parameter) {
    if (!is_one_of(parameter, {"required_parameter", "optional_parameter"})) return true;
    auto name = child_by_field(parameter, "pattern");
    auto type = child_by_field(parameter, "type");
    if (!name || !type || !is_kind(*name, "identifier")) return true;
    if (OptText stated = stated_type_name(*type, source); stated && *stated != kThisType)
      out.emplace_back(node_text(*name, source), std::move(*stated));
    return true;
  });
  return out;
}

// ---- An expression's class -------------------------------------------------------

bool js_imported_type(const JsWalkContext& ctx, std::string_view name) {
  auto import = ctx.facts.imports.find(name);
  return import != ctx.facts.imports.end() && import->second.form != JsImportForm::Namespace &&
         !ctx.type_names().contains(name) && !ctx.facts.definitions.contains(name);
}

OptText js_outside_base(const JsClassMembers& class_members, const StringMap<std::string>& class_bases,
                        std::string cls) {
  for (int step = 0; step < kMaxSteps; ++step) {
    if (!class_members.contains(cls)) return cls;
    auto base = class_bases.find(cls);
    if (base == class_bases.end()) return std::nullopt;
    cls = base->second;
  }
  return std::nullopt;
}

OptText js_outside_base(const JsFileFacts& facts, std::string cls) {
  return js_outside_base(facts.class_members, facts.class_bases, std::move(cls));
}

OptText js_declaring_class(const JsClassMembers& class_members, const StringMap<std::string>& class_bases,
                           std::string cls, std::string_view member) {
  for (int step = 0; step < kMaxSteps; ++step) {
    if (!class_members.contains(cls)) return std::nullopt;
    if (class_members.has_member(cls, member)) return cls;
    auto base = class_bases.find(cls);
    if (base == class_bases.end()) return std::nullopt;
    cls = base->second;
  }
  return std::nullopt;
}

OptText js_declaring_class(const JsFileFacts& facts, std::string cls, std::string_view member) {
  return js_declaring_class(facts.class_members, facts.class_bases, std::move(cls), member);
}

OptText js_member_return_type(const JsClassMembers& class_members, const StringMap<std::string>& class_bases,
                              const StringMap<StringMap<std::string>>& returns, const std::string& cls,
                              std::string_view member) {
  std::string name(member);
  OptText declaring = cls;
  for (int step = 0; step < kMaxSteps; ++step) {
    declaring = js_declaring_class(class_members, class_bases, std::move(*declaring), name);
    if (!declaring) return std::nullopt;
    auto stated = returns.find(*declaring);
    if (stated == returns.end()) return std::nullopt;
    auto type = stated->second.find(name);
    if (type == stated->second.end() || type->second.empty()) return std::nullopt;
    // `return this.m(...)`: what m returns, looked up from the class
    // that returned it.
    if (!type->second.starts_with(kThisMember)) return type->second;
    name = type->second.substr(kThisMember.size());
  }
  return std::nullopt;
}

namespace {

bool is_file_class(const JsWalkContext& ctx, std::string_view name) { return ctx.facts.class_members.contains(name); }

// The class a stated type names for a receiver of class `receiver`. An
// annotation naming an imported type is left alone: it may be an
// interface, whose members no call runs.
OptText stated_class(const JsWalkContext& ctx, const std::string& type, const std::string& receiver) {
  if (type == kThisType) return receiver;
  if (is_file_class(ctx, type)) return type;
  return std::nullopt;
}

// The declared return type of `cls`'s member `member`, looked up where the
// class or its bases declare it; none when the declaring class states none.
OptText member_return(const JsWalkContext& ctx, const std::string& cls, std::string_view member) {
  OptText type = js_member_return_type(ctx.facts.class_members, ctx.facts.class_bases, ctx.facts.stated.returns, cls,
                                       member);
  if (!type) return std::nullopt;
  return stated_class(ctx, *type, cls);
}

// The stated type of reading `cls`'s field `field`: the first class of the
// chain that declares the name decides (a method there gives none).
OptText field_type(const JsWalkContext& ctx, std::string cls, std::string_view field) {
  const std::string receiver = cls;
  for (int step = 0; step < kMaxSteps; ++step) {
    auto fields = ctx.facts.stated.fields.find(cls);
    if (fields != ctx.facts.stated.fields.end()) {
      if (auto type = fields->second.find(field); type != fields->second.end()) {
        if (type->second.empty()) return std::nullopt;
        return stated_class(ctx, type->second, receiver);
      }
    }
    if (!ctx.facts.class_members.contains(cls) || ctx.facts.class_members.has_member(cls, field)) return std::nullopt;
    auto base = ctx.facts.class_bases.find(cls);
    if (base == ctx.facts.class_bases.end()) return std::nullopt;
    cls = base->second;
  }
  return std::nullopt;
}

// Whether a bare `name` is the file's one top-level binding of it here:
// not a parameter or a nested definition in scope, not an import, and
// bound once in the whole file.
bool is_sole_binding(const JsWalkContext& ctx, const std::string& name) {
  if (ctx.parameters.contains(name) || ctx.local_definitions.contains(name) || ctx.facts.imports.contains(name))
    return false;
  return ctx.facts.stated.binding_counts.count(name) == 1;
}

// A bare identifier naming a class of the file as a value (`C.create()`).
bool names_file_class(const JsWalkContext& ctx, TSNode node) {
  if (!is_kind(node, "identifier")) return false;
  std::string name = node_text(node, ctx.source);
  return is_file_class(ctx, name) && !ctx.parameters.contains(name) && !ctx.bindings.bindings.contains(name);
}

OptText expression_class(const JsWalkContext& ctx, TSNode node, const OptText& cls, int steps);

// The class the innermost parameter `name` in scope is annotated with; none
// when a variable of the name is bound too (a block may declare one).
OptText parameter_class(const JsWalkContext& ctx, const std::string& name) {
  auto types = ctx.parameter_types.find(name);
  if (types == ctx.parameter_types.end() || types->second.empty()) return std::nullopt;
  const std::string& type = types->second.back();
  if (!is_file_class(ctx, type) || ctx.bindings.bindings.contains(name) || ctx.local_definitions.contains(name))
    return std::nullopt;
  return type;
}

// The class of `f()`: a top-level function's declared return type, or that
// of the static member a top-level alias names (`const f = C.create`).
OptText bare_call_class(const JsWalkContext& ctx, const std::string& name) {
  if (!is_sole_binding(ctx, name)) return std::nullopt;
  const JsStatedTypes& stated = ctx.facts.stated;
  if (auto type = stated.function_returns.find(name); type != stated.function_returns.end())
    return type->second.empty() || type->second == kThisType ? std::nullopt : stated_class(ctx, type->second, {});
  if (auto alias = stated.member_aliases.find(name); alias != stated.member_aliases.end()) {
    if (!is_file_class(ctx, alias->second.first)) return std::nullopt;
    return member_return(ctx, alias->second.first, alias->second.second);
  }
  return std::nullopt;
}

// Whether a bare `name` here is the file's import of it: no parameter,
// variable or definition of the file's hides it.
bool is_import_in_scope(const JsWalkContext& ctx, const std::string& name) {
  return ctx.facts.imports.contains(name) && !ctx.parameters.contains(name) &&
         !ctx.bindings.bindings.contains(name) && !ctx.local_definitions.contains(name) &&
         !ctx.facts.definitions.contains(name);
}

OptText call_class(const JsWalkContext& ctx, TSNode call, const OptText& cls, int steps) {
  auto function = child_by_field(call, "function");
  if (!function) return std::nullopt;
  if (is_kind(*function, "identifier")) {
    std::string name = node_text(*function, ctx.source);
    if (!is_import_in_scope(ctx, name)) return bare_call_class(ctx, name);
    // An imported function, or a module's alias of a static member.
    return js_module_call_class(ctx.resolver, resolve_js_bare_name(ctx, name));
  }
  if (!is_kind(*function, "member_expression")) return std::nullopt;
  auto object = child_by_field(*function, "object");
  auto property = child_by_field(*function, "property");
  if (!object || !property) return std::nullopt;
  std::string member = node_text(*property, ctx.source);
  OptText receiver;
  if (names_file_class(ctx, *object)) {
    receiver = node_text(*object, ctx.source);
  } else if (std::string name = is_kind(*object, "identifier") ? node_text(*object, ctx.source) : std::string();
             !name.empty() && is_import_in_scope(ctx, name)) {
    // `z.string()` on a module, a namespace or a class the file imports.
    OptText target = js_imported_member_target(ctx, name, member);
    return target ? js_module_call_class(ctx.resolver, *target) : std::nullopt;
  } else {
    receiver = expression_class(ctx, *object, cls, steps + 1);
  }
  if (!receiver) return std::nullopt;
  if (is_js_module_class(*receiver)) return js_module_member_class(ctx.resolver, *receiver, member);
  return member_return(ctx, *receiver, member);
}

OptText expression_class(const JsWalkContext& ctx, TSNode node, const OptText& cls, int steps) {
  for (; steps < kMaxExpressionSteps; ++steps) {
    std::string_view kind = kind_of(node);
    if (kind == "parenthesized_expression" || kind == "non_null_expression" || kind == "satisfies_expression") {
      auto inner = first_named(node);
      if (!inner) return std::nullopt;
      node = *inner;
      continue;
    }
    if (kind == "as_expression" || kind == "type_assertion") {
      // `x as unknown as C`: the outer cast is the last word.
      auto type = kind == "as_expression" ? last_named(node) : find_child_of_kind(node, "type_arguments");
      if (type && kind == "type_assertion") type = first_named(*type);
      OptText name = type ? stated_type_name(*type, ctx.source) : std::nullopt;
      if (!name || *name == kThisType) return std::nullopt;
      return stated_class(ctx, *name, {});
    }
    if (kind == "this") return cls && !cls->empty() && is_file_class(ctx, *cls) ? cls : std::nullopt;
    if (kind == "identifier") {
      std::string name = node_text(node, ctx.source);
      if (ctx.parameters.contains(name)) return parameter_class(ctx, name);
      auto bound = ctx.bindings.bindings.find(name);
      if (bound == ctx.bindings.bindings.end()) return std::nullopt;
      if (!is_file_class(ctx, bound->second) && !is_js_module_class(bound->second)) return std::nullopt;
      return bound->second;
    }
    if (kind == "new_expression") {
      auto constructor = child_by_field(node, "constructor");
      if (!constructor || !is_kind(*constructor, "identifier")) return std::nullopt;
      std::string name = node_text(*constructor, ctx.source);
      if (names_file_class(ctx, *constructor)) return name;
      if (ctx.parameters.contains(name) || ctx.bindings.bindings.contains(name) || !js_imported_type(ctx, name))
        return std::nullopt;
      return name;
    }
    if (kind == "call_expression") return call_class(ctx, node, cls, steps);
    if (kind == "member_expression") {
      auto object = child_by_field(node, "object");
      auto property = child_by_field(node, "property");
      if (!object || !property) return std::nullopt;
      OptText receiver = expression_class(ctx, *object, cls, steps + 1);
      if (!receiver) return std::nullopt;
      return field_type(ctx, *receiver, node_bytes(*property, ctx.source));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

OptText js_stated_class(const JsWalkContext& ctx, TSNode expression, const OptText& cls) {
  return expression_class(ctx, expression, cls, 0);
}

OptText js_stated_alias(const JsWalkContext& ctx, const std::string& name) {
  if (!is_sole_binding(ctx, name)) return std::nullopt;
  auto alias = ctx.facts.stated.member_aliases.find(name);
  if (alias == ctx.facts.stated.member_aliases.end()) return std::nullopt;
  OptText declaring = js_declaring_class(ctx.facts, alias->second.first, alias->second.second);
  if (!declaring) return std::nullopt;
  return *declaring + "::" + alias->second.second;
}

}  // namespace holvek::parser
