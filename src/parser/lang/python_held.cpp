// python_held.cpp: what a Python expression holds as far as the walk
// knows, so that a call on it names the method it runs. Only what the code
// states is used: the names bound so far (a constructor, an annotation),
// what a class's attributes hold and its methods' and the module's
// functions' declared return types (python_annotations.cpp), an item of a
// container whose element type is stated, a class object called, and
// typing's cast().
// Nothing is inferred from the values a caller passes.
#include "parser/lang/python.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

using Shape = PythonHeld::Shape;

// Receivers are followed this many calls and attributes deep at most
// (a.b().c().d()), so a long chain costs time linear in its length.
constexpr int kMaxHeldDepth = 16;

// What "Class.name" maps to in `map` (attribute_types, return_types),
// looked for in the class and then its bases of the file.
PythonHeld through_bases(const StringMap<PythonHeld>& map, std::string_view cls, std::string_view name,
                         const PythonWalkContext& ctx) {
  std::string current(cls);
  for (int depth = 0; depth < kMaxBaseDepth; ++depth) {
    if (auto it = map.find(current + "." + std::string(name)); it != map.end()) return it->second;
    auto base = ctx.first_base.find(current);
    if (base == ctx.first_base.end() || !ctx.bindings.known_types.contains(base->second)) break;
    current = base->second;
  }
  return {};
}

bool shadowed(const std::string& name, const PythonWalkContext& ctx) {
  return python_local(ctx, name) != nullptr || ctx.parameters.contains(name) || ctx.module_aliases.contains(name);
}

// Whether the class body the code runs in has bound `name` so far.
bool in_class_body_names(const std::string& name, const PythonWalkContext& ctx) {
  const auto* scope = python_class_scope(ctx);
  return scope != nullptr && scope->names.contains(name);
}

// The expression inside any parentheses around it: `((x))` is `x`.
TSNode without_parentheses(TSNode node) {
  while (is_kind(node, "parenthesized_expression"))
    if (auto inner = only_named_child(node)) node = *inner;
    else break;
  return node;
}

PythonHeld held_of(TSNode node, const PythonWalkContext& ctx, int depth) {
  if (ts_node_is_null(node) || depth > kMaxHeldDepth) return {};
  node = without_parentheses(node);
  std::string_view kind = kind_of(node);
  if (kind == "identifier") {
    std::string name = node_text(node, ctx.source);
    if (auto it = ctx.bindings.bindings.find(name); it != ctx.bindings.bindings.end())
      return {Shape::Instance, it->second, {}};
    if (auto it = ctx.held.find(name); it != ctx.held.end()) return it->second;
    if (ctx.bindings.known_types.contains(name) && ctx.top_level_names.contains(name) && !shadowed(name, ctx) &&
        !ctx.from_imports.contains(name) && !ctx.module_bindings.contains(name))
      return {Shape::Class, std::move(name), {}};
    return {};
  }
  if (kind == "attribute") {
    TSNode object = ts_node_child_by_field_name(node, "object", 6);
    TSNode attribute = ts_node_child_by_field_name(node, "attribute", 9);
    if (ts_node_is_null(attribute)) return {};
    PythonHeld owner = held_of(object, ctx, depth + 1);
    if (owner.shape != Shape::Instance || !ctx.bindings.known_types.contains(owner.type)) return {};
    return python_attribute_held(owner.type, node_bytes(attribute, ctx.source), ctx);
  }
  if (kind == "call") {
    if (auto type = python_constructed_type(node, ctx)) return {Shape::Instance, std::move(*type), {}};
    if (PythonHeld cast = python_cast_type(node, ctx); cast.shape != Shape::Unknown) return cast;
    TSNode function = ts_node_child_by_field_name(node, "function", 8);
    if (ts_node_is_null(function)) return {};
    if (is_kind(function, "identifier")) {
      std::string name = node_text(function, ctx.source);
      if (auto it = ctx.held.find(name); it != ctx.held.end()) {
        // A class object called: an instance of the class.
        if (it->second.shape == Shape::Class) return {Shape::Instance, it->second.type, {}};
        return {};
      }
      if (ctx.top_level_names.contains(name) && !shadowed(name, ctx) && !ctx.from_imports.contains(name)) {
        if (auto it = ctx.return_types.find(name); it != ctx.return_types.end()) return it->second;
        return {};
      }
      // A function of another module: its declared result is read where
      // the store holds that module.
      if (auto target = python_imported_callee(function, ctx)) return {Shape::Returned, std::move(*target), {}};
      return {};
    }
    if (!is_kind(function, "attribute")) return {};
    if (auto target = python_imported_callee(function, ctx)) return {Shape::Returned, std::move(*target), {}};
    TSNode object = ts_node_child_by_field_name(function, "object", 6);
    TSNode attribute = ts_node_child_by_field_name(function, "attribute", 9);
    if (ts_node_is_null(attribute)) return {};
    std::string_view member = node_bytes(attribute, ctx.source);
    PythonHeld owner = held_of(object, ctx, depth + 1);
    switch (owner.shape) {
      case Shape::Instance:
      case Shape::Class:
        if (!ctx.bindings.known_types.contains(owner.type)) return {};
        return through_bases(ctx.return_types, owner.type, member, ctx);
      case Shape::Values:
        if (member == "get" || member == "pop" || member == "setdefault") return {Shape::Instance, owner.type, {}};
        if (member == "values") return {Shape::Elements, owner.type, {}};
        return {};
      case Shape::Elements:
        if (member == "pop") return {Shape::Instance, owner.type, {}};
        return {};
      default: return {};
    }
  }
  if (kind == "subscript") {
    TSNode value = ts_node_child_by_field_name(node, "value", 5);
    TSNode index = ts_node_child_by_field_name(node, "subscript", 9);
    PythonHeld owner = held_of(value, ctx, depth + 1);
    if (owner.shape == Shape::Values) return {Shape::Instance, owner.type, {}};
    if (owner.shape == Shape::Elements && !ts_node_is_null(index) && !is_kind(index, "slice"))
      return {Shape::Instance, owner.type, {}};
    return {};
  }
  return {};
}

}  // namespace

bool python_builtin_value(TSNode expression, const PythonWalkContext& ctx) {
  expression = without_parentheses(expression);
  if (is_python_builtin_value_kind(kind_of(expression))) return true;
  if (!is_kind(expression, "call")) return false;
  TSNode function = ts_node_child_by_field_name(expression, "function", 8);
  if (ts_node_is_null(function) || !is_kind(function, "identifier")) return false;
  std::string name = node_text(function, ctx.source);
  return is_python_builtin_class(name) && !shadowed(name, ctx) && !ctx.top_level_names.contains(name) &&
         !ctx.from_imports.contains(name) && !ctx.module_bindings.contains(name) && !ctx.star_import &&
         !ctx.bindings.known_types.contains(name) && !ctx.held.contains(name) &&
         !ctx.bindings.bindings.contains(name) && !in_class_body_names(name, ctx);
}

PythonHeld python_held_of(TSNode expression, const PythonWalkContext& ctx) { return held_of(expression, ctx, 0); }

PythonHeld python_attribute_held(std::string_view cls, std::string_view attribute, const PythonWalkContext& ctx) {
  return through_bases(ctx.attribute_types, cls, attribute, ctx);
}

PythonMemberSource python_member_source(std::string_view cls, std::string_view member,
                                        const PythonWalkContext& ctx) {
  std::string current(cls);
  std::string key;
  for (int depth = 0; depth < kMaxBaseDepth; ++depth) {
    key.assign(current).append(".").append(member);
    if (ctx.class_methods.contains(key)) return {PythonMemberSource::Kind::Method, current, {}};
    if (auto it = ctx.attribute_types.find(key); it != ctx.attribute_types.end())
      return {PythonMemberSource::Kind::Attribute, current, it->second};
    auto base = ctx.first_base.find(current);
    if (base == ctx.first_base.end() || base->second == current || ctx.multi_base_classes.contains(current)) break;
    if (!ctx.bindings.known_types.contains(base->second)) return {PythonMemberSource::Kind::OuterBase, base->second, {}};
    current = base->second;
  }
  return {};
}

void python_bind_held(const std::string& name, const PythonHeld& held, PythonWalkContext& ctx) {
  if (held.shape == Shape::Instance) {
    ctx.bindings.bindings.insert_or_assign(name, held.type);
    ctx.held.erase(name);
    return;
  }
  if (name != "self" && name != "cls") ctx.bindings.bindings.erase(name);
  if (held.shape == Shape::Unknown)
    ctx.held.erase(name);
  else
    ctx.held.insert_or_assign(name, held);
}

void python_bind_exception(TSNode except_clause, PythonWalkContext& ctx) {
  // except C as e: the value is an as_pattern, C then e's as_pattern_target.
  TSNode value = ts_node_child_by_field_name(except_clause, "value", 5);
  if (ts_node_is_null(value) || !is_kind(value, "as_pattern") || ts_node_named_child_count(value) == 0) return;
  TSNode type = ts_node_named_child(value, 0);
  TSNode alias = ts_node_child_by_field_name(value, "alias", 5);
  if (!ts_node_is_null(alias) && is_kind(alias, "as_pattern_target") && ts_node_named_child_count(alias) == 1)
    alias = ts_node_named_child(alias, 0);
  if (ts_node_is_null(alias) || !is_kind(alias, "identifier")) return;
  PythonHeld held;
  if (is_kind(type, "identifier") || is_kind(type, "attribute")) {
    if (auto cls = python_class_named(node_text(type, ctx.source), ctx)) held = PythonHeld{Shape::Instance, *cls, {}};
  }
  python_bind_held(node_text(alias, ctx.source), held, ctx);
}

void python_bind_loop(TSNode for_statement, PythonWalkContext& ctx) {
  TSNode left = ts_node_child_by_field_name(for_statement, "left", 4);
  TSNode right = ts_node_child_by_field_name(for_statement, "right", 5);
  if (ts_node_is_null(left) || ts_node_is_null(right)) return;
  std::vector<std::string> names;
  if (is_kind(left, "identifier")) {
    names.push_back(node_text(left, ctx.source));
  } else {
    for_each_child(left, [&](TSNode child) {
      if (is_kind(child, "identifier")) names.push_back(node_text(child, ctx.source));
      return true;
    });
  }
  PythonHeld items = python_held_of(right, ctx);
  PythonHeld each;
  if (items.shape == Shape::Elements && is_kind(left, "identifier")) each = {Shape::Instance, items.type, {}};
  for (const std::string& name : names) python_bind_held(name, PythonHeld{}, ctx);
  // for k, v in d.items(): v is one of the mapping's values.
  if (is_kind(right, "call") && names.size() == 2 && !is_kind(left, "identifier")) {
    TSNode function = ts_node_child_by_field_name(right, "function", 8);
    if (!ts_node_is_null(function) && is_kind(function, "attribute")) {
      TSNode object = ts_node_child_by_field_name(function, "object", 6);
      TSNode attribute = ts_node_child_by_field_name(function, "attribute", 9);
      PythonHeld mapping = python_held_of(object, ctx);
      if (!ts_node_is_null(attribute) && node_bytes(attribute, ctx.source) == "items" &&
          mapping.shape == Shape::Values && ts_node_named_child_count(left) == 2)
        python_bind_held(names[1], PythonHeld{Shape::Instance, mapping.type, {}}, ctx);
    }
  }
  if (each.shape == Shape::Instance) python_bind_held(names.front(), each, ctx);
}

}  // namespace holvek::parser
