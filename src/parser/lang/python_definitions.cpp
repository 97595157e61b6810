// python_definitions.cpp: the rules of the Python walk for the constructs
// that define symbols: classes (type role, bases, decorators), functions
// and methods (parameters, return type, decorators, test flag, binding
// scope), type aliases, and the binding of variables to the classes of the
// file they hold, which lets calls on those variables be qualified.
#include "parser/lang/python.h"

#include "parser/tests_and_calls.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

ParsedEdge make_edge(EdgeKind kind, std::string source, std::string target, const SharedPath& path, int64_t line) {
  ParsedEdge edge;
  edge.kind = kind;
  edge.source = std::move(source);
  edge.target = std::move(target);
  edge.file_path = path;
  edge.line = line;
  return edge;
}

std::vector<std::string> decorators_of(TSNode parent, std::string_view source) {
  if (ts_node_is_null(parent) || !is_kind(parent, "decorated_definition")) return {};
  return decorator_names(parent, source);
}

// Decorator texts that mark a test in any language's spelling.
bool has_test_decorator(TSNode parent, std::string_view source) {
  if (ts_node_is_null(parent) || !is_kind(parent, "decorated_definition")) return false;
  bool found = false;
  for_each_child(parent, [&](TSNode child) {
    if (!is_kind(child, "decorator")) return true;
    std::string whole = node_text(child, source);
    std::string_view text = whole;
    while (!text.empty() && text.front() == '@') text.remove_prefix(1);
    text = trim_unicode(text);
    for (std::string_view mark : {"Test", "TestFactory", "RepeatedTest", "org.junit.Test", "ParameterizedTest",
                                  "org.junit.jupiter.api.Test"}) {
      if (text == mark) found = true;
    }
    return !found;
  });
  return found;
}

bool is_test_function_python(std::string_view name, std::string_view file_path, TSNode parent,
                             std::string_view source) {
  if (is_test_file_name(name)) return true;
  if (is_test_path(file_path)) {
    for (std::string_view runner : {"it", "test", "describe", "afterAll", "afterEach", "beforeAll", "beforeEach"}) {
      if (name == runner) return true;
    }
  }
  return has_test_decorator(parent, source);
}

}  // namespace

namespace {

// The classes a method's parameters hold as far as the walk can tell: the
// first parameter of a method that is no staticmethod is its class's
// instance (or the class itself) whatever its name, and a parameter
// annotated with a plain class name holds that class (an imported one
// included).
void bind_parameter_types(TSNode parameters, const std::optional<std::string>& parent_name,
                          const std::vector<std::string>& decorators, PythonWalkContext& ctx) {
  if (ts_node_is_null(parameters)) return;
  bool is_static = false;
  for (const std::string& d : decorators) is_static = is_static || last_segment(d) == "staticmethod";
  bool first = parent_name.has_value() && !parent_name->empty() && !is_static;
  for_each_child(parameters, [&](TSNode parameter) {
    if (!ts_node_is_named(parameter)) return true;
    std::string_view kind = kind_of(parameter);
    if (first) {
      first = false;
      if (kind == "identifier") {
        ctx.bindings.bindings.insert_or_assign(node_text(parameter, ctx.source), *parent_name);
        return true;
      }
    }
    if (kind != "typed_parameter" && kind != "typed_default_parameter") return true;
    TSNode type = ts_node_child_by_field_name(parameter, "type", 4);
    if (ts_node_is_null(type) || ts_node_named_child_count(type) != 1) return true;
    TSNode written = ts_node_named_child(type, 0);
    if (!is_kind(written, "identifier") && !is_kind(written, "attribute")) return true;
    std::optional<std::string> name;
    if (kind == "typed_parameter") {
      name = child_text_of_kinds(parameter, ctx.source, "identifier");
    } else {
      TSNode n = ts_node_child_by_field_name(parameter, "name", 4);
      if (!ts_node_is_null(n)) name = node_text(n, ctx.source);
    }
    if (!name) return true;
    std::string text = node_text(written, ctx.source);
    if (ctx.bindings.known_types.contains(text)) {
      ctx.bindings.bindings.insert_or_assign(*name, text);
      return true;
    }
    // An imported class: the same test a constructor call passes.
    std::string_view last = last_segment(text);
    if (last.empty() || last.front() < 'A' || last.front() > 'Z') return true;
    const std::string head = text.substr(0, text.find('.'));
    if (ctx.from_imports.contains(head) || ctx.module_bindings.contains(head))
      ctx.bindings.bindings.insert_or_assign(*name, text);
    return true;
  });
}

}  // namespace

PythonVisit python_class_rule(TSNode node, TSNode parent, PythonWalkContext& ctx, const PythonScope& scope,
                              PythonOut out) {
  auto name = first_identifier_text(node, ctx.source);
  if (!name) return PythonVisit{};
  const std::string& path = *ctx.file_path;
  std::string qualified = qualified_name(path, scope.parent_name, *name);
  std::vector<std::string> bases = superclass_texts(node, ctx.source);
  std::vector<std::string> decorators = decorators_of(parent, ctx.source);
  if (!bases.empty()) ctx.first_base.insert_or_assign(*name, bases.front());

  auto any_base = [&](std::initializer_list<std::string_view> segments) {
    for (const std::string& base : bases) {
      std::string_view seg = last_segment(base);
      for (std::string_view s : segments) {
        if (seg == s) return true;
      }
    }
    return false;
  };
  JsonValue extra = JsonValue::object();
  if (any_base({"Protocol"})) {
    extra["type_role"] = "protocol";
    extra["is_abstract"] = true;
    extra["is_contract"] = true;
  } else if (any_base({"ABC", "ABCMeta"})) {
    extra["type_role"] = "abstract_class";
    extra["is_abstract"] = true;
  } else if (any_base({"TypedDict"})) {
    extra["type_role"] = "typed_dict";
  } else {
    extra["type_role"] = "class";
  }
  if (!decorators.empty()) extra["decorators"] = decorators;

  ParsedNode cls;
  cls.kind = NodeKind::Class;
  cls.name = *name;
  cls.file_path = ctx.file_path;
  cls.line_start = start_line(node);
  cls.line_end = end_line(node);
  cls.column_start = start_column(node);
  cls.column_end = end_column(node);
  cls.language = "python";
  cls.parent_name = scope.parent_name;
  cls.extra = std::move(extra);
  out.nodes.push_back(std::move(cls));
  if (!ctx.locals.empty())
    ctx.locals.back().insert_or_assign(*name, PythonLocal{PythonLocalKind::Definition, qualified});
  else if (!scope.parent_name)
    ctx.from_imports.erase(*name);

  int64_t line = start_line(node);
  out.edges.push_back(make_edge(EdgeKind::Contains, path, qualified, ctx.file_path, line));
  for (const std::string& base : bases) {
    std::string_view seg = last_segment(base);
    bool marker = seg == "Protocol" || seg == "ABC" || seg == "ABCMeta" || seg == "TypedDict";
    bool implements = !marker && ctx.protocol_classes.contains(base);
    ParsedEdge edge = make_edge(implements ? EdgeKind::Implements : EdgeKind::Inherits, qualified, base,
                                ctx.file_path, line);
    edge.extra["relationship_role"] = implements ? "implements" : "extends";
    edge.extra["syntax_source"] = "class_definition";
    out.edges.push_back(std::move(edge));
  }

  PythonVisit visit;
  visit.new_scope = true;
  visit.scope.parent_name = std::move(*name);
  return visit;
}

PythonVisit python_function_rule(TSNode node, TSNode parent, PythonWalkContext& ctx, const PythonScope& scope,
                                 PythonOut out) {
  auto name = first_identifier_text(node, ctx.source);
  if (!name) return PythonVisit{};
  const std::string& path = *ctx.file_path;
  std::string qualified = qualified_name(path, scope.parent_name, *name);

  std::optional<std::string> params = child_text_of_kinds(node, ctx.source, "parameters");
  std::optional<std::string> return_type;
  bool after_arrow = false;
  for_each_child(node, [&](TSNode child) {
    if (after_arrow) {
      return_type = node_text(child, ctx.source);
      return false;
    }
    after_arrow = is_kind(child, "->");
    return true;
  });

  std::vector<std::string> decorators = decorators_of(parent, ctx.source);
  JsonValue extra = JsonValue::object();
  if (!decorators.empty()) {
    for (const std::string& d : decorators) {
      if (last_segment(d) == "abstractmethod") {
        extra["is_abstract"] = true;
        break;
      }
    }
    extra["decorators"] = decorators;
  }
  bool is_test = is_test_function_python(*name, path, parent, ctx.source);

  ParsedNode fn;
  fn.kind = is_test ? NodeKind::Test : NodeKind::Function;
  fn.name = *name;
  fn.file_path = ctx.file_path;
  fn.line_start = start_line(node);
  fn.line_end = end_line(node);
  fn.column_start = start_column(node);
  fn.column_end = end_column(node);
  fn.language = "python";
  fn.parent_name = scope.parent_name;
  fn.params = std::move(params);
  fn.return_type = std::move(return_type);
  fn.is_test = is_test;
  fn.extra = std::move(extra);
  out.nodes.push_back(std::move(fn));

  bool has_parent = scope.parent_name.has_value() && !scope.parent_name->empty();
  std::string container = has_parent ? path + "::" + *scope.parent_name : path;
  out.edges.push_back(make_edge(EdgeKind::Contains, std::move(container), qualified, ctx.file_path,
                                start_line(node)));

  // A def inside a function binds its name there, hiding a parameter or
  // an outer definition of the name; one of the module hides an import of
  // the name met before it (try: from m import f / except: def f).
  if (!ctx.locals.empty())
    ctx.locals.back().insert_or_assign(*name, PythonLocal{PythonLocalKind::Definition, qualified});
  else if (!scope.parent_name)
    ctx.from_imports.erase(*name);

  // The body works on a copy of the bindings; the walk puts the saved map
  // back once the body is done (PythonAfterWalk::RestoreBindings), and on a
  // scope of its own for the names it binds.
  ctx.saved_bindings.push_back(ctx.bindings.bindings);
  if (scope.parent_name) bind_receiver_names(ctx.bindings, *scope.parent_name);
  TSNode parameters = ts_node_child_by_field_name(node, "parameters", 10);
  python_push_parameters(parameters, ctx);
  StringMap<PythonLocal>& own = ctx.locals.emplace_back();
  for (const std::string& parameter : ctx.saved_parameters.back())
    own.insert_or_assign(parameter, PythonLocal{PythonLocalKind::Parameter, {}});
  // A def nested in a method is no method: its first parameter is its own.
  bind_parameter_types(parameters, scope.enclosing_symbol ? std::nullopt : scope.parent_name, decorators, ctx);

  PythonVisit visit;
  visit.new_scope = true;
  visit.scope.parent_name = scope.parent_name;
  visit.scope.enclosing_symbol = std::move(qualified);
  visit.after = PythonAfterWalk::RestoreBindings;
  return visit;
}

PythonVisit python_type_alias_rule(TSNode node, PythonWalkContext& ctx, const PythonScope& scope, PythonOut out) {
  auto name = type_alias_name(node, ctx.source);
  if (!name) return PythonVisit{};
  std::string qualified = qualified_name(*ctx.file_path, scope.parent_name, *name);
  ParsedNode alias;
  alias.kind = NodeKind::Type;
  alias.name = std::move(*name);
  alias.file_path = ctx.file_path;
  alias.line_start = start_line(node);
  alias.line_end = end_line(node);
  alias.column_start = start_column(node);
  alias.column_end = end_column(node);
  alias.language = "python";
  alias.parent_name = scope.parent_name;
  alias.extra["type_role"] = "alias";
  out.nodes.push_back(std::move(alias));
  out.edges.push_back(make_edge(EdgeKind::Contains, *ctx.file_path, std::move(qualified), ctx.file_path,
                                start_line(node)));
  PythonVisit visit;
  visit.walk_children = false;
  return visit;
}

namespace {

// The name one parameter binds: a plain name, a typed or defaulted one, or
// the name after * or **. A tuple pattern (Python 2) binds none here, and
// neither does `name=name`: the idiom keeps the outer definition of the
// name at hand, and a call through it means that definition.
std::optional<std::string> parameter_name(TSNode parameter, std::string_view source) {
  std::string_view kind = kind_of(parameter);
  if (kind == "identifier") return node_text(parameter, source);
  if (kind == "default_parameter" || kind == "typed_default_parameter") {
    TSNode name = ts_node_child_by_field_name(parameter, "name", 4);
    if (ts_node_is_null(name) || !is_kind(name, "identifier")) return std::nullopt;
    TSNode value = ts_node_child_by_field_name(parameter, "value", 5);
    if (!ts_node_is_null(value) && is_kind(value, "identifier") &&
        node_bytes(value, source) == node_bytes(name, source))
      return std::nullopt;
    // So does `name=module.name` (heappush=heapq.heappush): a call through
    // the parameter means that attribute, looked for by its name.
    if (!ts_node_is_null(value) && is_kind(value, "attribute")) {
      TSNode attribute = ts_node_child_by_field_name(value, "attribute", 9);
      if (!ts_node_is_null(attribute) && node_bytes(attribute, source) == node_bytes(name, source))
        return std::nullopt;
    }
    return node_text(name, source);
  }
  if (kind == "typed_parameter" || kind == "list_splat_pattern" || kind == "dictionary_splat_pattern") {
    std::optional<std::string> name;
    for_each_child(parameter, [&](TSNode child) {
      if (is_kind(child, "identifier")) {
        name = node_text(child, source);
      } else if (is_kind(child, "list_splat_pattern") || is_kind(child, "dictionary_splat_pattern")) {
        name = child_text_of_kinds(child, source, "identifier");
      } else {
        return true;
      }
      return false;
    });
    return name;
  }
  return std::nullopt;
}

}  // namespace

void python_push_parameters(TSNode parameters, PythonWalkContext& ctx) {
  std::vector<std::string> names;
  if (!ts_node_is_null(parameters)) {
    for_each_child(parameters, [&](TSNode parameter) {
      if (auto name = parameter_name(parameter, ctx.source)) {
        ++ctx.parameters[*name];
        names.push_back(std::move(*name));
      }
      return true;
    });
  }
  ctx.saved_parameters.push_back(std::move(names));
}

const PythonLocal* python_local(const PythonWalkContext& ctx, std::string_view name) {
  for (auto scope = ctx.locals.rbegin(); scope != ctx.locals.rend(); ++scope) {
    auto it = scope->find(name);
    if (it != scope->end()) return &it->second;
  }
  return nullptr;
}

void python_drop_parameters(PythonWalkContext& ctx) {
  if (ctx.saved_parameters.empty()) return;
  for (const std::string& name : ctx.saved_parameters.back()) {
    auto it = ctx.parameters.find(name);
    if (it != ctx.parameters.end() && --it->second == 0) ctx.parameters.erase(it);
  }
  ctx.saved_parameters.pop_back();
}

namespace {

// The class an annotation names when it is a plain name (x: Foo).
std::optional<std::string> annotated_type(TSNode assignment, std::string_view source) {
  std::optional<std::string> type_name;
  for_each_child(assignment, [&](TSNode child) {
    if (!is_kind(child, "type_annotation") && !is_kind(child, "type")) return true;
    type_name = first_identifier_text(child, source);
    if (!type_name) type_name = superclass_text(child, source);
    return !type_name.has_value();
  });
  return type_name;
}

// self.attr = Foo(...) (or self.attr: Foo = ...) in a method: the class
// the attribute holds, for calls on self.attr in every method of the
// class. An attribute assigned two classes holds neither.
void bind_attribute(TSNode target, TSNode assignment, std::optional<TSNode> value, PythonWalkContext& ctx) {
  TSNode object = ts_node_child_by_field_name(target, "object", 6);
  TSNode attribute = ts_node_child_by_field_name(target, "attribute", 9);
  if (ts_node_is_null(object) || ts_node_is_null(attribute) || !is_kind(object, "identifier")) return;
  auto owner = ctx.bindings.bindings.find(node_text(object, ctx.source));
  if (owner == ctx.bindings.bindings.end()) return;
  // None leaves the class the attribute holds otherwise (self.x = None
  // in __init__, the instance later).
  if (value && is_kind(*value, "none")) return;
  std::optional<std::string> type;
  if (value) type = python_constructed_type(*value, ctx);
  if (!type && value && is_kind(*value, "identifier")) {
    // A variable the walk knows the class of.
    auto held = ctx.bindings.bindings.find(node_text(*value, ctx.source));
    if (held != ctx.bindings.bindings.end() && ctx.bindings.known_types.contains(held->second)) type = held->second;
  }
  if (!type) {
    type = annotated_type(assignment, ctx.source);
    if (type && !ctx.bindings.known_types.contains(*type)) type.reset();
  }
  std::string key = owner->second + "." + node_text(attribute, ctx.source);
  auto [it, added] = ctx.attribute_types.try_emplace(std::move(key), type.value_or(std::string()));
  if (!added && it->second != type.value_or(std::string())) it->second.clear();
}

}  // namespace

void python_bind_variable(TSNode assignment, PythonWalkContext& ctx, bool in_class_body) {
  if (ts_node_child_count(assignment) == 0) return;
  TSNode target = ts_node_child(assignment, 0);
  std::optional<TSNode> value = last_meaningful_child(assignment);
  if (value && ts_node_eq(*value, target)) value.reset();
  if (is_kind(target, "attribute")) {
    if (!ctx.locals.empty()) bind_attribute(target, assignment, value, ctx);
    return;
  }
  if (!is_kind(target, "identifier")) return;
  std::string variable = node_text(target, ctx.source);
  // Inside a function the name is the function's own variable from here
  // on; one assigned a callee the walk resolves calls that callee.
  if (!ctx.locals.empty()) {
    std::optional<PythonLocal> alias;
    if (value && is_kind(assignment, "assignment")) alias = python_callee_alias(*value, ctx);
    ctx.locals.back().insert_or_assign(variable,
                                       alias ? std::move(*alias) : PythonLocal{PythonLocalKind::Variable, {}});
  } else if (!in_class_body) {
    std::optional<PythonLocal> alias;
    if (value && is_kind(assignment, "assignment")) alias = python_callee_alias(*value, ctx);
    if (alias)
      ctx.module_aliases.insert_or_assign(variable, std::move(*alias));
    else
      ctx.module_aliases.erase(variable);
  }

  if (value && is_kind(*value, "call")) {
    if (auto callee = callee_name(*value, ctx.source)) {
      if (auto type = known_type_of_path(ctx.bindings, *callee)) {
        bind_variable_type(ctx.bindings, variable, *type);
        return;
      }
    }
    // A class an import names.
    if (auto type = python_constructed_type(*value, ctx)) {
      ctx.bindings.bindings.insert_or_assign(variable, std::move(*type));
      return;
    }
  }
  if (auto type_name = annotated_type(assignment, ctx.source)) {
    bind_variable_type(ctx.bindings, variable, *type_name);
    return;
  }
  // Assigned anything else, the name no longer holds the class it held.
  if (variable != "self" && variable != "cls") ctx.bindings.bindings.erase(variable);
}

}  // namespace holvek::parser
