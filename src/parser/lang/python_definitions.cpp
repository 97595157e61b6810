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

std::optional<std::string> parameter_name(TSNode parameter, std::string_view source);

// What a function's parameters hold as far as the walk can tell: the
// first parameter of a method that is no staticmethod is its class's
// instance (or the class itself) whatever its name, and an annotated one
// holds what its annotation states (a class of the file or an imported
// one, Optional, a container of them). Any other parameter hides what its
// name held outside.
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
        ctx.held.erase(node_text(parameter, ctx.source));
        return true;
      }
    }
    std::optional<std::string> name = parameter_name(parameter, ctx.source);
    if (!name) return true;
    PythonHeld held;
    if (kind == "typed_parameter" || kind == "typed_default_parameter") {
      TSNode type = ts_node_child_by_field_name(parameter, "type", 4);
      if (!ts_node_is_null(type)) held = python_stated_type(type, ctx, parent_name.value_or(std::string()));
    }
    python_bind_held(*name, held, ctx);
    return true;
  });
}

// A def or class statement binds its name where it stands: in a class
// body, for the code the body runs; inside a function, there, hiding a
// parameter or an outer definition of the name; in the module, it hides
// an import of the name met before it (try: from m import f / except:
// def f).
void bind_definition_name(const std::string& name, const std::string& qualified, const PythonScope& scope,
                          PythonWalkContext& ctx) {
  if (scope.parent_name && !scope.enclosing_symbol) {
    if (!ctx.class_scopes.empty())
      ctx.class_scopes.back().names.insert_or_assign(name, PythonLocal{PythonLocalKind::Definition, qualified});
  } else if (!ctx.locals.empty()) {
    ctx.locals.back().insert_or_assign(name, PythonLocal{PythonLocalKind::Definition, qualified});
  } else if (!scope.parent_name) {
    ctx.from_imports.erase(name);
  }
}

// The base an INHERITS edge names for one written through a name an
// import binds under another (`from .a import Base as AliasBase`, `import
// pkg.mod as m`): the class by its module's dotted name (a.Base,
// pkg.mod.Base), which the name pass resolves as any dotted base, never as
// the file's own class; the written text otherwise. `from . import Base as
// B` in a file with a class Base of its own keeps the written text.
std::string edge_base(const std::string& base, const PythonWalkContext& ctx) {
  const size_t head_end = base.find_first_of(".[");
  const std::string head = base.substr(0, head_end);
  if (python_local(ctx, head) != nullptr || ctx.parameters.contains(head)) return base;
  std::string_view path;
  if (auto it = ctx.from_imports.find(head); it != ctx.from_imports.end()) {
    path = it->second;
  } else if (auto module = ctx.module_bindings.find(head); module != ctx.module_bindings.end()) {
    path = module->second;
  } else {
    return base;
  }
  if (last_segment(path) == head) return base;
  while (path.starts_with('.')) path.remove_prefix(1);
  if (path.empty() || (path.find('.') == std::string_view::npos && ctx.top_level_names.contains(path))) return base;
  std::string out(path);
  if (head_end != std::string::npos) out.append(base, head_end);
  return out;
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
  bind_definition_name(*name, qualified, scope, ctx);

  int64_t line = start_line(node);
  out.edges.push_back(make_edge(EdgeKind::Contains, path, qualified, ctx.file_path, line));
  for (const std::string& base : bases) {
    std::string_view seg = last_segment(base);
    bool marker = seg == "Protocol" || seg == "ABC" || seg == "ABCMeta" || seg == "TypedDict";
    bool implements = !marker && ctx.protocol_classes.contains(base);
    ParsedEdge edge = make_edge(implements ? EdgeKind::Implements : EdgeKind::Inherits, qualified,
                                edge_base(base, ctx), ctx.file_path, line);
    edge.extra["relationship_role"] = implements ? "implements" : "extends";
    edge.extra["syntax_source"] = "class_definition";
    out.edges.push_back(std::move(edge));
  }

  ctx.class_scopes.push_back(PythonWalkContext::ClassScope{
      {}, ctx.locals.size(), ctx.saved_parameters.size(), ctx.comprehension_depth});
  PythonVisit visit;
  visit.new_scope = true;
  visit.scope.parent_name = std::move(*name);
  visit.after = PythonAfterWalk::LeaveClassBody;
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

  bind_definition_name(*name, qualified, scope, ctx);

  // What the body binds ends with it: the walk closes these scopes once the
  // body is done (PythonAfterWalk::RestoreBindings), and the body gets a
  // scope of its own for the names it binds.
  ctx.bindings.bindings.open_scope();
  ctx.held.open_scope();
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

const PythonWalkContext::ClassScope* python_class_scope(const PythonWalkContext& ctx) {
  if (ctx.class_scopes.empty()) return nullptr;
  const PythonWalkContext::ClassScope& scope = ctx.class_scopes.back();
  if (ctx.comprehension_depth != scope.comprehension_depth) return nullptr;
  // In a method's signature the method's own (empty) scope is open.
  const size_t own = ctx.in_signature ? 1 : 0;
  if (ctx.locals.size() != scope.locals_depth + own || ctx.saved_parameters.size() != scope.parameters_depth + own)
    return nullptr;
  return &scope;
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

// The names an unpacking target binds (a, b = ...; (a, [b, *c]) = ...),
// nested patterns followed with an explicit stack; not the attributes or
// items it assigns.
std::vector<std::string> unpacked_names(TSNode target, std::string_view source) {
  std::vector<std::string> names;
  std::vector<TSNode> stack{target};
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    std::string_view kind = kind_of(node);
    if (kind == "identifier") {
      names.push_back(node_text(node, source));
    } else if (kind == "as_pattern_target" || kind == "pattern_list" || kind == "tuple_pattern" || kind == "list_pattern" || kind == "list_splat_pattern" ||
               kind == "parenthesized_expression" || kind == "expression_list" || kind == "tuple" || kind == "list") {
      push_children_reversed(node, stack, [](TSNode child) { return child; });
    }
  }
  return names;
}

// A name the code binds to a value the walk does not follow: a variable
// of the function or class body it stands in, or no longer a module alias,
// holding nothing known.
void bind_unknown(const std::string& variable, PythonWalkContext& ctx, bool in_class_body) {
  if (in_class_body) {
    if (!ctx.class_scopes.empty())
      ctx.class_scopes.back().names.insert_or_assign(variable, PythonLocal{PythonLocalKind::Variable, {}});
    return;
  }
  if (!ctx.locals.empty())
    ctx.locals.back().insert_or_assign(variable, PythonLocal{PythonLocalKind::Variable, {}});
  else
    ctx.module_aliases.erase(variable);
  python_bind_held(variable, PythonHeld{}, ctx);
}

}  // namespace

void python_bind_variable(TSNode assignment, PythonWalkContext& ctx, bool in_class_body) {
  if (is_kind(assignment, "as_pattern")) {
    // `with v as x`: x holds what v's __enter__ gives, which the walk does
    // not follow.
    TSNode alias = ts_node_child_by_field_name(assignment, "alias", 5);
    if (!ts_node_is_null(alias))
      for (const std::string& name : unpacked_names(alias, ctx.source)) bind_unknown(name, ctx, in_class_body);
    return;
  }
  if (is_kind(assignment, "named_expression")) {
    // (x := v): x is a variable of the function, holding what v holds.
    TSNode name = ts_node_child_by_field_name(assignment, "name", 4);
    TSNode value = ts_node_child_by_field_name(assignment, "value", 5);
    if (ts_node_is_null(name) || !is_kind(name, "identifier")) return;
    std::string variable = node_text(name, ctx.source);
    bind_unknown(variable, ctx, in_class_body);
    if (!in_class_body && !ts_node_is_null(value)) python_bind_held(variable, python_held_of(value, ctx), ctx);
    return;
  }
  if (ts_node_child_count(assignment) == 0) return;
  TSNode target = ts_node_child(assignment, 0);
  std::optional<TSNode> value = last_meaningful_child(assignment);
  if (value && ts_node_eq(*value, target)) value.reset();
  // What attributes hold is read before the walk (python_collect_stated_types).
  if (!is_kind(target, "identifier")) {
    // An unpacking binds each of its names to what the walk does not know.
    if (!is_kind(target, "attribute") && !is_kind(target, "subscript"))
      for (const std::string& name : unpacked_names(target, ctx.source)) bind_unknown(name, ctx, in_class_body);
    return;
  }
  std::string variable = node_text(target, ctx.source);
  if (in_class_body) {
    // A name of the class body, for the code the body runs after it; the
    // module and the methods never see it (what self.name holds is read
    // before the walk).
    if (!ctx.class_scopes.empty())
      ctx.class_scopes.back().names.insert_or_assign(variable, PythonLocal{PythonLocalKind::Variable, {}});
    return;
  }
  if (!ctx.locals.empty()) {
    // Inside a function the name is the function's own variable from here
    // on; one assigned a callee the walk resolves calls that callee.
    std::optional<PythonLocal> alias;
    if (value && is_kind(assignment, "assignment")) alias = python_callee_alias(*value, ctx);
    ctx.locals.back().insert_or_assign(variable,
                                       alias ? std::move(*alias) : PythonLocal{PythonLocalKind::Variable, {}});
  } else {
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
        python_bind_held(variable, PythonHeld{PythonHeld::Shape::Instance, std::move(*type), {}}, ctx);
        return;
      }
    }
  }
  // What the annotation states (x: Foo = ...), else what the value holds
  // (a constructor, a call with a declared return type, an item of a
  // container); assigned anything else, the name no longer holds what it
  // held.
  PythonHeld held;
  TSNode annotation = ts_node_child_by_field_name(assignment, "type", 4);
  if (!ts_node_is_null(annotation)) held = python_stated_type(annotation, ctx);
  TSNode right = ts_node_child_by_field_name(assignment, "right", 5);
  if (held.shape == PythonHeld::Shape::Unknown && !ts_node_is_null(right) && is_kind(assignment, "assignment"))
    held = python_held_of(right, ctx);
  // A literal or a builtin class's call (s = "x", d = {}, m = dict(...)):
  // its methods are Python's own.
  if (held.shape == PythonHeld::Shape::Unknown && ts_node_is_null(annotation) && !ts_node_is_null(right) &&
      is_kind(assignment, "assignment") && python_builtin_value(right, ctx))
    held = PythonHeld{PythonHeld::Shape::Builtin, {}, {}};
  python_bind_held(variable, held, ctx);
}

}  // namespace holvek::parser
