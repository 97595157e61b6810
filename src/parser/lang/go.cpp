// go.cpp: the Go walker. Appends a Function node for every named function
// and method, a Class node for every named type declaration (with its
// struct, interface or plain role), CONTAINS edges to the file or to a
// method's receiver type, IMPORTS_FROM edges for import paths, CALLS edges
// and runtime bridges for calls that open or write files, run programs or
// load plug-ins. The File node is given the file's package ("dir/name",
// see go_package_namespace) as its namespace, so that the files of one
// package see each other's definitions. The dispatcher makes the File node
// and rewrites calls to the file's own definitions afterwards.
//
// Calls follow Go's scopes. The walk keeps the names a function binds
// (receiver, parameters, results, type parameters, locals of each block)
// with the named type of this package a value is known to have, so that a
// selector call says what its receiver is: an imported package, a value of
// a known type (`c.Run()` with `c *Command` targets `Command::Run`), or a
// value of unknown type; and a bare call of a bound name names no
// definition. The walk runs with a cursor (walk_tree), so deeply nested
// code cannot exhaust the native stack.
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/call_form.h"
#include "parser/extractors.h"
#include "parser/lang/go.h"
#include "parser/lang/descendant_text.h"
#include "parser/lang/walk_support.h"
#include "parser/namespaces.h"
#include "parser/runtime_bridge.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "go";

constexpr BridgeApi kBridgeApis[] = {
    {"os.Open", "reads_file", "file_io"},
    {"os.ReadFile", "reads_file", "file_io"},
    {"os.WriteFile", "writes_file", "file_io"},
    {"exec.Command", "invokes_binary", "subprocess"},
    {"plugin.Open", "loads_shared_library", "ffi"},
};

using OptText = std::optional<std::string>;

// Text of the first direct child of `kind`.
OptText go_child_text_of_kind(TSNode node, std::string_view source, std::string_view kind) {
  return child_text_of_kinds(node, source, kind);
}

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

// The parameter list after the name: a method's receiver list comes before
// the name and is passed over.
OptText go_parameter_list_text(TSNode decl, std::string_view source) {
  OptText out;
  bool after_name = false;
  for_each_child(decl, [&](TSNode child) {
    if (is_one_of(child, {"identifier", "field_identifier"})) {
      after_name = true;
    } else if (after_name && is_kind(child, "parameter_list")) {
      out = node_text(child, source);
      return false;
    }
    return true;
  });
  return out;
}

// The receiver's type name: the last type identifier of the receiver list
// outside type arguments, so (l *List[T]) gives List, the type the method
// belongs to, rather than its parameter T.
OptText go_receiver_type(TSNode receiver_list, std::string_view source) {
  OptText out;
  walk_descendants(receiver_list, [&](TSNode n) {
    if (is_kind(n, "type_arguments")) return Visit::Skip;
    if (is_kind(n, "type_identifier")) out = node_text(n, source);
    return Visit::Descend;
  });
  return out;
}

// The content of a Go string literal: trimmed, without its double quotes or
// back quotes. Escape sequences stay as written.
std::string go_literal_text(TSNode literal, std::string_view source) {
  std::string text(trim_unicode(node_text(literal, source)));
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '`') && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  return text;
}

// Kinds whose subtree is a scope of its own: names bound inside are gone
// when it ends. A function's parameters live in the function's.
bool opens_scope(std::string_view kind) {
  return kind == "function_declaration" || kind == "method_declaration" || kind == "func_literal" ||
         kind == "block" || kind == "if_statement" || kind == "for_statement" ||
         kind == "expression_switch_statement" || kind == "type_switch_statement" || kind == "select_statement" ||
         kind == "expression_case" || kind == "type_case" || kind == "default_case" ||
         kind == "communication_case";
}

// What a call's callee is bound to, as far as the walker can tell.
enum class Callee {
  PackageScope,  // a bare name no enclosing scope binds: a definition of the package (or a builtin)
  Bound,         // a bare name bound to a parameter or variable: a function value, no definition
  Module,        // pkg.F through an import of the file
  KnownType,     // x.M with x a value of a named type of this package
  Unknown,       // x.M on any other receiver: a field, a call's result, a value of unknown type
};

class GoWalker {
 public:
  GoWalker(std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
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
    Cursor cursor(root);
    walk_tree(
        cursor, root,
        [this](TSNode n) {
          enter(n);
          return true;
        },
        [this](TSNode n) { leave(n); });
  }

 private:
  // What the walker knows of a value's type: the named type (pointers and
  // type arguments left aside; empty when unknown) and, for a type of an
  // imported package, that package's import path. A value an imported
  // package's function returned has that package and no name: whatever its
  // type, its methods are none of this package's.
  struct ValueType {
    std::string name;
    std::string package;
    bool known() const { return !name.empty() || !package.empty(); }
  };

  // A name bound in a function: its value's type, whether it names a type
  // parameter, and whether it is a parameter.
  struct Binding {
    ValueType type;
    size_t frame = 0;
    bool type_parameter = false;
    bool parameter = false;
  };

  // One open scope: where its bindings start in the undo log, the caller
  // its calls come from, and, for a type switch, the name its cases bind.
  struct Frame {
    size_t undo_mark = 0;
    const std::string* caller = nullptr;
    std::string_view switch_alias;
  };

  void enter(TSNode n) {
    std::string_view kind = kind_of(n);
    if (kind == "call_expression") {
      call_edges(n);
    } else if (kind == "type_declaration") {
      type_nodes(n);
    } else if (kind == "import_declaration") {
      import_edges(n);
    } else if (kind == "package_clause") {
      if (auto name = find_child_of_kind(n, "package_identifier"))
        set_file_namespaces(nodes_, {go_package_namespace(*path_, node_bytes(*name, source_))});
    }
    if (!opens_scope(kind)) return;
    const Frame* outer = frames_.empty() ? nullptr : &frames_.back();
    Frame frame{undo_.size(), outer ? outer->caller : nullptr, {}};
    if (kind == "function_declaration" || kind == "method_declaration") {
      if (const std::string* qn = function_node(n)) frame.caller = qn;
    } else if (kind == "type_switch_statement") {
      if (auto alias = child_by_field(n, "alias"))
        if (auto name = first_named_child(*alias); name && is_kind(*name, "identifier"))
          frame.switch_alias = node_bytes(*name, source_);
    }
    std::string_view alias = outer && (kind == "type_case" || kind == "default_case") ? outer->switch_alias
                                                                                       : std::string_view();
    frames_.push_back(frame);
    if (kind == "function_declaration" || kind == "method_declaration" || kind == "func_literal") {
      bind_signature(n);
    } else if (!alias.empty()) {
      // The alias has the case's type when the case names one type.
      ValueType type;
      int types = 0;
      for_each_field_child(n, "type", [&](TSNode t) {
        ++types;
        type = type_name(t);
      });
      bind(alias, types == 1 ? type : ValueType{});
    }
  }

  void leave(TSNode n) {
    std::string_view kind = kind_of(n);
    if (kind == "short_var_declaration") {
      bind_assigned(n, "left", "right");
    } else if (kind == "range_clause" || kind == "receive_statement") {
      if (declares(n)) bind_assigned(n, "left", "");
    } else if (!frames_.empty() && (kind == "var_spec" || kind == "const_spec")) {
      bind_spec(n);
    }
    if (opens_scope(kind) && !frames_.empty()) {
      Frame& top = frames_.back();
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
  }

  const std::string& caller() const {
    return frames_.empty() || !frames_.back().caller ? *path_ : *frames_.back().caller;
  }

  // ---- bindings ----

  void bind(std::string_view name, ValueType type, bool type_parameter = false, bool parameter = false) {
    if (name.empty() || name == "_") return;
    auto it = bindings_.find(name);
    if (it == bindings_.end()) it = bindings_.emplace(std::string(name), std::vector<Binding>{}).first;
    it->second.push_back(Binding{std::move(type), frames_.size(), type_parameter, parameter});
    undo_.push_back(it->first);
  }

  const Binding* bound(std::string_view name) const {
    auto it = bindings_.find(name);
    return it == bindings_.end() ? nullptr : &it->second.back();
  }

  // The import path of the package `name` names where it is used: an
  // import of the file that no local binding hides; null otherwise.
  const std::string* package_path(std::string_view name) const {
    if (bound(name)) return nullptr;
    auto it = packages_.find(name);
    return it == packages_.end() ? nullptr : &it->second;
  }

  // The named type a type expression denotes, pointers and type arguments
  // left aside; unknown for any other type (a type parameter, a slice, map,
  // function ...).
  ValueType type_name(TSNode type) const {
    for (;;) {
      std::string_view kind = kind_of(type);
      if (kind == "pointer_type" || kind == "parenthesized_type") {
        auto inner = first_named_child(type);
        if (!inner) return {};
        type = *inner;
      } else if (kind == "generic_type") {
        auto inner = child_by_field(type, "type");
        if (!inner) return {};
        type = *inner;
      } else if (kind == "type_identifier" || kind == "identifier") {
        std::string_view name = node_bytes(type, source_);
        if (bound(name)) return {};  // a type parameter, or a value's name where a type was read
        return {std::string(name), {}};
      } else if (kind == "qualified_type") {
        auto package = child_by_field(type, "package");
        auto name = child_by_field(type, "name");
        if (!package || !name) return {};
        const std::string* path = package_path(node_bytes(*package, source_));
        if (!path) return {};
        return {node_text(*name, source_), *path};
      } else {
        return {};
      }
    }
  }

  // What is known of the type of an expression's value: a composite literal
  // T{...} or &T{...}, new(T), a variable bound with a known type, a field
  // or a method's result whose type the file declares (c.parent, c.Root()),
  // or a value an imported package's function returned. A chain is followed
  // kMaxChain links deep, so each call costs a bounded number of steps.
  static constexpr int kMaxChain = 8;

  ValueType value_type(TSNode value, int depth = 0) const {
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
        return type ? type_name(*type) : ValueType{};
      } else if (kind == "call_expression") {
        return call_result_type(value, depth);
      } else if (kind == "selector_expression") {
        // A field of a struct the file declares.
        auto operand = child_by_field(value, "operand");
        auto field = child_by_field(value, "field");
        if (!operand || !field || depth >= kMaxChain) return {};
        return member_type(value_type(*operand, depth + 1), node_bytes(*field, source_));
      } else if (kind == "identifier") {
        const Binding* b = bound(node_bytes(value, source_));
        return b && !b->type_parameter ? b->type : ValueType{};
      } else {
        return {};
      }
    }
  }

  // The type of a field, or of a method's result, of a type of this package
  // that the file declares; unknown otherwise.
  ValueType member_type(const ValueType& owner, std::string_view member) const {
    if (owner.name.empty() || !owner.package.empty()) return {};
    auto it = members_.find(member_key(owner.name, member));
    return it == members_.end() ? ValueType{} : it->second;
  }

  static std::string member_key(std::string_view type, std::string_view member) {
    std::string key(type);
    key += '\0';
    key += member;
    return key;
  }

  // new(T), a function or method of the file with one result of a named
  // type, and a call of an imported package's function (its results are of
  // that package or of none).
  ValueType call_result_type(TSNode call, int depth) const {
    auto function = child_by_field(call, "function");
    if (!function || depth >= kMaxChain) return {};
    if (is_kind(*function, "identifier")) {
      std::string_view name = node_bytes(*function, source_);
      if (bound(name)) return {};
      if (name == "new") {
        auto args = child_by_field(call, "arguments");
        auto first = args ? first_argument(*args) : std::nullopt;
        return first ? type_name(*first) : ValueType{};
      }
      auto it = members_.find(member_key({}, name));
      return it == members_.end() ? ValueType{} : it->second;
    }
    if (!is_kind(*function, "selector_expression")) return {};
    auto operand = child_by_field(*function, "operand");
    auto method = child_by_field(*function, "field");
    if (!operand || !method) return {};
    if (is_kind(*operand, "identifier")) {
      if (const std::string* path = package_path(node_bytes(*operand, source_))) return {{}, *path};
    }
    return member_type(value_type(*operand, depth + 1), node_bytes(*method, source_));
  }

  // The fields of the file's struct types and the results of its functions
  // and methods that have one result of a named type, read before the walk.
  // Generic declarations are passed over: their types name parameters.
  void collect_members(TSNode root) {
    for_each_child(root, [&](TSNode decl) {
      std::string_view kind = kind_of(decl);
      if (kind == "type_declaration") {
        for_each_child(decl, [&](TSNode spec) {
          if (!is_kind(spec, "type_spec") || child_by_field(spec, "type_parameters")) return true;
          auto name = child_by_field(spec, "name");
          auto type = child_by_field(spec, "type");
          if (!name || !type || !is_kind(*type, "struct_type")) return true;
          std::string owner = node_text(*name, source_);
          walk_descendants(*type, [&](TSNode n) {
            if (is_kind(n, "field_declaration_list")) return Visit::Descend;
            if (!is_kind(n, "field_declaration")) return Visit::Skip;
            if (auto t = child_by_field(n, "type")) {
              ValueType field_type = type_name(*t);
              if (field_type.known())
                for_each_field_child(n, "name", [&](TSNode f) {
                  members_.try_emplace(member_key(owner, node_bytes(f, source_)), field_type);
                });
            }
            return Visit::Skip;
          });
          return true;
        });
      } else if (kind == "function_declaration" || kind == "method_declaration") {
        if (child_by_field(decl, "type_parameters")) return true;
        auto name = child_by_field(decl, "name");
        auto result = child_by_field(decl, "result");
        if (!name || !result || is_kind(*result, "parameter_list")) return true;
        std::string owner;
        if (auto receiver = child_by_field(decl, "receiver")) {
          if (find_descendant_of_kind(*receiver, "type_arguments")) return true;
          owner = go_receiver_type(*receiver, source_).value_or(std::string());
          if (owner.empty()) return true;
        }
        ValueType type = type_name(*result);
        if (type.known()) members_.try_emplace(member_key(owner, node_bytes(*name, source_)), std::move(type));
      }
      return true;
    });
  }

  // A range clause or receive statement that declares its names (":=").
  static bool declares(TSNode n) {
    bool found = false;
    for_each_child(n, [&](TSNode child) {
      if (ts_node_is_named(child)) return true;
      found = found || is_kind(child, ":=");
      return !found;
    });
    return found;
  }

  // The names of the `left` list, each with the type of the value at the
  // same place of the `right` list when the counts match. A name the same
  // scope declared already is assigned, not declared again (a := may
  // redeclare), and keeps its binding.
  void bind_assigned(TSNode n, std::string_view left_field, std::string_view right_field) {
    auto left = child_by_field(n, left_field);
    if (!left) return;
    std::vector<TSNode> values;
    if (!right_field.empty()) {
      if (auto right = child_by_field(n, right_field)) {
        for_each_child(*right, [&](TSNode v) {
          if (ts_node_is_named(v)) values.push_back(v);
          return true;
        });
      }
    }
    std::vector<std::pair<std::string_view, ValueType>> names;
    size_t at = 0;
    bool counted = true;
    for_each_child(*left, [&](TSNode target) {
      if (!ts_node_is_named(target)) return true;
      if (!is_kind(target, "identifier")) counted = false;
      ValueType type;
      if (at < values.size()) type = value_type(values[at]);
      ++at;
      if (is_kind(target, "identifier")) names.emplace_back(node_bytes(target, source_), std::move(type));
      return true;
    });
    const bool same_count = counted && at == values.size();
    // x, err := pkg.F(): every result of an imported package's function.
    ValueType results;
    if (!same_count && values.size() == 1 && is_kind(values[0], "call_expression"))
      results = call_result_type(values[0], 0);
    for (auto& [name, type] : names) {
      const Binding* b = bound(name);
      if (b && b->frame == frames_.size()) continue;
      bind(name, same_count ? std::move(type) : results);
    }
  }

  // A var or const spec inside a function: its names, typed by the written
  // type or by the values.
  void bind_spec(TSNode spec) {
    ValueType declared;
    if (auto type = child_by_field(spec, "type")) declared = type_name(*type);
    std::vector<TSNode> values;
    if (auto value = child_by_field(spec, "value")) {
      for_each_child(*value, [&](TSNode v) {
        if (ts_node_is_named(v)) values.push_back(v);
        return true;
      });
    }
    std::vector<TSNode> names;
    for_each_field_child(spec, "name", [&](TSNode name) { names.push_back(name); });
    for (size_t i = 0; i < names.size(); ++i) {
      ValueType type = declared;
      if (!child_by_field(spec, "type") && values.size() == names.size()) type = value_type(values[i]);
      bind(node_bytes(names[i], source_), std::move(type));
    }
  }

  // The receiver, type parameters, parameters and named results of a
  // function, method or function literal, bound in its scope. Type
  // parameters come first, so a parameter of type T is not taken for a
  // value of a type named T.
  void bind_signature(TSNode fn) {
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

  void bind_parameters(TSNode list) {
    for_each_child(list, [&](TSNode decl) {
      const bool variadic = is_kind(decl, "variadic_parameter_declaration");
      if (!variadic && !is_kind(decl, "parameter_declaration")) return true;
      ValueType type;
      if (auto t = child_by_field(decl, "type"); t && !variadic) type = type_name(*t);
      for_each_field_child(decl, "name", [&](TSNode name) { bind(node_bytes(name, source_), type, false, true); });
      return true;
    });
  }

  // The file's package-level variables, which every function of the file
  // sees wherever they are declared: bound before the walk, in no frame.
  void bind_package_variables(TSNode root) {
    for_each_child(root, [&](TSNode decl) {
      if (!is_kind(decl, "var_declaration")) return true;
      walk_descendants(decl, [&](TSNode n) {
        if (is_kind(n, "var_spec")) {
          bind_spec(n);
          return Visit::Skip;
        }
        return is_kind(n, "var_spec_list") ? Visit::Descend : Visit::Skip;
      });
      return true;
    });
  }

  // ---- definitions ----

  // The Function node of a function or method declaration and its caller
  // name; null when the declaration has no name.
  const std::string* function_node(TSNode decl) {
    const bool method = is_kind(decl, "method_declaration");
    OptText name = go_child_text_of_kind(decl, source_, method ? "field_identifier" : "identifier");
    if (!name) return nullptr;
    OptText receiver;
    if (method) {
      if (auto list = find_child_of_kind(decl, "parameter_list")) receiver = go_receiver_type(*list, source_);
    }
    ParsedNode node = definition_node(NodeKind::Function, *name, path_, decl, kLanguage, receiver);
    node.params = go_parameter_list_text(decl, source_);
    const std::string& qn = callers_.emplace_back(qualified_name(*path_, receiver, *name));
    nodes_.push_back(std::move(node));
    std::string container = receiver ? qualified_name(*path_, std::nullopt, *receiver) : *path_;
    append_edge(edges_, path_, EdgeKind::Contains, std::move(container), qn, start_line(decl));
    return &qn;
  }

  // One Class node per named type_spec of a declaration (aliases give none).
  void type_nodes(TSNode decl) {
    for_each_child(decl, [&](TSNode spec) {
      if (!is_kind(spec, "type_spec")) return true;
      OptText name = go_child_text_of_kind(spec, source_, "type_identifier");
      if (!name) return true;
      std::string_view role = "class";
      for_each_child(spec, [&](TSNode part) {
        if (is_kind(part, "interface_type")) role = "interface";
        else if (is_kind(part, "struct_type")) role = "struct";
        else return true;
        return false;
      });
      JsonValue extra = {{"type_role", role}};
      if (role == "struct") {
        extra["container_role"] = "data_container";
        extra["value_semantics"] = true;
      } else if (role == "interface") {
        extra["is_abstract"] = true;
        extra["is_contract"] = true;
      }
      ParsedNode node = definition_node(NodeKind::Class, *name, path_, spec, kLanguage);
      node.extra = std::move(extra);
      nodes_.push_back(std::move(node));
      append_edge(edges_, path_, EdgeKind::Contains, *path_, qualified_name(*path_, std::nullopt, *name),
                  start_line(spec));
      return true;
    });
  }

  // Every interpreted string literal of the declaration, in document order,
  // is an import path. Raw literals are not.
  void import_edges(TSNode decl) {
    walk_descendants(decl, [&](TSNode n) {
      if (!is_kind(n, "interpreted_string_literal")) return Visit::Descend;
      std::string text = unquote_literal(node_text(n, source_));
      if (!text.empty()) append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, std::move(text), start_line(n));
      return Visit::Skip;
    });
  }

  // ---- calls ----

  void call_edges(TSNode call) {
    auto callee = child_by_field(call, "function");
    if (!callee) return;
    // Compared in place: the callee of a long chain holds the whole chain
    // before it, and is not copied for each of its links.
    std::string_view callee_text = node_bytes(*callee, source_);
    OptText target;
    Callee binding = Callee::PackageScope;
    ValueType type;
    if (is_kind(*callee, "identifier")) {
      target = node_text(*callee, source_);
      if (bound(callee_text)) binding = Callee::Bound;
    } else if (is_kind(*callee, "selector_expression")) {
      auto field = child_by_field(*callee, "field");
      if (!field) return;
      target = node_text(*field, source_);
      binding = Callee::Unknown;
      auto operand = child_by_field(*callee, "operand");
      if (operand && is_kind(*operand, "identifier")) {
        std::string_view name = node_bytes(*operand, source_);
        if (const Binding* b = bound(name)) {
          // A local name shadows an import of the same name.
          if (b->type.known() && !b->type_parameter) {
            binding = Callee::KnownType;
            type = b->type;
          }
        } else if (const std::string* path = package_path(name)) {
          binding = Callee::Module;
          type.package = *path;
        }
      } else if (operand) {
        // c.parent.Run(), c.Root().Run(): a field or a result of a known type.
        type = value_type(*operand);
        if (type.known()) binding = Callee::KnownType;
      }
    }
    if (!target) return;
    const int64_t line = start_line(call);
    const std::string& source = caller();
    JsonValue extra = JsonValue::object();
    std::optional<CallForm> form;
    switch (binding) {
      case Callee::Module:
        // A function of an imported package (fmt.Println) is none of this
        // file's methods, nor any definition found by its bare name; the
        // import names the package, which the store looks for among its
        // own (go_packages.h).
        extra[kCalleeBindingKey] = "module";
        extra[kGoImportKey] = type.package;
        break;
      case Callee::Bound:
        extra[kCalleeBindingKey] = bound(callee_text)->parameter ? "parameter" : "local";
        break;
      case Callee::KnownType:
        if (!type.name.empty()) {
          *target = type.name + "::" + *target;
          extra[kGoReceiverKey] = type.name;
        }
        if (!type.package.empty()) {
          // A method of another package's type, or of a value such a
          // package returned.
          extra[kCalleeBindingKey] = "module";
          if (!type.name.empty()) extra[kGoImportKey] = type.package;
        }
        break;
      case Callee::Unknown:
        // Error is the method of Go's built-in error type.
        form = *target == "Error" ? CallForm::BuiltinMember : CallForm::Member;
        break;
      case Callee::PackageScope:
        form = CallForm::Bare;
        break;
    }
    append_edge(edges_, path_, EdgeKind::Calls, source, std::move(*target), line, std::move(extra));
    if (form) set_call_form(edges_.back(), *form);

    const BridgeApi* api = find_bridge_api(kBridgeApis, callee_text);
    if (!api) return;
    BridgeArgument argument;
    if (auto args = find_child_of_kind(call, "argument_list")) {
      auto first = first_argument(*args);
      if (first && is_one_of(*first, {"interpreted_string_literal", "raw_string_literal"}))
        argument.literal = go_literal_text(*first, source_);
    }
    edges_.push_back(runtime_bridge_edge(source, callee_text, argument, path_, line, api->role, api->kind, kLanguage));
  }

  // The name an import gives its package: the one written before the path,
  // else go_import_name's. A blank or dot import names none.
  void bind_package(TSNode spec) {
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

  std::string_view source_;
  const SharedPath& path_;
  NodeList& nodes_;
  EdgeList& edges_;
  StringMap<std::string> packages_;  // name the file's imports give their packages -> import path
  StringMap<std::vector<Binding>> bindings_;  // name -> its bindings, innermost last
  StringMap<ValueType> members_;  // type "\0" field or method (no type: function) -> its type
  std::vector<std::string_view> undo_;        // names bound, in order (keys of bindings_)
  std::vector<Frame> frames_;
  std::deque<std::string> callers_;  // stable addresses for Frame::caller
};

}  // namespace

std::string go_import_name(std::string_view import_path) {
  std::string_view rest = import_path;
  std::string_view last;
  while (!rest.empty()) {
    size_t slash = rest.rfind('/');
    last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    bool version = last.size() >= 2 && last[0] == 'v' &&
                   last.find_first_not_of("0123456789", 1) == std::string_view::npos;
    if (!version || slash == std::string_view::npos) break;
    rest = rest.substr(0, slash);
  }
  if (last.starts_with("go-")) last.remove_prefix(3);
  if (size_t dot = last.find('.'); dot != std::string_view::npos) last = last.substr(0, dot);
  return std::string(last);
}

// The folder is part of a package's namespace, since every folder holds a package of its own (many named main), and
// the name too, since a folder's external tests (package x_test) form a
// second one. The "/" keeps it apart from every namespace other languages
// declare or import (those have none).
std::string go_package_namespace(std::string_view file_path, std::string_view package) {
  size_t slash = file_path.rfind('/');
  std::string out = slash == std::string_view::npos ? std::string(".") : std::string(file_path.substr(0, slash));
  out += '/';
  out += package;
  return out;
}

void walk_go_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges) {
  GoWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
