// go_scopes.cpp: Go's scopes and the types of values as the Go walker
// tracks them (see go_scopes.h).
#include "parser/lang/go_scopes.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "parser/lang/go.h"
#include "parser/lang/walk_support.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

// A chain of fields, results and elements is followed this many links deep,
// so each expression costs a bounded number of steps.
constexpr int kMaxChain = 8;

// Calls fn(child) for each direct child in the grammar field `field`.
template <class F>
void for_each_field_child(TSNode node, std::string_view field, F&& fn) {
  if (ts_node_child_count(node) == 0) return;
  Cursor c(node);
  if (!c.first_child()) return;
  do {
    const char* name = c.field_name();
    if (name && field == name) fn(c.node());
  } while (c.next_sibling());
}

// The receiver's type name: the last type identifier of the receiver list
// outside type arguments.
std::string receiver_type_name(TSNode receiver_list, std::string_view source) {
  std::string out;
  walk_descendants(receiver_list, [&](TSNode n) {
    if (is_kind(n, "type_arguments")) return Visit::Skip;
    if (is_kind(n, "type_identifier")) out = node_text(n, source);
    return Visit::Descend;
  });
  return out;
}

std::string member_key(std::string_view type, std::string_view member, bool called) {
  std::string key(type);
  if (!key.empty()) key += '.';
  key += member;
  if (called) key += "()";
  return key;
}

// A range clause or receive statement that declares its names (":=").
bool declares(TSNode n) {
  bool found = false;
  for_each_child(n, [&](TSNode child) {
    if (ts_node_is_named(child)) return true;
    found = found || is_kind(child, ":=");
    return !found;
  });
  return found;
}

// The named children of a list node (a field's expression_list).
std::vector<TSNode> named_children(std::optional<TSNode> list) {
  std::vector<TSNode> out;
  if (!list) return out;
  for_each_child(*list, [&](TSNode v) {
    if (ts_node_is_named(v)) out.push_back(v);
    return true;
  });
  return out;
}

// A deferred type one step further; unknown past kMaxChain steps, so that
// locals bound each from the one before (x1 := x0.c(); x2 := x1.c() ...)
// keep a bounded number of steps each.
GoType with_step(GoType type, std::string step) {
  if (type.via.size() >= kMaxChain) return {};
  type.deferred = true;
  type.via.push_back(std::move(step));
  return type;
}

// The type one more step gives: an element of a container, or (deferred)
// the step appended.
GoType element_of(GoType type) {
  if (type.deferred) {
    return with_step(std::move(type), "[]");
  } else if (type.known() && type.elements > 0) {
    --type.elements;
  } else {
    return {};
  }
  return type;
}

}  // namespace

bool GoScopes::opens_scope(std::string_view kind) {
  return kind == "function_declaration" || kind == "method_declaration" || kind == "func_literal" ||
         kind == "block" || kind == "if_statement" || kind == "for_statement" ||
         kind == "expression_switch_statement" || kind == "type_switch_statement" || kind == "select_statement" ||
         kind == "expression_case" || kind == "type_case" || kind == "default_case" ||
         kind == "communication_case";
}

void GoScopes::read_file(TSNode root) {
  // The file's imports and package-level variables first: every function
  // of the file sees them, wherever they are declared.
  for_each_child(root, [&](TSNode decl) {
    if (is_kind(decl, "import_declaration"))
      walk_descendants(decl, [&](TSNode n) {
        if (is_kind(n, "import_spec")) bind_package(n);
        return Visit::Descend;
      });
    return true;
  });
  collect_members(root);
  bind_package_variables(root);
}

void GoScopes::enter(TSNode n, std::string_view kind) {
  if (!opens_scope(kind)) return;
  const Frame* outer = frames_.empty() ? nullptr : &frames_.back();
  Frame frame{undo_.size(), {}};
  if (kind == "type_switch_statement") {
    if (auto alias = child_by_field(n, "alias"))
      if (auto name = first_named_child(*alias); name && is_kind(*name, "identifier"))
        frame.switch_alias = node_bytes(*name, source_);
  }
  std::string_view alias =
      outer && (kind == "type_case" || kind == "default_case") ? outer->switch_alias : std::string_view();
  frames_.push_back(frame);
  if (kind == "function_declaration" || kind == "method_declaration" || kind == "func_literal") {
    bind_signature(n);
  } else if (!alias.empty()) {
    // The alias has the case's type when the case names one type.
    GoType type;
    int types = 0;
    for_each_field_child(n, "type", [&](TSNode t) {
      ++types;
      type = type_name(t);
    });
    bind(alias, types == 1 ? type : GoType{});
  }
}

void GoScopes::leave(TSNode n, std::string_view kind) {
  if (kind == "short_var_declaration") {
    bind_assigned(n, "left", "right");
  } else if (kind == "range_clause") {
    if (declares(n)) bind_range(n);
  } else if (kind == "receive_statement") {
    if (declares(n)) bind_assigned(n, "left", "");
  } else if (!frames_.empty() && (kind == "var_spec" || kind == "const_spec")) {
    bind_spec(n);
  }
  if (!opens_scope(kind) || frames_.empty()) return;
  const Frame& top = frames_.back();
  while (undo_.size() > top.undo_mark) {
    auto it = bindings_.find(undo_.back());
    if (it != bindings_.end()) {
      it->second.pop_back();
      if (it->second.empty()) bindings_.erase(it);
    }
    undo_.pop_back();
  }
  frames_.pop_back();
}

void GoScopes::bind(std::string_view name, GoType type, bool type_parameter, bool parameter) {
  if (name.empty() || name == "_") return;
  auto it = bindings_.find(name);
  if (it == bindings_.end()) it = bindings_.emplace(std::string(name), std::vector<Binding>{}).first;
  it->second.push_back(Binding{std::move(type), frames_.size(), type_parameter, parameter});
  undo_.push_back(it->first);
}

const GoScopes::Binding* GoScopes::bound(std::string_view name) const {
  auto it = bindings_.find(name);
  return it == bindings_.end() ? nullptr : &it->second.back();
}

const std::string* GoScopes::package_path(std::string_view name) const {
  if (bound(name)) return nullptr;
  auto it = packages_.find(name);
  return it == packages_.end() ? nullptr : &it->second;
}

GoType GoScopes::package_level(std::string_view package, std::string_view name, bool called) {
  GoType out;
  out.package = std::string(package);
  out.deferred = true;
  out.via.push_back(member_key({}, name, called));
  return out;
}

// The named type a type expression denotes, pointers and type arguments
// left aside, inside the slices, arrays and maps around it; unknown for any
// other type (a type parameter, a function, a channel ...).
GoType GoScopes::type_name(TSNode type) const {
  int elements = 0;
  for (int step = 0; step < kMaxChain; ++step) {
    std::string_view kind = kind_of(type);
    std::optional<TSNode> inner;
    if (kind == "pointer_type" || kind == "parenthesized_type") {
      inner = first_named_child(type);
    } else if (kind == "generic_type") {
      inner = child_by_field(type, "type");
    } else if (kind == "slice_type" || kind == "array_type") {
      inner = child_by_field(type, "element");
      ++elements;
    } else if (kind == "map_type") {
      inner = child_by_field(type, "value");
      ++elements;
    } else if (kind == "type_identifier" || kind == "identifier") {
      std::string_view name = node_bytes(type, source_);
      if (bound(name)) return {};  // a type parameter, or a value's name where a type was read
      GoType out;
      out.name = std::string(name);
      out.elements = elements;
      return out;
    } else if (kind == "qualified_type") {
      auto package = child_by_field(type, "package");
      auto name = child_by_field(type, "name");
      if (!package || !name) return {};
      const std::string* path = package_path(node_bytes(*package, source_));
      if (!path) return {};
      GoType out;
      out.name = node_text(*name, source_);
      out.package = *path;
      out.elements = elements;
      return out;
    }
    if (!inner) return {};
    type = *inner;
  }
  return {};
}

GoType GoScopes::value_type(TSNode value) const { return value_type(value, 0); }

// What is known of the type of an expression's value: a composite literal
// T{...} or &T{...}, new(T), a type assertion x.(T), a variable bound with
// a known type, a field or a method's result (c.parent, c.Root()), an
// element of a container (cmds[i]), or a value an imported package's
// function returned. What the file does not declare is deferred.
GoType GoScopes::value_type(TSNode value, int depth) const {
  if (depth >= kMaxChain) return {};
  for (;;) {
    std::string_view kind = kind_of(value);
    if (kind == "parenthesized_expression") {
      auto inner = first_named_child(value);
      if (!inner) return {};
      value = *inner;
    } else if (kind == "unary_expression") {
      auto op = child_by_field(value, "operator");
      auto operand = child_by_field(value, "operand");
      if (!op || !operand || node_bytes(*op, source_) != "&" || !is_kind(*operand, "composite_literal")) return {};
      value = *operand;
    } else if (kind == "composite_literal") {
      auto type = child_by_field(value, "type");
      return type ? type_name(*type) : GoType{};
    } else if (kind == "type_assertion_expression") {
      auto type = child_by_field(value, "type");
      return type ? type_name(*type) : GoType{};
    } else if (kind == "call_expression") {
      return call_result_type(value, depth);
    } else if (kind == "index_expression") {
      auto operand = child_by_field(value, "operand");
      return operand ? element_of(value_type(*operand, depth + 1)) : GoType{};
    } else if (kind == "selector_expression") {
      auto operand = child_by_field(value, "operand");
      auto field = child_by_field(value, "field");
      if (!operand || !field) return {};
      if (is_kind(*operand, "identifier"))
        if (const std::string* path = package_path(node_bytes(*operand, source_)))
          return package_level(*path, node_bytes(*field, source_), false);
      return member_type(value_type(*operand, depth + 1), node_bytes(*field, source_), false);
    } else if (kind == "identifier") {
      std::string_view name = node_bytes(value, source_);
      if (const Binding* b = bound(name)) return b->type_parameter ? GoType{} : b->type;
      if (packages_.contains(name)) return {};
      return package_level({}, name, false);
    } else {
      return {};
    }
  }
}

// The type of a field, or of a method's result (the one result, or the
// one at `result` of several), of a type: the file's own member, else
// deferred to the package's other files (or the imported package's).
GoType GoScopes::member_type(const GoType& owner, std::string_view member, bool called, int result) const {
  std::string step = member_key({}, member, called);
  if (result >= 0) step += "#" + std::to_string(result);
  if (owner.deferred) return with_step(owner, std::move(step));
  // A value an imported package's function returned (no name): whatever
  // its type, its members are none of this package's, and not followed.
  if (!owner.receiver() || owner.name.empty()) return {};
  if (owner.package.empty()) {
    if (auto known = own_member(owner.name, member, called, result)) return *known;
  }
  return with_step(owner, std::move(step));
}

// A member the file declares for its type (empty for a function): its
// type, unknown (an empty type) when the file declares it otherwise; none
// when the file does not declare it.
std::optional<GoType> GoScopes::own_member(std::string_view type, std::string_view member, bool called,
                                           int result) const {
  const std::string key = member_key(type, member, called);
  if (result < 0) {
    if (auto it = members_.find(key); it != members_.end()) return it->second;
    if (results_.contains(key)) return GoType{};
    return std::nullopt;
  }
  if (auto it = results_.find(key); it != results_.end())
    return static_cast<size_t>(result) < it->second.size() ? it->second[result] : GoType{};
  if (members_.contains(key)) return GoType{};
  return std::nullopt;
}

// new(T), a function or method's one result (or its result at `result`
// of several), and a call of an imported package's function (its results
// are of that package or of none).
GoType GoScopes::call_result_type(TSNode call, int depth, int result) const {
  auto function = child_by_field(call, "function");
  if (!function || depth >= kMaxChain) return {};
  if (is_kind(*function, "identifier")) {
    std::string_view name = node_bytes(*function, source_);
    if (bound(name)) return {};
    if (name == "new") {
      auto args = child_by_field(call, "arguments");
      auto first = args ? first_argument(*args) : std::nullopt;
      return first && result < 0 ? type_name(*first) : GoType{};
    }
    if (auto known = own_member({}, name, true, result)) return *known;
    GoType out = package_level({}, name, true);
    if (result >= 0) out.via.back() += "#" + std::to_string(result);
    return out;
  }
  if (!is_kind(*function, "selector_expression")) return {};
  auto operand = child_by_field(*function, "operand");
  auto method = child_by_field(*function, "field");
  if (!operand || !method) return {};
  if (is_kind(*operand, "identifier"))
    if (const std::string* path = package_path(node_bytes(*operand, source_)))
      return package_level(*path, node_bytes(*method, source_), true);
  return member_type(value_type(*operand, depth + 1), node_bytes(*method, source_), true, result);
}

// The fields of the file's struct types and the results of its functions
// and methods that have one result of a named type, read before the walk.
// Generic declarations are passed over: their types name parameters.
void GoScopes::collect_members(TSNode root) {
  for_each_child(root, [&](TSNode decl) {
    std::string_view kind = kind_of(decl);
    if (kind == "type_declaration") {
      for_each_child(decl, [&](TSNode spec) {
        if (is_kind(spec, "type_alias")) {
          // type watcher = fsnotify.Watcher: the named type, or none known.
          auto name = child_by_field(spec, "name");
          auto type = child_by_field(spec, "type");
          if (name && type) aliases_.insert_or_assign(node_text(*name, source_), type_name(*type));
          return true;
        }
        if (!is_kind(spec, "type_spec") || child_by_field(spec, "type_parameters")) return true;
        auto name = child_by_field(spec, "name");
        auto type = child_by_field(spec, "type");
        if (!name || !type) return true;
        std::string owner = node_text(*name, source_);
        if (is_kind(*type, "interface_type")) {
          // The results its methods declare, as a method's.
          for_each_child(*type, [&](TSNode elem) {
            auto method = child_by_field(elem, "name");
            if (is_kind(elem, "method_elem") && method) note_results(owner, node_bytes(*method, source_), elem);
            return true;
          });
          return true;
        }
        if (!is_kind(*type, "struct_type")) return true;
        walk_descendants(*type, [&](TSNode n) {
          if (is_kind(n, "field_declaration_list")) return Visit::Descend;
          if (!is_kind(n, "field_declaration")) return Visit::Skip;
          if (auto t = child_by_field(n, "type")) {
            GoType field_type = type_name(*t);
            if (field_type.known())
              for_each_field_child(n, "name", [&](TSNode f) {
                members_.try_emplace(member_key(owner, node_bytes(f, source_), false), field_type);
              });
          }
          return Visit::Skip;
        });
        return true;
      });
    } else if (kind == "function_declaration" || kind == "method_declaration") {
      if (child_by_field(decl, "type_parameters")) return true;
      auto name = child_by_field(decl, "name");
      if (!name) return true;
      std::string owner;
      if (auto receiver = child_by_field(decl, "receiver")) {
        if (find_descendant_of_kind(*receiver, "type_arguments")) return true;
        owner = receiver_type_name(*receiver, source_);
        if (owner.empty()) return true;
      }
      note_results(owner, node_bytes(*name, source_), decl);
    }
    return true;
  });
}

// The results a function, method or interface method declares: one named
// type (T, (T) or (x T)) in members_, several (each known or not) in
// results_.
void GoScopes::note_results(std::string_view owner, std::string_view name, TSNode signature) {
  auto result = child_by_field(signature, "result");
  if (!result) return;
  const std::string key = member_key(owner, name, true);
  if (!is_kind(*result, "parameter_list")) {
    GoType type = type_name(*result);
    if (type.known()) members_.try_emplace(key, std::move(type));
    return;
  }
  std::vector<GoType> types;
  for_each_child(*result, [&](TSNode decl) {
    if (!is_kind(decl, "parameter_declaration")) return true;
    auto t = child_by_field(decl, "type");
    GoType type = t ? type_name(*t) : GoType{};
    int names = 0;
    for_each_field_child(decl, "name", [&](TSNode) { ++names; });
    for (int i = 0; i < std::max(names, 1); ++i) types.push_back(type);
    return true;
  });
  if (types.size() == 1) {
    if (types[0].known()) members_.try_emplace(key, std::move(types[0]));
  } else if (types.size() > 1) {
    results_.try_emplace(key, std::move(types));
  }
}

// The names of the `left` list, each with the type of the value at the
// same place of the `right` list when the counts match. A name the same
// scope declared already is assigned, not declared again (a := may
// redeclare), and keeps its binding.
void GoScopes::bind_assigned(TSNode n, std::string_view left_field, std::string_view right_field) {
  auto left = child_by_field(n, left_field);
  if (!left) return;
  std::vector<TSNode> values;
  if (!right_field.empty()) values = named_children(child_by_field(n, right_field));
  std::vector<std::pair<std::string_view, GoType>> names;
  size_t at = 0;
  bool counted = true;
  for_each_child(*left, [&](TSNode target) {
    if (!ts_node_is_named(target)) return true;
    if (!is_kind(target, "identifier")) counted = false;
    GoType type;
    if (at < values.size()) type = value_type(values[at]);
    ++at;
    if (is_kind(target, "identifier")) names.emplace_back(node_bytes(target, source_), std::move(type));
    return true;
  });
  const bool same_count = counted && at == values.size();
  // x, err := f(): each name the result at its place. Every result of an
  // imported package's function is of that package or of none.
  const bool results = !same_count && values.size() == 1 && is_kind(values[0], "call_expression");
  GoType package_only;
  if (results) {
    GoType first = call_result_type(values[0], 0, 0);
    if (first.deferred && first.name.empty() && !first.package.empty() && first.via.size() == 1)
      package_only.package = std::move(first.package);
  }
  int place = 0;
  for (auto& [name, type] : names) {
    const int at_place = place++;
    const Binding* b = bound(name);
    if (b && b->frame == frames_.size()) continue;
    if (same_count) {
      bind(name, std::move(type));
    } else if (!results || package_only.known()) {
      bind(name, package_only);
    } else {
      bind(name, call_result_type(values[0], 0, at_place));
    }
  }
}

// for k, v := range x: v is an element of x (k is an index or a key).
void GoScopes::bind_range(TSNode clause) {
  auto left = child_by_field(clause, "left");
  auto right = child_by_field(clause, "right");
  if (!left) return;
  std::vector<TSNode> names = named_children(left);
  for (size_t i = 0; i < names.size(); ++i) {
    if (!is_kind(names[i], "identifier")) continue;
    std::string_view name = node_bytes(names[i], source_);
    const Binding* b = bound(name);
    if (b && b->frame == frames_.size()) continue;
    GoType type;
    if (i == 1 && right) type = element_of(value_type(*right));
    bind(name, std::move(type));
  }
}

// A var or const spec: its names, typed by the written type or by the
// values.
void GoScopes::bind_spec(TSNode spec) {
  GoType declared;
  auto type = child_by_field(spec, "type");
  if (type) declared = type_name(*type);
  std::vector<TSNode> values = named_children(child_by_field(spec, "value"));
  std::vector<TSNode> names;
  for_each_field_child(spec, "name", [&](TSNode name) { names.push_back(name); });
  for (size_t i = 0; i < names.size(); ++i) {
    GoType value = declared;
    if (!type && values.size() == names.size()) value = value_type(values[i]);
    bind(node_bytes(names[i], source_), std::move(value));
  }
}

// The receiver, type parameters, parameters and named results of a
// function, method or function literal, bound in its scope. Type
// parameters come first, so a parameter of type T is not taken for a
// value of a type named T.
void GoScopes::bind_signature(TSNode fn) {
  if (auto type_params = child_by_field(fn, "type_parameters")) {
    for_each_child(*type_params, [&](TSNode decl) {
      if (is_kind(decl, "type_parameter_declaration"))
        for_each_field_child(decl, "name", [&](TSNode name) { bind(node_bytes(name, source_), {}, true); });
      return true;
    });
  }
  if (auto receiver = child_by_field(fn, "receiver")) {
    // The receiver type's own parameters: (l *List[T]) binds T.
    walk_descendants(*receiver, [&](TSNode n) {
      if (is_kind(n, "type_arguments")) {
        walk_descendants(n, [&](TSNode t) {
          if (is_kind(t, "type_identifier")) bind(node_bytes(t, source_), {}, true);
          return Visit::Descend;
        });
        return Visit::Skip;
      }
      return Visit::Descend;
    });
    bind_parameters(*receiver);
  }
  if (auto params = child_by_field(fn, "parameters")) bind_parameters(*params);
  if (auto result = child_by_field(fn, "result"); result && is_kind(*result, "parameter_list"))
    bind_parameters(*result);
}

void GoScopes::bind_parameters(TSNode list) {
  for_each_child(list, [&](TSNode decl) {
    const bool variadic = is_kind(decl, "variadic_parameter_declaration");
    if (!variadic && !is_kind(decl, "parameter_declaration")) return true;
    GoType type;
    if (auto t = child_by_field(decl, "type")) {
      type = type_name(*t);
      // ...T is a slice of T.
      if (variadic && type.known()) ++type.elements;
    }
    for_each_field_child(decl, "name", [&](TSNode name) { bind(node_bytes(name, source_), type, false, true); });
    return true;
  });
}

// The file's package-level variables, which every function of the file
// sees wherever they are declared: bound before the walk, in no frame.
void GoScopes::bind_package_variables(TSNode root) {
  for_each_child(root, [&](TSNode decl) {
    if (!is_kind(decl, "var_declaration")) return true;
    walk_descendants(decl, [&](TSNode n) {
      if (is_kind(n, "var_spec")) {
        const size_t first = undo_.size();
        bind_spec(n);
        for (size_t i = first; i < undo_.size(); ++i) {
          const GoType& type = bound(undo_[i])->type;
          if (type.known()) variables_.insert_or_assign(std::string(undo_[i]), type);
        }
        return Visit::Skip;
      }
      return is_kind(n, "var_spec_list") ? Visit::Descend : Visit::Skip;
    });
    return true;
  });
}

// The name an import gives its package: the one written before the path,
// else go_import_name's. A blank or dot import names none.
void GoScopes::bind_package(TSNode spec) {
  if (auto name = child_by_field(spec, "name")) {
    if (is_kind(*name, "package_identifier")) {
      if (auto path = child_by_field(spec, "path"))
        packages_.insert_or_assign(node_text(*name, source_), unquote_literal(node_text(*path, source_)));
    }
    return;
  }
  auto path = child_by_field(spec, "path");
  if (!path) return;
  std::string text = unquote_literal(node_text(*path, source_));
  std::string last = go_import_name(text);
  if (!last.empty()) packages_.insert_or_assign(std::move(last), std::move(text));
}

JsonValue GoScopes::declared_types() const {
  JsonValue out = JsonValue::object();
  auto add = [&](const std::string& key, const GoType& type) {
    std::string text = go_type_text(type);
    if (!text.empty()) out[key] = std::move(text);
  };
  for (const auto& [key, type] : members_) add(key, type);
  for (const auto& [name, type] : variables_) add(name, type);
  // Type aliases, "=" and the name: the aliased type, empty when unknown.
  for (const auto& [name, type] : aliases_) out["=" + name] = type.known() ? go_type_text(type) : std::string();
  // Several results: their texts, each at its place, joined by commas.
  for (const auto& [key, types] : results_) {
    std::string text;
    bool any = false;
    for (size_t i = 0; i < types.size(); ++i) {
      if (i) text += ',';
      std::string one = types[i].known() ? go_type_text(types[i]) : std::string();
      any = any || !one.empty();
      text += one;
    }
    if (any) out[key] = std::move(text);
  }
  return out.empty() ? JsonValue() : out;
}

std::string go_via_root_text(const GoType& type) {
  if (type.name.empty()) return type.package.empty() ? std::string() : type.package + ".";
  return go_type_text(type);
}

std::string go_type_text(const GoType& type) {
  if (type.name.empty()) return {};
  std::string out;
  for (int i = 0; i < type.elements; ++i) out += "[]";
  if (!type.package.empty()) {
    out += type.package;
    out += '.';
  }
  out += type.name;
  return out;
}

GoType go_type_from_text(std::string_view text) {
  GoType out;
  while (text.starts_with("[]")) {
    text.remove_prefix(2);
    ++out.elements;
  }
  // The name follows the last dot after the path's last slash.
  const size_t slash = text.rfind('/');
  const size_t dot = text.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    out.package = std::string(text.substr(0, dot));
    text.remove_prefix(dot + 1);
  }
  out.name = std::string(text);
  if (out.name.empty()) return {};
  return out;
}

}  // namespace holvek::parser
