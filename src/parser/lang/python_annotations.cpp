// python_annotations.cpp: what a Python module states about the values its
// names and attributes hold. An annotation is read into a PythonHeld (a
// class, a class object, a container of instances); before the walk, one
// pass over the tree reads each class's first base, the declared return
// types of the module's functions and of the classes' methods, and what
// each class's attributes hold: the class body's annotations and
// assignments, and its methods' assignments to the instance's attributes
// (self.x = Foo(), self.x: Foo = ..., self.write = self.framer.write).
// An attribute given two different things holds neither.
#include "parser/lang/python.h"

namespace holvek::parser {

namespace {

// Annotations are read this many levels deep at most (Optional[List[C]]).
constexpr int kMaxAnnotationDepth = 8;

using Shape = PythonHeld::Shape;

bool is_none(TSNode node, std::string_view source) {
  while (is_kind(node, "type") && ts_node_named_child_count(node) == 1) node = ts_node_named_child(node, 0);
  return is_kind(node, "none") || (is_kind(node, "identifier") && node_bytes(node, source) == "None");
}

bool is_dotted_name(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (char c : text)
    if (!(c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return false;
  return !(text.front() >= '0' && text.front() <= '9');
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

PythonHeld stated(TSNode node, const PythonWalkContext& ctx, std::string_view own_class, int depth);

// Whether the first name of `text` is bound to the typing modules, whose
// names (Any, Callable, Iterable ...) say nothing of a class.
bool from_typing(std::string_view text, const PythonWalkContext& ctx) {
  std::string head(text.substr(0, text.find('.')));
  const std::string* module = nullptr;
  if (auto it = ctx.from_imports.find(head); it != ctx.from_imports.end()) module = &it->second;
  if (auto it = ctx.module_bindings.find(head); it != ctx.module_bindings.end()) module = &it->second;
  if (module == nullptr) return false;
  for (std::string_view typing : {"typing", "typing_extensions", "collections.abc"}) {
    if (module->starts_with(typing) && (module->size() == typing.size() || (*module)[typing.size()] == '.'))
      return true;
  }
  return false;
}

PythonHeld named(std::string_view text, const PythonWalkContext& ctx, std::string_view own_class) {
  if (last_segment(text) == "Self" && !own_class.empty()) return {Shape::Instance, std::string(own_class), {}};
  if (!ctx.bindings.known_types.contains(text) && from_typing(text, ctx)) return {};
  if (auto cls = python_class_named(text, ctx)) return {Shape::Instance, std::move(*cls), {}};
  return {};
}

// Head[args]: the typing forms that say which class a value holds.
PythonHeld generic(std::string_view head, const std::vector<TSNode>& args, const PythonWalkContext& ctx,
                   std::string_view own_class, int depth) {
  std::string_view name = last_segment(head);
  std::vector<TSNode> some;
  for (TSNode arg : args)
    if (!is_none(arg, ctx.source)) some.push_back(arg);
  if (one_of(name, {"Optional", "Union"})) {
    if (some.size() != 1) return {};
    return stated(some.front(), ctx, own_class, depth + 1);
  }
  if (one_of(name, {"Final", "ClassVar", "Annotated"})) {
    if (args.empty()) return {};
    return stated(args.front(), ctx, own_class, depth + 1);
  }
  auto instance_of = [&](TSNode arg) {
    PythonHeld inner = stated(arg, ctx, own_class, depth + 1);
    return inner.shape == Shape::Instance ? inner : PythonHeld{};
  };
  if (one_of(name, {"Type", "type"})) {
    if (args.size() != 1) return {};
    PythonHeld inner = instance_of(args.front());
    if (inner.shape == Shape::Instance) inner.shape = Shape::Class;
    return inner;
  }
  if (one_of(name, {"List", "list", "Sequence", "MutableSequence", "Set", "set", "FrozenSet", "frozenset",
                    "AbstractSet", "MutableSet", "Iterable", "Iterator", "Collection", "Deque", "deque",
                    "Reversible", "Generator"})) {
    if (args.empty() || (args.size() != 1 && name != "Generator")) return {};
    PythonHeld inner = instance_of(args.front());
    if (inner.shape == Shape::Instance) inner.shape = Shape::Elements;
    return inner;
  }
  if (one_of(name, {"Tuple", "tuple"})) {
    // Tuple[C, ...]: any number of C.
    if (args.size() != 2 || node_bytes(args.back(), ctx.source) != "...") return {};
    PythonHeld inner = instance_of(args.front());
    if (inner.shape == Shape::Instance) inner.shape = Shape::Elements;
    return inner;
  }
  if (one_of(name, {"Dict", "dict", "Mapping", "MutableMapping", "DefaultDict", "defaultdict", "OrderedDict"})) {
    if (args.size() != 2) return {};
    PythonHeld inner = instance_of(args.back());
    if (inner.shape == Shape::Instance) inner.shape = Shape::Values;
    return inner;
  }
  return {};
}

PythonHeld stated(TSNode node, const PythonWalkContext& ctx, std::string_view own_class, int depth) {
  if (ts_node_is_null(node) || depth > kMaxAnnotationDepth) return {};
  std::string_view kind = kind_of(node);
  if (kind == "type") {
    if (ts_node_named_child_count(node) != 1) return {};
    return stated(ts_node_named_child(node, 0), ctx, own_class, depth + 1);
  }
  if (kind == "identifier" || kind == "attribute" || kind == "member_type") {
    std::string text = node_text(node, ctx.source);
    if (!is_dotted_name(text)) return {};
    return named(text, ctx, own_class);
  }
  if (kind == "string") {
    // A forward reference: the class's name in quotes.
    if (string_has_interpolation(node)) return {};
    std::string text = string_literal_text(node, ctx.source);
    if (!is_dotted_name(text)) return {};
    return named(text, ctx, own_class);
  }
  if (kind == "union_type" || kind == "binary_operator") {
    if (kind == "binary_operator") {
      TSNode op = ts_node_child_by_field_name(node, "operator", 8);
      if (ts_node_is_null(op) || node_bytes(op, ctx.source) != "|") return {};
    }
    // C | None: the one side that is not None.
    std::optional<TSNode> some;
    uint32_t count = ts_node_named_child_count(node);
    for (uint32_t i = 0; i < count; ++i) {
      TSNode side = ts_node_named_child(node, i);
      if (is_none(side, ctx.source)) continue;
      if (some) return {};
      some = side;
    }
    return some ? stated(*some, ctx, own_class, depth + 1) : PythonHeld{};
  }
  if (kind == "subscript") {
    TSNode value = ts_node_child_by_field_name(node, "value", 5);
    if (ts_node_is_null(value)) return {};
    std::vector<TSNode> args;
    uint32_t count = ts_node_named_child_count(node);
    for (uint32_t i = 0; i < count; ++i) {
      TSNode arg = ts_node_named_child(node, i);
      if (!ts_node_eq(arg, value) && !is_kind(arg, "comment")) args.push_back(arg);
    }
    return generic(node_bytes(value, ctx.source), args, ctx, own_class, depth);
  }
  if (kind == "generic_type") {
    std::optional<TSNode> head;
    std::vector<TSNode> args;
    for_each_child(node, [&](TSNode child) {
      if (is_kind(child, "type_parameter")) {
        for_each_child(child, [&](TSNode arg) {
          if (ts_node_is_named(arg) && !is_kind(arg, "comment")) args.push_back(arg);
          return true;
        });
      } else if (!head && ts_node_is_named(child)) {
        head = child;
      }
      return true;
    });
    if (!head) return {};
    return generic(node_bytes(*head, ctx.source), args, ctx, own_class, depth);
  }
  return {};
}

}  // namespace

PythonHeld python_stated_type(TSNode annotation, const PythonWalkContext& ctx, std::string_view own_class) {
  return stated(annotation, ctx, own_class, 0);
}

PythonHeld python_cast_type(TSNode call, const PythonWalkContext& ctx) {
  TSNode function = ts_node_child_by_field_name(call, "function", 8);
  TSNode arguments = ts_node_child_by_field_name(call, "arguments", 9);
  if (ts_node_is_null(function) || ts_node_is_null(arguments) || ts_node_named_child_count(arguments) != 2)
    return {};
  if (!is_kind(function, "identifier") && !is_kind(function, "attribute")) return {};
  std::string_view text = node_bytes(function, ctx.source);
  if (last_segment(text) != "cast" || !from_typing(text, ctx)) return {};
  return python_stated_type(ts_node_named_child(arguments, 0), ctx);
}

std::optional<std::string> python_class_named(std::string_view text, const PythonWalkContext& ctx) {
  if (!is_dotted_name(text)) return std::nullopt;
  if (ctx.bindings.known_types.contains(text)) return std::string(text);
  std::string_view last = last_segment(text);
  if (last.empty() || last.front() < 'A' || last.front() > 'Z') return std::nullopt;
  std::string head(text.substr(0, text.find('.')));
  if (const PythonLocal* local = python_local(ctx, head)) {
    if (local->kind != PythonLocalKind::ModuleImport && local->kind != PythonLocalKind::FromImport)
      return std::nullopt;
    return std::string(text);
  }
  if (ctx.parameters.contains(head)) return std::nullopt;
  if (ctx.from_imports.contains(head) || ctx.module_bindings.contains(head)) return std::string(text);
  return std::nullopt;
}

namespace {

// One def or class the pre-pass is inside.
struct StatedFrame {
  enum class Kind : uint8_t { Class, Function } kind;
  std::string cls;   // the class of a class body, or of the method (or of the method a def is nested in)
  std::string self;  // the name of the instance in a method, and in the defs nested in it
  // What the function's own names hold: annotated parameters and locals
  // assigned a constructor (Unknown once two assignments differ).
  StringMap<PythonHeld> locals;
  // A def without a stated result whose result is read from its returns:
  // its key, and what each `return` so far gives (nullopt before the
  // first; Unknown once one gives another class or a value not known).
  std::string result_key;
  std::optional<PythonHeld> returned;
};

// Whether a def's own body holds a `yield` (not a nested def's, lambda's
// or class's): calling it then gives a generator, whatever it returns.
bool yields(TSNode def) {
  bool found = false;
  walk_tree(
      def,
      [&](TSNode node) {
        if (found) return false;
        std::string_view kind = kind_of(node);
        if (kind == "yield") found = true;
        const bool nested = kind == "function_definition" || kind == "lambda" || kind == "class_definition";
        return !found && (!nested || ts_node_eq(node, def));
      },
      [](TSNode) {});
  return found;
}

// Whether a def's call gives what its body returns: not an async def (a
// coroutine), nor one whose decorators other than staticmethod and
// classmethod may wrap it.
bool returns_as_written(TSNode def, TSNode parent, std::string_view source) {
  if (first_child_is(def, "async")) return false;
  if (!is_kind(parent, "decorated_definition")) return true;
  for (const std::string& d : decorator_names(parent, source))
    if (last_segment(d) != "staticmethod" && last_segment(d) != "classmethod") return false;
  return true;
}

// An attribute's value the pre-pass reads once every class's methods and
// attributes are known (a call, or another attribute).
struct DeferredValue {
  std::string key;   // Class.attribute
  std::string cls;   // the class whose method assigns it
  std::string self;  // the instance's name there
  TSNode value;
};

void merge(StringMap<PythonHeld>& map, std::string key, PythonHeld held) {
  auto [it, added] = map.try_emplace(std::move(key), held);
  if (!added && it->second != held) it->second = PythonHeld{};
}

bool is_staticmethod(TSNode decorated, std::string_view source) {
  for (const std::string& d : decorator_names(decorated, source))
    if (last_segment(d) == "staticmethod") return true;
  return false;
}

// The first parameter's name, when it is a plain name.
std::string first_parameter(TSNode parameters, std::string_view source) {
  if (ts_node_is_null(parameters) || ts_node_named_child_count(parameters) == 0) return {};
  TSNode first = ts_node_named_child(parameters, 0);
  return is_kind(first, "identifier") ? node_text(first, source) : std::string();
}

// What a value assigned in the frame holds, as far as it can be told
// without the walk; nullopt for None (the attribute's other values
// decide) and for a value read later (`deferred`).
std::optional<PythonHeld> assigned_value(TSNode value, const StatedFrame& frame, const PythonWalkContext& ctx,
                                         bool& deferred) {
  deferred = false;
  if (is_kind(value, "none")) return std::nullopt;
  if (auto type = python_constructed_type(value, ctx)) return PythonHeld{Shape::Instance, std::move(*type), {}};
  if (is_kind(value, "identifier")) {
    std::string name = node_text(value, ctx.source);
    if (auto it = frame.locals.find(name); it != frame.locals.end()) return it->second;
    if (frame.kind == StatedFrame::Kind::Function) return PythonHeld{};  // a local or parameter of unknown value
    // A class body's name for a method it defined before (close = shutdown).
    if (ctx.class_methods.contains(frame.cls + "." + name)) return PythonHeld{Shape::Method, frame.cls, name};
    if (auto it = ctx.module_bindings.find(name); it != ctx.module_bindings.end())
      return PythonHeld{Shape::Module, it->second, {}};
    if (ctx.top_level_names.contains(name) && ctx.bindings.known_types.contains(name))
      return PythonHeld{Shape::Class, std::move(name), {}};
    if (ctx.from_imports.contains(name)) {
      if (auto cls = python_class_named(name, ctx)) return PythonHeld{Shape::Class, std::move(*cls), {}};
    }
    return PythonHeld{};
  }
  if (is_kind(value, "call") || is_kind(value, "attribute")) {
    deferred = true;
    return std::nullopt;
  }
  return PythonHeld{};
}

// What a deferred value holds: a call's declared result, another
// attribute, or a method of a class of the file bound to an instance.
PythonHeld deferred_value(const DeferredValue& d, const StringSet& methods, PythonWalkContext& ctx) {
  // Only the instance's receivers are bound while the value is read: the
  // file's bindings, their open scopes with them, wait aside.
  ScopedMap<std::string> saved;
  saved.swap(ctx.bindings.bindings);
  if (!d.self.empty()) {
    ctx.bindings.bindings.insert_or_assign(d.self, d.cls);
    for (const char* name : {"self", "cls"}) ctx.bindings.bindings.insert_or_assign(name, d.cls);
  }
  PythonHeld held = python_held_of(d.value, ctx);
  if (held.shape == Shape::Unknown && is_kind(d.value, "attribute")) {
    TSNode object = ts_node_child_by_field_name(d.value, "object", 6);
    TSNode attribute = ts_node_child_by_field_name(d.value, "attribute", 9);
    PythonHeld owner = python_held_of(object, ctx);
    if (owner.shape == Shape::Instance && ctx.bindings.known_types.contains(owner.type) &&
        !ts_node_is_null(attribute)) {
      std::string name = node_text(attribute, ctx.source);
      std::string cls = owner.type;
      for (int depth = 0; depth < kMaxBaseDepth; ++depth) {
        if (methods.contains(cls + "." + name)) {
          held = PythonHeld{Shape::Method, owner.type, name};
          break;
        }
        auto base = ctx.first_base.find(cls);
        if (base == ctx.first_base.end() || !ctx.bindings.known_types.contains(base->second)) break;
        cls = base->second;
      }
    }
  }
  ctx.bindings.bindings.swap(saved);
  return held;
}

}  // namespace

void python_collect_stated_types(TSNode root, PythonWalkContext& ctx) {
  std::vector<StatedFrame> frames;
  std::vector<DeferredValue> deferred;
  StringSet& methods = ctx.class_methods;
  bool next_static = false;
  std::optional<TSNode> next_decorated;
  walk_tree(
      root,
      [&](TSNode node) {
        std::string_view kind = kind_of(node);
        if (kind == "decorated_definition") {
          next_static = is_staticmethod(node, ctx.source);
          next_decorated = node;
        } else if (kind == "class_definition") {
          next_static = false;
          next_decorated.reset();
          auto name = first_identifier_text(node, ctx.source);
          std::vector<std::string> bases = superclass_texts(node, ctx.source);
          if (name && !bases.empty()) ctx.first_base.insert_or_assign(*name, bases.front());
          if (name && bases.size() > 1) ctx.multi_base_classes.insert(*name);
          // A class defined in a class body is one of its members.
          if (name && !frames.empty() && frames.back().kind == StatedFrame::Kind::Class && !frames.back().cls.empty())
            methods.insert(frames.back().cls + "." + *name);
          frames.push_back(StatedFrame{StatedFrame::Kind::Class, name.value_or(std::string()), {}, {}, {}, {}});
        } else if (kind == "function_definition") {
          bool is_static = next_static;
          next_static = false;
          // The decorated definition that holds this def, when the walk
          // just entered one: its decorators come before the def.
          TSNode holder = next_decorated.value_or(node);
          next_decorated.reset();
          auto name = first_identifier_text(node, ctx.source);
          StatedFrame frame{StatedFrame::Kind::Function, {}, {}, {}, {}, {}};
          TSNode parameters = ts_node_child_by_field_name(node, "parameters", 10);
          std::optional<std::string> key;
          if (!frames.empty() && frames.back().kind == StatedFrame::Kind::Class) {
            frame.cls = frames.back().cls;
            if (!is_static) frame.self = first_parameter(parameters, ctx.source);
            if (name && !frame.cls.empty()) {
              key = frame.cls + "." + *name;
              methods.insert(*key);
            }
          } else if (!frames.empty()) {
            // A def nested in a method sees the method's instance.
            frame.cls = frames.back().cls;
            frame.self = frames.back().self;
          } else {
            key = name;
          }
          TSNode returns = ts_node_child_by_field_name(node, "return_type", 11);
          if (key && !ts_node_is_null(returns)) merge(ctx.return_types, *key, python_stated_type(returns, ctx, frame.cls));
          if (key && ts_node_is_null(returns) && returns_as_written(node, holder, ctx.source))
            frame.result_key = *key;
          if (!ts_node_is_null(parameters)) {
            for_each_child(parameters, [&](TSNode parameter) {
              std::string_view pkind = kind_of(parameter);
              if (pkind != "typed_parameter" && pkind != "typed_default_parameter") return true;
              TSNode type = ts_node_child_by_field_name(parameter, "type", 4);
              std::optional<std::string> pname = pkind == "typed_parameter"
                                                     ? child_text_of_kinds(parameter, ctx.source, "identifier")
                                                     : std::optional<std::string>();
              if (pkind == "typed_default_parameter") {
                TSNode n = ts_node_child_by_field_name(parameter, "name", 4);
                if (!ts_node_is_null(n)) pname = node_text(n, ctx.source);
              }
              if (pname && !ts_node_is_null(type)) frame.locals.insert_or_assign(*pname, python_stated_type(type, ctx, frame.cls));
              return true;
            });
          }
          frames.push_back(std::move(frame));
          // The function's imports, as the walk binds them (import ftplib
          // in a method, then self.ftp = ftplib.FTP()).
          ctx.locals.emplace_back();
        } else if ((kind == "import_statement" || kind == "import_from_statement") && !ctx.locals.empty()) {
          StringMap<std::string> bound;
          if (kind == "import_statement") {
            python_bind_imported_modules(node, ctx.source, bound);
            for (auto& [name, module] : bound)
              ctx.locals.back().insert_or_assign(name, PythonLocal{PythonLocalKind::ModuleImport, module});
          } else {
            python_bind_from_import(node, ctx.source, bound);
            for (auto& [name, from] : bound)
              ctx.locals.back().insert_or_assign(name, PythonLocal{PythonLocalKind::FromImport, from});
          }
        } else if (kind == "return_statement" && !frames.empty() && frames.back().kind == StatedFrame::Kind::Function &&
                   !frames.back().result_key.empty()) {
          // `return C(...)`: an instance of C; any other value, or none,
          // leaves the result unknown.
          StatedFrame& frame = frames.back();
          TSNode value = only_named_child(node).value_or(TSNode{});
          PythonHeld held;
          if (!ts_node_is_null(value)) {
            if (auto type = python_constructed_type(value, ctx)) held = PythonHeld{Shape::Instance, std::move(*type), {}};
          }
          if (frame.returned && *frame.returned != held) held = PythonHeld{};
          frame.returned = std::move(held);
        } else if (kind == "assignment" && !frames.empty()) {
          StatedFrame& frame = frames.back();
          TSNode left = ts_node_child_by_field_name(node, "left", 4);
          TSNode right = ts_node_child_by_field_name(node, "right", 5);
          // a = self.b = C(): every name of the chain is assigned the last value.
          while (!ts_node_is_null(right) && is_kind(right, "assignment"))
            right = ts_node_child_by_field_name(right, "right", 5);
          TSNode type = ts_node_child_by_field_name(node, "type", 4);
          std::optional<std::string> key;
          if (ts_node_is_null(left)) return false;
          if (frame.kind == StatedFrame::Kind::Class && is_kind(left, "identifier") && !frame.cls.empty()) {
            key = frame.cls + "." + node_text(left, ctx.source);
          } else if (frame.kind == StatedFrame::Kind::Function && is_kind(left, "attribute") && !frame.self.empty()) {
            TSNode object = ts_node_child_by_field_name(left, "object", 6);
            TSNode attribute = ts_node_child_by_field_name(left, "attribute", 9);
            // The instance's name, or self and cls as the walk binds them
            // (self = super().__new__(cls) in __new__).
            std::string_view owner =
                !ts_node_is_null(object) && is_kind(object, "identifier") ? node_bytes(object, ctx.source) : "";
            if ((owner == frame.self || owner == "self" || owner == "cls") && !owner.empty() &&
                !ts_node_is_null(attribute))
              key = frame.cls + "." + node_text(attribute, ctx.source);
          }
          std::optional<PythonHeld> held;
          bool later = false;
          if (!ts_node_is_null(type)) {
            held = python_stated_type(type, ctx, frame.cls);
          } else if (!ts_node_is_null(right)) {
            held = assigned_value(right, frame, ctx, later);
          }
          if (frame.kind == StatedFrame::Kind::Function && is_kind(left, "identifier")) {
            // A local of the function: what an attribute assigned it holds.
            merge(frame.locals, node_text(left, ctx.source), held && !later ? *held : PythonHeld{});
          }
          if (key) {
            if (later)
              deferred.push_back(DeferredValue{std::move(*key), frame.cls, frame.self, right});
            else if (held)
              merge(ctx.attribute_types, std::move(*key), std::move(*held));
          }
        }
        // Definitions and assignments are statements: expressions are not
        // gone into.
        if (kind == "assignment") {
          TSNode right = ts_node_child_by_field_name(node, "right", 5);
          return !ts_node_is_null(right) && is_kind(right, "assignment");
        }
        return python_may_hold_statements(node) || kind == "expression_statement";
      },
      [&](TSNode node) {
        if (is_kind(node, "class_definition") || is_kind(node, "function_definition")) {
          if (!frames.empty() && !frames.back().result_key.empty() && frames.back().returned &&
              frames.back().returned->shape != Shape::Unknown && !yields(node))
            merge(ctx.return_types, std::move(frames.back().result_key), *frames.back().returned);
          if (!frames.empty()) frames.pop_back();
          if (is_kind(node, "function_definition") && !ctx.locals.empty()) ctx.locals.pop_back();
        }
      });
  // In the order written, so an attribute assigned another's method reads
  // that attribute as the class's methods assign it.
  for (const DeferredValue& d : deferred) merge(ctx.attribute_types, d.key, deferred_value(d, methods, ctx));
}

}  // namespace holvek::parser
