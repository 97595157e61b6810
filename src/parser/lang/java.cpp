// java.cpp: the Java walker. Appends Class nodes for classes, interfaces,
// enums and records (with their super-type edges), and annotation types as
// interfaces (code calls their elements), Function nodes for methods,
// constructors and annotation elements, CONTAINS, IMPORTS_FROM (resolved
// to the imported .java file when it exists), CALLS and runtime-bridge
// edges. A local class whose name the file declares again is known by its
// enclosing method (Outer.method.Name), so that each has nodes of its own.
// The dispatcher makes the File node, records the package names and
// resolves call targets afterwards.
//
// The walk runs on an explicit stack of (node, parent, enclosing method)
// entries, so deeply nested code cannot exhaust the native stack.
#include "parser/lang/java.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/unicode_space.h"
#include "parser/call_form.h"
#include "parser/lang/java_types.h"
#include "parser/lang/range_bindings.h"
#include "parser/paths.h"
#include "parser/runtime_bridge.h"
#include "parser/text.h"
#include "parser/lang/walk_support.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "java";

constexpr BridgeApi kBridgeApis[] = {
    {"System.load", "loads_shared_library", "ffi"},
    {"System.loadLibrary", "loads_shared_library", "ffi"},
    {"Runtime.getRuntime().load", "loads_shared_library", "ffi"},
    {"Runtime.getRuntime().loadLibrary", "loads_shared_library", "ffi"},
    {"Files.write", "writes_file", "file_io"},
    {"Files.writeString", "writes_file", "file_io"},
    {"Files.readString", "reads_file", "file_io"},
    {"Files.readAllBytes", "reads_file", "file_io"},
    {"Runtime.exec", "invokes_binary", "subprocess"},
    {"Runtime.getRuntime().exec", "invokes_binary", "subprocess"},
};

using OptText = std::optional<std::string>;

struct Scope {
  OptText parent;
  OptText method;
  uint32_t block_end = UINT32_MAX;  // end byte of the block a local declared here lives in
  uint32_t class_start = 0;         // start byte of the enclosing class, where its fields start
  int32_t anonymous = -1;           // inside an anonymous class's body: its index in anonymous_
  bool hidden = false;              // inside a private member class
};

// Classes of the Java platform a program calls statically
// (Objects.equals(a, b)): none of the repository's, unless the file declares
// a class of that name or a variable hides it.
constexpr std::string_view kPlatformClasses[] = {
    "Arrays",  "Boolean", "Byte",   "Character", "Collections", "Collectors", "Double", "Executors",
    "Files",   "Float",   "Integer", "List",     "Long",        "Map",        "Math",   "Objects",
    "Optional", "Path",   "Paths",  "Set",       "Short",       "Stream",     "String", "StringBuilder",
    "System",  "Thread",  "TimeUnit",
};

bool is_platform_class(std::string_view name) {
  for (std::string_view c : kPlatformClasses)
    if (c == name) return true;
  return false;
}

bool present(const OptText& t) { return t && !t->empty(); }

OptText java_method_name(TSNode node, std::string_view source) {
  auto name = child_by_field(node, "name");
  if (!name) return std::nullopt;
  std::string text(trim_unicode(node_text(*name, source)));
  if (text.empty()) return std::nullopt;
  return text;
}

// The rest of `path` after the leading components of `root`, or nullopt
// when `path` does not lie under it.
std::optional<std::string> strip_leading_components(const std::string& path, const std::string& root) {
  std::string p = normalize_path(path), r = normalize_path(root);
  if (r.empty()) return p;
  if (p == r) return std::string();
  if (r == "/") return p.substr(1);
  if (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/') return p.substr(r.size() + 1);
  return std::nullopt;
}

}  // namespace

OptText resolve_java_import(std::string_view dotted, std::string_view file_path,
                            const std::optional<std::string>& repo_root, ProbeMemo* probes) {
  std::string rel(dotted);
  for (char& c : rel)
    if (c == '.') c = '/';
  rel += ".java";
  std::string dir = parent_directory(file_path).value_or(std::string());
  std::string base = repo_root ? join_path(*repo_root, dir) : dir;
  for (;;) {
    std::string candidate = join_path(base, rel);
    if (is_regular_file_under(std::nullopt, candidate, probes)) {
      if (!repo_root) return normalize_path(candidate);
      auto rest = strip_leading_components(candidate, *repo_root);
      if (!rest) return std::nullopt;
      // A symbolic link that leads out of the repository names no file of
      // it; the search goes on upward.
      if (is_regular_file_inside_root(*repo_root, *rest, probes)) return normalize_path(*rest);
    }
    auto up = parent_directory(base);
    if (!up) return std::nullopt;
    base = *up;
  }
}

namespace {

class JavaWalker {
 public:
  JavaWalker(const JavaWalkContext& ctx, std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges)
      : ctx_(ctx), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    // The file's class names first: a call may come before its class.
    walk_descendants(root, [&](TSNode n) {
      if (is_one_of(n, {"class_declaration", "interface_declaration", "enum_declaration", "record_declaration",
                        "annotation_type_declaration"}))
        if (auto name = child_text_of_kinds(n, ctx_.source, "identifier", "type_identifier")) {
          classes_.insert(*name);
          ++class_counts_[*name];
        }
      return Visit::Descend;
    });
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
    place_local_class_calls();
    mark_overloads();
  }

 private:
  void push_children(TSNode node, const Scope& scope) { stack_.push_children(node, scope); }

  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (is_one_of(child, {"class_declaration", "interface_declaration", "record_declaration", "method_declaration",
                          "constructor_declaration"}))
      bind_type_parameters(child);
    if (kind == "class_declaration" || kind == "interface_declaration" || kind == "enum_declaration" ||
        kind == "record_declaration" || kind == "annotation_type_declaration") {
      if (auto name = child_text_of_kinds(child, ctx_.source, "identifier", "type_identifier")) {
        OptText parent = scope.parent;
        OptText inner_parent = name;
        if (scope.method && class_counts_[*name] > 1) {
          // A local class whose name the file declares again (two test
          // methods each declaring `class Parameters`) is known by its
          // method too, so that each has nodes of its own: its parent is
          // Outer.method, its members' Outer.method.Name. Calls on it in
          // its scope are placed at its members (place_local_class_calls).
          parent = (present(scope.parent) ? *scope.parent + "." : std::string()) + *scope.method;
          inner_parent = *parent + "." + *name;
          // The bindings keep the name as a view: the source's bytes.
          if (auto id = child_by_field(child, "name"))
            local_classes_.bind(node_bytes(*id, ctx_.source), *inner_parent, ts_node_start_byte(child),
                                scope.block_end);
        }
        class_node(child, *name, parent);
        class_nodes_[ts_node_start_byte(child)] = nodes_.size() - 1;
        if (*inner_parent != *name) local_class_nodes_[*inner_parent] = nodes_.size() - 1;
        Scope inner{inner_parent, std::nullopt, ts_node_end_byte(child), ts_node_start_byte(child), -1,
                    scope.hidden || nodes_.back().modifiers == "private"};
        push_children(child, inner);
        return;
      }
    } else if (kind == "method_declaration" || kind == "constructor_declaration" ||
               kind == "annotation_type_element_declaration") {
      OptText name = java_method_name(child, ctx_.source);
      if (!name) name = child_text_of_kinds(child, ctx_.source, "identifier");
      if (name) {
        method_node(child, *name, scope.parent);
        // A method of a private member class is reached from its file only.
        if (scope.hidden) nodes_.back().extra[kJavaFilePrivateKey] = true;
        if (auto params = find_child_of_kind(child, "formal_parameters")) {
          for_each_child(*params, [&](TSNode p) {
            if (is_kind(p, "formal_parameter")) bind_parameter(p, child, scope);
            if (is_kind(p, "spread_parameter")) bind_spread_parameter(p, child);
            return true;
          });
        }
        push_children(child, Scope{scope.parent, name, scope.block_end, scope.class_start, scope.anonymous,
                                   scope.hidden});
        return;
      }
    } else if (kind == "method_invocation") {
      call_edges(child, scope);
      note_element_lambda(child);
    } else if (kind == "explicit_constructor_invocation") {
      constructor_call_edge(child, scope);
    } else if (kind == "object_creation_expression") {
      creation_edge(child, scope);
      // `new C() { ... }`: its body is an anonymous class, known by where
      // it starts when the walk comes to it, with its base as written and
      // the methods it declares itself.
      if (auto body = find_child_of_kind(child, "class_body")) {
        AnonymousClass anonymous;
        if (auto t = child_by_field(child, "type")) anonymous.base = type_without_arguments(declared_type(*t));
        for_each_child(*body, [&](TSNode member) {
          if (is_kind(member, "method_declaration"))
            if (auto name = java_method_name(member, ctx_.source)) anonymous.methods.insert(*name);
          return true;
        });
        anonymous_bodies_.emplace(ts_node_start_byte(*body), static_cast<int32_t>(anonymous_.size()));
        anonymous_.push_back(std::move(anonymous));
      }
    } else if (kind == "class_body" && anonymous_bodies_.contains(ts_node_start_byte(child))) {
      Scope inner = scope;
      inner.anonymous = anonymous_bodies_.at(ts_node_start_byte(child));
      push_children(child, inner);
      return;
    } else if (kind == "instanceof_expression") {
      // x instanceof Foo f: f is a Foo to the end of the block.
      auto name = child_by_field(child, "name");
      auto type = child_by_field(child, "right");
      if (name && type && is_kind(*name, "identifier"))
        bind_variable(*name, declared_type(*type), {}, ts_node_end_byte(child), scope.block_end);
    } else if (kind == "import_declaration") {
      import_edge(child);
    } else if (kind == "block" || kind == "constructor_body" || kind == "switch_block" ||
               kind == "lambda_expression" || kind == "for_statement" || kind == "enhanced_for_statement" ||
               kind == "catch_clause" || kind == "try_with_resources_statement") {
      // Names declared inside live to its end.
      Scope inner = scope;
      inner.block_end = ts_node_end_byte(child);
      bind_declared(child, inner);
      push_children(child, inner);
      return;
    } else if (kind == "enum_constant") {
      // An enum's constant is a field of it holding one of its values
      // (`State.Open.next()`, `Open.next()` inside the enum).
      auto at = class_nodes_.find(scope.class_start);
      if (auto name = child_by_field(child, "name"); name && at != class_nodes_.end() && !scope.method) {
        const ParsedNode& e = nodes_[at->second];
        nodes_[at->second].extra[kFieldTypesKey][node_text(*name, ctx_.source)] = e.name;
        // Each constant is made by a constructor of its enum.
        add_edge(EdgeKind::Calls, caller_of(scope), qualified_name(*ctx_.path, e.parent_name, e.name),
                 start_line(child));
      }
    } else if (kind == "local_variable_declaration" || kind == "field_declaration" ||
               kind == "constant_declaration" || kind == "resource") {
      // An interface's constants are fields too, which its implementers
      // inherit.
      bind_declared(child, scope);
      if ((kind == "field_declaration" || kind == "constant_declaration") && !scope.method)
        record_field_types(child, scope);
    }
    push_children(child, scope);
  }

  // The names `decl` binds with their declared class: a local or field
  // declaration's declarators (a field from the start of its class, so a
  // method above it sees it too), the loop variable of an enhanced for, a
  // catch parameter, a lambda's parameters.
  void bind_declared(TSNode decl, const Scope& scope) {
    std::string_view kind = kind_of(decl);
    auto bind_name = [&](TSNode name, const std::string& type, uint32_t start, std::string arguments = {}) {
      if (is_kind(name, "identifier")) bind_variable(name, type, std::move(arguments), start, scope.block_end);
    };
    if (kind == "resource") {
      // try (Foo f = ...): f is a Foo to the end of the statement.
      auto t = child_by_field(decl, "type");
      auto name = child_by_field(decl, "name");
      if (t && name) bind_name(*name, variable_type(*t, child_by_field(decl, "value")), ts_node_end_byte(decl));
    } else if (kind == "local_variable_declaration" || kind == "field_declaration" ||
               kind == "constant_declaration") {
      std::optional<TSNode> t = child_by_field(decl, "type");
      const uint32_t start = kind == "local_variable_declaration" ? ts_node_end_byte(decl) : scope.class_start;
      for_each_child(decl, [&](TSNode d) {
        if (is_kind(d, "variable_declarator"))
          if (auto name = child_by_field(d, "name"))
            bind_name(*name, t ? variable_type(*t, child_by_field(d, "value")) : std::string(), start,
                      t ? written_type_arguments(*t) : std::string());
        return true;
      });
    } else if (kind == "enhanced_for_statement") {
      std::string type;
      if (auto t = child_by_field(decl, "type")) type = variable_type(*t, std::nullopt);
      if (auto name = child_by_field(decl, "name")) bind_name(*name, type, ts_node_start_byte(decl));
    } else if (kind == "catch_clause") {
      // catch (A e) binds a class; catch (A | B e) their common base, unknown.
      if (auto param = find_child_of_kind(decl, "catch_formal_parameter")) {
        std::string type;
        if (auto caught = find_child_of_kind(*param, "catch_type"))
          if (auto only = only_named_child(*caught)) type = declared_type(*only);
        if (auto name = child_by_field(*param, "name")) bind_name(*name, type, ts_node_start_byte(decl));
      }
    } else if (kind == "lambda_expression") {
      if (auto params = child_by_field(decl, "parameters")) {
        if (is_kind(*params, "identifier")) {
          auto element = element_lambdas_.find(ts_node_start_byte(decl));
          bind_name(*params, element == element_lambdas_.end() ? std::string() : element->second,
                    ts_node_start_byte(decl));
        }
        walk_descendants(*params, [&](TSNode n) {
          if (is_kind(n, "identifier")) bind_name(n, {}, ts_node_start_byte(decl));
          if (is_kind(n, "formal_parameter")) bind_parameter(n, decl, scope);
          return Visit::Skip;
        });
      }
    }
  }

  // The element class of the collection whose elements a call hands its
  // one argument, a lambda of one parameter without type (xs.forEach(x ->
  // ...), xs.removeIf, xs.stream().map(x -> ...) and the like, xs a
  // variable declared of a library collection of one written type
  // argument), kept by the lambda's first byte until the walk reaches the
  // lambda; none when not known, and none for Object, whose value the pass
  // keeps of unknown class. Read from the call down, as the walk meets it
  // first: asking a lambda for its parents would walk from the root.
  void note_element_lambda(TSNode call) {
    auto args = child_by_field(call, "arguments");
    if (!args) return;
    auto lambda = only_named_child(*args);
    if (!lambda || !is_kind(*lambda, "lambda_expression")) return;
    std::string element = element_of_call(call);
    if (!element.empty()) element_lambdas_[ts_node_start_byte(*lambda)] = std::move(element);
  }

  std::string element_of_call(TSNode call) {
    static constexpr std::string_view kCollections[] = {
        "ArrayDeque", "ArrayList", "Collection", "Deque", "HashSet", "Iterable", "LinkedHashSet",
        "LinkedList", "List", "NavigableSet", "Queue", "Set", "SortedSet", "TreeSet"};
    static constexpr std::string_view kCollectionMethods[] = {"forEach", "removeIf"};
    static constexpr std::string_view kStreamMethods[] = {
        "allMatch", "anyMatch", "dropWhile", "filter", "flatMap", "forEach", "forEachOrdered", "map",
        "mapToDouble", "mapToInt", "mapToLong", "noneMatch", "peek", "takeWhile"};
    auto contains = [](const auto& names, std::string_view name) {
      return std::find(std::begin(names), std::end(names), name) != std::end(names);
    };
    auto name = child_by_field(call, "name");
    auto object = child_by_field(call, "object");
    if (!name || !object) return {};
    const std::string_view method = node_bytes(*name, ctx_.source);
    if (is_kind(*object, "method_invocation") && contains(kStreamMethods, method)) {
      // xs.stream().m(x -> ...)
      auto inner_name = child_by_field(*object, "name");
      auto inner_args = child_by_field(*object, "arguments");
      if (!inner_name || node_bytes(*inner_name, ctx_.source) != "stream" || !inner_args ||
          ts_node_named_child_count(*inner_args) != 0)
        return {};
      object = child_by_field(*object, "object");
    } else if (!contains(kCollectionMethods, method)) {
      return {};
    }
    if (!object || !is_kind(*object, "identifier")) return {};
    const std::string_view variable = node_bytes(*object, ctx_.source);
    const uint32_t at = ts_node_start_byte(*object);
    const std::string* type = bindings_.find(variable, at);
    const std::string* arguments = type_arguments_.find(variable, at);
    // A generic class is written "List<>".
    if (!type || !arguments || !type->ends_with("<>") ||
        !contains(kCollections, std::string_view(*type).substr(0, type->size() - 2)) || arguments->empty() ||
        arguments->find(',') != std::string::npos || *arguments == "?" || *arguments == "Object")
      return {};
    return *arguments;
  }

  // Overloads share one qualified name, and the store keeps one node of
  // them, the last written: that one gets the numbers of parameters of all
  // (kAritiesKey), their parameter types (kParameterTypesKey), and a mark
  // when their declared results differ (kMixedResultsKey). Only that one:
  // the lists of n overloads on each of them would make the file's output
  // grow with n squared.
  void mark_overloads() {
    StringMap<std::vector<size_t>> by_name;
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].kind == NodeKind::Function)
        by_name[nodes_[i].parent_name.value_or(std::string()) + '\0' + nodes_[i].name].push_back(i);
    for (const auto& [key, at] : by_name) {
      if (at.size() < 2) continue;
      std::string arities;
      JsonValue parameter_types = JsonValue::array();
      JsonValue results = JsonValue::array();
      bool mixed = false;
      for (size_t i : at) {
        if (!arities.empty()) arities += ',';
        arities += java_arity_text(nodes_[i].params.value_or(std::string()));
        parameter_types.push_back(java_parameter_types(nodes_[i].params.value_or(std::string())));
        results.push_back(nodes_[i].return_type.value_or(std::string()));
        mixed = mixed || nodes_[i].return_type != nodes_[at.front()].return_type;
      }
      // The kept node stands for every overload: private only when each
      // one is, so a base's public overload beside a private one stays
      // inherited.
      ParsedNode& kept = nodes_[at.back()];
      for (size_t i : at)
        if (nodes_[i].extra.is_object() && nodes_[i].extra.contains(kOverrideKey)) kept.extra[kOverrideKey] = true;
      if (kept.extra.is_object() && kept.extra.contains(kJavaStaticKey))
        for (size_t i : at)
          if (!nodes_[i].extra.is_object() || !nodes_[i].extra.contains(kJavaStaticKey)) {
            kept.extra.erase(kJavaStaticKey);
            break;
          }
      if (kept.modifiers == "private")
        for (size_t i : at)
          if (nodes_[i].modifiers != "private") {
            kept.modifiers = nodes_[i].modifiers;
            break;
          }
      JsonValue& extra = kept.extra;
      extra[kAritiesKey] = std::move(arities);
      extra[kParameterTypesKey] = std::move(parameter_types);
      if (mixed) {
        extra[kMixedResultsKey] = true;
        extra[kOverloadResultsKey] = std::move(results);
      }
    }
  }

  // The declared class of each field of a class's body, kept in the class
  // node's extra (kFieldTypesKey) for the store's type pass: a call on
  // a field of a class of another file, or of a base.
  void record_field_types(TSNode decl, const Scope& scope) {
    auto at = class_nodes_.find(scope.class_start);
    auto t = child_by_field(decl, "type");
    if (at == class_nodes_.end() || !t) return;
    std::string type = declared_type(*t, false);
    if (type.empty()) return;
    JsonValue& extra = nodes_[at->second].extra;
    for_each_child(decl, [&](TSNode d) {
      if (is_kind(d, "variable_declarator"))
        if (auto name = child_by_field(d, "name")) extra[kFieldTypesKey][node_text(*name, ctx_.source)] = type;
      return true;
    });
  }

  // The class a type expression names as written (java_declared_type);
  // empty for a type parameter in scope, which names no class. A type
  // parameter stands, for a variable, for its first bound (Object without
  // one): the class whose methods a value of it has where it is declared;
  // an array of it for an array of that bound. A field's or a result's
  // type parameter stands for none: a subclass or caller may give it a
  // class (getEncoder() of a base declaring T getEncoder() is the
  // subclass's class). Type parameters are those of the enclosing
  // declarations at the type's place, innermost first: `<T>` of one method
  // and `<T extends Comparable<T>>` of another are two.
  std::string declared_type(TSNode type, bool for_variable = true) {
    std::string name = java_declared_type(type, ctx_.source);
    const uint32_t at = ts_node_start_byte(type);
    std::string_view element = type_without_arguments(name);
    size_t dims = 0;
    while (element.ends_with("[]")) {
      element.remove_suffix(2);
      ++dims;
    }
    if (const std::string* bound = type_parameters_.find(element, at)) {
      if (!for_variable || bound->empty()) return {};
      std::string out = *bound;
      for (size_t i = 0; i < dims; ++i) out += "[]";
      return out;
    }
    if (type_parameters_.find(std::string_view(name).substr(0, name.find('.')), at)) return {};
    return name;
  }

  // Whether the method `decl` declares the type parameter `name` itself.
  bool declares_type_parameter(TSNode decl, std::string_view name) const {
    auto params = find_child_of_kind(decl, "type_parameters");
    if (!params) return false;
    bool found = false;
    for_each_child(*params, [&](TSNode p) {
      if (is_kind(p, "type_parameter"))
        if (auto id = child_text_of_kinds(p, ctx_.source, "type_identifier", "identifier"); id && *id == name)
          found = true;
      return !found;
    });
    return found;
  }

  // Binds the type parameters a class or method declares over its span.
  void bind_type_parameters(TSNode decl) {
    auto params = find_child_of_kind(decl, "type_parameters");
    if (!params) return;
    for_each_child(*params, [&](TSNode n) {
      if (is_kind(n, "type_parameter")) type_parameter(n, decl);
      return true;
    });
  }

  // Points the calls on a local class known by its method at its member,
  // when it declares one of the name (else they stay a member call of
  // that name, or a call without receiver, for the name passes).
  void place_local_class_calls() {
    if (local_calls_.empty()) return;
    StringSet members;
    for (const ParsedNode& n : nodes_)
      if (n.kind == NodeKind::Function && n.parent_name && n.parent_name->find('.') != std::string::npos)
        members.insert(*n.parent_name + '\0' + n.name);
    for (const LocalCall& c : local_calls_) {
      if (!members.contains(c.owner + '\0' + c.name)) continue;
      ParsedEdge& e = edges_[c.edge];
      e.target = qualified_name(*ctx_.path, c.owner, c.name);
      set_call_form(e, CallForm::Unmarked);
    }
  }

  // A receiver "type:Name|field|..." whose Name is a local class known by
  // its method, which no other pass can tell from its namesakes: its field
  // is read here, "type:FieldClass|...".
  void fold_local_field(std::string& receiver, uint32_t at) {
    if (!receiver.starts_with("type:")) return;
    const size_t bar = receiver.find('|');
    if (bar == std::string::npos) return;
    std::string head = receiver.substr(5, bar - 5);
    head = head.substr(0, head.find('<'));
    if (class_counts_[head] < 2) return;
    const std::string* owner = local_classes_.find(head, at);
    if (!owner) return;
    auto node = local_class_nodes_.find(*owner);
    if (node == local_class_nodes_.end()) return;
    const size_t next = receiver.find('|', bar + 1);
    const std::string field = receiver.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
    const JsonValue& extra = nodes_[node->second].extra;
    auto fields = extra.find(kFieldTypesKey);
    if (fields == extra.end() || !fields->is_object()) return;
    auto type = fields->find(field);
    if (type == fields->end() || !type->is_string()) return;
    receiver = "type:" + type->get<std::string>() + (next == std::string::npos ? std::string() : receiver.substr(next));
  }

  // The class of a variable declared of `type` and initialized by `value`
  // (may be none): a local declared `var` is of its initializer's class
  // when the initializer shows it (`new C()`, a cast, a string literal,
  // another variable of a known class), else of none known.
  std::string variable_type(TSNode type, std::optional<TSNode> value) {
    if (!is_kind(type, "type_identifier") || node_bytes(type, ctx_.source) != "var") return declared_type(type);
    while (value && is_kind(*value, "parenthesized_expression")) value = first_named_child(*value);
    if (!value) return {};
    if (is_one_of(*value, {"object_creation_expression", "cast_expression"})) {
      auto t = child_by_field(*value, "type");
      return t ? declared_type(*t) : std::string();
    }
    if (is_one_of(*value, {"string_literal", "text_block"})) return "String";
    if (is_kind(*value, "identifier")) {
      const std::string* bound = bindings_.find(node_bytes(*value, ctx_.source), ts_node_start_byte(*value));
      return bound ? *bound : std::string();
    }
    return {};
  }

  // The type parameter `n` of `decl`, bound from its own place to the end
  // of `decl` (a later parameter's bound may name it).
  void type_parameter(TSNode n, TSNode decl) {
    std::optional<TSNode> id;
    for_each_child(n, [&](TSNode c) {
      if (is_one_of(c, {"type_identifier", "identifier"})) {
        id = c;
        return false;
      }
      return true;
    });
    if (!id) return;
    std::string bound = "Object";
    if (auto b = find_child_of_kind(n, "type_bound"))
      if (auto first = first_named_child(*b)) bound = declared_type(*first);
    type_parameters_.bind(node_bytes(*id, ctx_.source), std::move(bound), ts_node_start_byte(n),
                          ts_node_end_byte(decl));
  }

  // A method's or lambda's formal parameter, bound in `owner`.
  void bind_parameter(TSNode param, TSNode owner, const Scope&) {
    std::string type;
    std::string arguments;
    if (auto t = child_by_field(param, "type")) {
      type = variable_type(*t, std::nullopt);
      arguments = written_type_arguments(*t);
    }
    if (auto name = child_by_field(param, "name"); name && is_kind(*name, "identifier"))
      bind_variable(*name, type, std::move(arguments), ts_node_start_byte(owner), ts_node_end_byte(owner));
  }

  // Binds the variable `name` to its declared class (bindings_) and the
  // type arguments its declared type writes (type_arguments_, empty for
  // none) from `start` to `end`.
  void bind_variable(TSNode name, const std::string& type, std::string arguments, uint32_t start, uint32_t end) {
    const std::string_view text = node_bytes(name, ctx_.source);
    bindings_.bind(text, type, start, end);
    type_arguments_.bind(text, std::move(arguments), start, end);
  }

  // The type arguments a variable's declared type writes ("VetoableChangeListener"
  // of EventListenerSupport<VetoableChangeListener>); empty for none, for
  // `var`, and where one is a type parameter in scope, which names no class.
  std::string written_type_arguments(TSNode type) {
    if (!is_kind(type, "generic_type")) return {};
    std::string arguments = java_type_arguments(node_text(type, ctx_.source));
    const uint32_t at = ts_node_start_byte(type);
    for (std::string_view rest = arguments;;) {
      const size_t comma = rest.find(',');
      const std::string_view a = rest.substr(0, comma);
      if (a.empty() || type_parameters_.find(a, at)) return {};
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return arguments;
  }

  // A varargs parameter (T... rest) is an array, whose methods are Object's.
  void bind_spread_parameter(TSNode param, TSNode owner) {
    std::string element;
    for_each_child(param, [&](TSNode c) {
      if (!ts_node_is_named(c) || is_one_of(c, {"modifiers", "variable_declarator"})) return true;
      element = java_declared_type(c, ctx_.source);
      if (element.empty()) element = node_text(c, ctx_.source);  // a primitive
      return false;
    });
    if (auto declarator = find_child_of_kind(param, "variable_declarator"))
      if (auto name = child_by_field(*declarator, "name"); name && is_kind(*name, "identifier"))
        bind_variable(*name, std::string(type_without_arguments(element)) + "[]", {}, ts_node_start_byte(owner),
                      ts_node_end_byte(owner));
  }

  // The qualified name of the method a call in `scope` is made in; the
  // file's for one outside any method (a field's initializer).
  std::string caller_of(const Scope& scope) const {
    OptText parent = present(scope.parent) ? scope.parent : std::nullopt;
    return scope.method ? qualified_name(*ctx_.path, parent, *scope.method) : *ctx_.path;
  }

  std::string contains_source(const OptText& parent) const {
    return present(parent) ? *ctx_.path + "::" + *parent : *ctx_.path;
  }

  void class_node(TSNode decl, const std::string& name, const OptText& parent_in) {
    OptText parent = present(parent_in) ? parent_in : std::nullopt;
    std::string_view kind = kind_of(decl);
    std::string role;
    if (kind == "interface_declaration" || kind == "annotation_type_declaration") {
      // An annotation type is an interface whose elements are its methods.
      role = "interface";
    } else if (kind == "enum_declaration") {
      role = "enum";
    } else if (kind == "record_declaration") {
      role = "record";
    } else {
      role = "class";
      if (auto mods = find_child_of_kind(decl, "modifiers")) {
        std::string text = node_text(*mods, ctx_.source);
        for (std::string_view word : split_unicode_space(text))
          if (word == "abstract") role = "abstract_class";
      }
    }
    JsonValue extra = {{"type_role", role}};
    if (role == "interface") {
      extra["is_abstract"] = true;
      extra["is_contract"] = true;
    } else if (role == "abstract_class") {
      extra["is_abstract"] = true;
    } else if (role == "enum" || role == "record") {
      extra["container_role"] = "data_container";
      extra["value_semantics"] = true;
    }
    if (auto params = find_child_of_kind(decl, "type_parameters")) {
      std::string names;
      for_each_child(*params, [&](TSNode p) {
        if (!is_kind(p, "type_parameter")) return true;
        if (auto id = child_text_of_kinds(p, ctx_.source, "type_identifier", "identifier")) {
          if (!names.empty()) names += ',';
          names += *id;
        }
        return true;
      });
      if (!names.empty()) extra[kTypeParametersKey] = std::move(names);
    }
    std::string qn = qualified_name(*ctx_.path, parent, name);
    ParsedNode node;
    node.kind = NodeKind::Class;
    node.name = name;
    node.file_path = ctx_.path;
    node.line_start = start_line(decl);
    node.line_end = end_line(decl);
    node.column_start = start_column(decl);
    node.column_end = end_column(decl);
    node.language = std::string(kLanguage);
    node.parent_name = parent;
    node.extra = std::move(extra);
    // Its access, as a method's: a private member class is reached only
    // from inside its top-level class (and so are its methods,
    // kJavaFilePrivateKey).
    if (auto mods = find_child_of_kind(decl, "modifiers"))
      for_each_child(*mods, [&](TSNode m) {
        if (is_one_of(m, {"public", "protected", "private"})) node.modifiers = std::string(kind_of(m));
        return true;
      });
    nodes_.push_back(std::move(node));
    add_edge(EdgeKind::Contains, contains_source(parent), qn, start_line(decl));

    for_each_child(decl, [&](TSNode clause) {
      std::string_view ck = kind_of(clause);
      if (ck == "superclass")
        if (auto base = first_named_child(clause)) {
          std::string written(type_without_arguments(declared_type(*base)));
          if (!written.empty()) superclasses_[ts_node_start_byte(decl)] = std::move(written);
        }
      std::string_view relationship = ck == "superclass"           ? "extends"
                                      : ck == "super_interfaces"   ? "implements"
                                      : ck == "extends_interfaces" ? "extends"
                                                                   : "";
      if (relationship.empty()) return true;
      for (const auto& [target, declared] : super_types(clause)) {
        JsonValue e = {{"relationship_role", relationship}, {"syntax_source", kind}};
        if (!declared.empty()) e[kDeclaredTypeKey] = type_without_arguments(declared);
        if (std::string args = java_type_arguments(target); !args.empty()) e[kTypeArgumentsKey] = std::move(args);
        add_edge(relationship == "implements" ? EdgeKind::Implements : EdgeKind::Inherits, qn, target,
                 start_line(decl), std::move(e));
      }
      return true;
    });
  }

  // The super types a clause names, each with the class it names as
  // written: a generic or plain type contributes its whole text; a
  // qualified type (a.b.Base) contributes its last segment once; anything
  // else is searched below.
  std::vector<std::pair<std::string, std::string>> super_types(TSNode clause) {
    std::vector<std::pair<std::string, std::string>> out;
    std::vector<TSNode> stack;
    push_children_reversed(clause, stack, [&](TSNode child) { return child; });
    while (!stack.empty()) {
      TSNode n = stack.back();
      stack.pop_back();
      if (is_one_of(n, {"generic_type", "type_identifier"})) {
        out.emplace_back(node_text(n, ctx_.source), declared_type(n));
      } else if (is_kind(n, "scoped_type_identifier")) {
        if (auto last = last_identifier_text(n, ctx_.source)) out.emplace_back(*last, declared_type(n));
      } else {
        push_children_reversed(n, stack, [&](TSNode child) { return child; });
      }
    }
    return out;
  }

  void method_node(TSNode decl, const std::string& name, const OptText& parent_in) {
    OptText parent = present(parent_in) ? parent_in : std::nullopt;
    std::string qn = qualified_name(*ctx_.path, parent, name);
    ParsedNode node;
    node.kind = NodeKind::Function;
    node.name = name;
    node.file_path = ctx_.path;
    node.line_start = start_line(decl);
    node.line_end = end_line(decl);
    node.column_start = start_column(decl);
    node.column_end = end_column(decl);
    node.language = std::string(kLanguage);
    node.parent_name = parent;
    if (auto params = find_child_of_kind(decl, "formal_parameters")) node.params = node_text(*params, ctx_.source);
    // The class of the declared result, and the access a member declares:
    // what the store's type pass follows a call's result by and keeps a
    // private member to its class by.
    if (auto returns = child_by_field(decl, "type")) {
      std::string type = declared_type(*returns, false);
      if (!type.empty()) node.return_type = std::move(type);
      else if (is_kind(*returns, "type_identifier") && !declares_type_parameter(decl, node_bytes(*returns, ctx_.source)))
        node.extra[kResultParameterKey] = node_text(*returns, ctx_.source);  // a class's type parameter
    }
    if (auto mods = find_child_of_kind(decl, "modifiers")) {
      for_each_child(*mods, [&](TSNode m) {
        if (is_one_of(m, {"public", "protected", "private"})) node.modifiers = std::string(kind_of(m));
        if (is_kind(m, "static")) node.extra[kJavaStaticKey] = true;
        if (is_kind(m, "marker_annotation"))
          if (auto n = child_by_field(m, "name"); n && node_bytes(*n, ctx_.source) == "Override")
            node.extra[kOverrideKey] = true;
        return true;
      });
    }
    nodes_.push_back(std::move(node));
    add_edge(EdgeKind::Contains, contains_source(parent), qn, start_line(decl));
  }

  void import_edge(TSNode decl) {
    std::string text(trim_unicode(node_text(decl, ctx_.source)));
    std::string_view v = text;
    bool is_static = false;
    while (v.starts_with("import")) v = trim_unicode(v.substr(6));
    while (v.starts_with("static")) {
      v = trim_unicode(v.substr(6));
      is_static = true;
    }
    while (!v.empty() && v.back() == ';') v = trim_unicode(v.substr(0, v.size() - 1));
    if (v.empty()) return;
    std::string name(v);
    std::string written = is_static ? "static " + name : name;
    std::string target = name;
    if (!name.ends_with(".*")) {
      if (auto path = resolve_java_import(name, *ctx_.path, ctx_.repo_root, ctx_.probes)) {
        target = *path;
      } else if (size_t dot = name.rfind('.'); dot != std::string::npos) {
        auto outer = resolve_java_import(name.substr(0, dot), *ctx_.path, ctx_.repo_root, ctx_.probes);
        if (outer) target = *outer;
      }
    }
    // Spaces and comments inside the name are no part of it.
    std::erase_if(written, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    if (is_static) written.insert(6, " ");
    add_edge(EdgeKind::ImportsFrom, *ctx_.path, target, start_line(decl), JsonValue{{kJavaImportKey, written}});
  }

  void call_edges(TSNode call, const Scope& scope) {
    OptText parent = present(scope.parent) ? scope.parent : std::nullopt;
    std::string source = caller_of(scope);
    if (auto name = java_method_name(call, ctx_.source)) call_edge(call, source, *name, parent, scope.anonymous);

    // The callee is the text before the arguments, joined; the receiver of
    // a long chain holds the whole chain before it, so the text is read
    // only when it is short enough to be a bridge.
    std::vector<std::string_view> pieces;
    std::optional<TSNode> arguments;
    for_each_child(call, [&](TSNode child) {
      if (is_kind(child, "argument_list")) {
        arguments = child;
        return false;
      }
      pieces.push_back(node_bytes(child, ctx_.source));
      return true;
    });
    std::optional<std::string> key = joined_text_within(std::move(pieces), longest_bridge_callee(kBridgeApis));
    if (!key || key->empty()) return;
    const BridgeApi* api = find_bridge_api(kBridgeApis, *key);
    if (!api) return;

    OptText literal;
    if (arguments) {
      std::optional<TSNode> first = first_argument(*arguments);
      if (first && is_kind(*first, "string_literal")) literal = java_string_text(*first);
    }
    edges_.push_back(runtime_bridge_edge(source, *key, BridgeArgument{literal}, ctx_.path, start_line(call),
                                         api->role, api->kind, kLanguage));
  }

  // The CALLS edge of a method invocation, by the shape of its receiver:
  // none (a method of the class or a static import), this (the enclosing
  // class's method), super, a variable of a declared class, a class name
  // (a static call), `new C(...)`, or a value of unknown class. A class is
  // named only when the file declares it; a static call on a platform class
  // calls none of the repository's methods.
  void call_edge(TSNode call, const std::string& source, std::string name, const OptText& parent,
                 int32_t anonymous) {
    auto object = child_by_field(call, "object");
    JsonValue extra = JsonValue::object();
    std::optional<CallForm> form;
    std::string type;
    bool own_body = false;  // a method the receiver's anonymous class declares
    if (!object) {
      form = CallForm::Implicit;
    } else if (is_kind(*object, "this")) {
      if (parent) type = *parent;
      else form = CallForm::Member;
    } else if (is_kind(*object, "super")) {
      form = CallForm::Super;
    } else if (is_kind(*object, "identifier")) {
      std::string_view receiver = node_bytes(*object, ctx_.source);
      if (const std::string* bound = bindings_.find(receiver, ts_node_start_byte(call))) {
        std::string_view cls = type_without_arguments(*bound);
        if (classes_.contains(cls)) type = cls;
        else form = CallForm::Member;
      } else if (classes_.contains(receiver)) {
        type = receiver;
      } else if (is_platform_class(receiver)) {
        extra[kCalleeBindingKey] = "builtin";
      } else {
        form = CallForm::Member;
      }
    } else if (is_kind(*object, "object_creation_expression") && parent &&
               anonymous_body_declares(*object, name, call)) {
      // new C() { void m() {...} }.m(): the anonymous class's own method,
      // stored as the enclosing class's, as a call of it in its body.
      type = *parent;
      own_body = true;
    } else if (is_kind(*object, "object_creation_expression")) {
      std::string created;
      if (auto t = child_by_field(*object, "type")) created = declared_type(*t);
      std::string_view cls = type_without_arguments(created);
      if (classes_.contains(cls)) type = cls;
      else form = CallForm::Member;
    } else {
      form = CallForm::Member;
    }
    // A call on a local class known by its method (see handle), or without
    // receiver in one: placed once the file's members are all known.
    std::string local;
    if (type.find('.') != std::string::npos) {
      local = std::move(type);  // this.m() in such a class
    } else if (!type.empty() && class_counts_[type] > 1) {
      if (const std::string* q = local_classes_.find(type, ts_node_start_byte(call))) local = *q;
    } else if (!object && present(parent) && parent->find('.') != std::string::npos) {
      local = *parent;
    }
    if (!local.empty()) {
      type.clear();
      if (!form) form = CallForm::Member;
      local_calls_.push_back({edges_.size(), std::move(local), name});
    }
    if (!type.empty()) name = type + "::" + name;
    // What the receiver is, for the store's type pass to follow into other
    // files (the walker knows only the file's own classes).
    const uint32_t call_at = ts_node_start_byte(call);
    const JavaBoundType bound = [&](TSNode identifier) -> std::string {
      const std::string* type = bindings_.find(node_bytes(identifier, ctx_.source), call_at);
      return type ? *type : std::string();
    };
    record_arguments(call, bound, extra);
    if (own_body) {
      extra[kReceiverKey] = "anonymous";
    } else if (anonymous >= 0 && (!object || is_kind(*object, "this"))) {
      // The anonymous class's own base comes before the enclosing class:
      // "anonymous:Base" for the type pass, plain "anonymous" (left to the
      // name passes) for a method the body declares itself or a base not
      // written as a class.
      extra[kReceiverKey] = anonymous_head(anonymous, name);
    } else if (object && !extra.contains(kCalleeBindingKey)) {
      const uint32_t at = ts_node_start_byte(call);
      auto name_head = [&](TSNode identifier) -> OptText {
        std::string_view text = node_bytes(identifier, ctx_.source);
        if (const std::string* bound = bindings_.find(text, at)) {
          if (bound->empty()) return std::nullopt;
          // A generic class's type arguments, which its methods' results
          // may be: "type:Support<Listener>" (java_types.h).
          const std::string* arguments = type_arguments_.find(text, at);
          if (arguments && !arguments->empty() && bound->ends_with("<>"))
            return "type:" + bound->substr(0, bound->size() - 1) + *arguments + ">";
          return "type:" + *bound;
        }
        return "name:" + std::string(text);
      };
      if (auto receiver = java_receiver(object, ctx_.source, name_head, bound)) {
        // The type arguments matter only to a call on a result; a call on
        // the variable itself keeps the "<>" mark alone.
        if (receiver->starts_with("type:") && receiver->ends_with('>') && !receiver->ends_with("<>") &&
            receiver->find('|') == std::string::npos)
          receiver->replace(receiver->find('<') + 1, std::string::npos, ">");
        fold_local_field(*receiver, at);
        // A chain that starts with a call without receiver in an anonymous
        // class's body starts at its base too. One that starts with a
        // method the body declares itself keeps its head: the body's
        // methods are stored as the enclosing class's, whose declared
        // results the type pass follows from there.
        // super in an anonymous class's body is its base, whose own
        // methods count (the body's methods are stored as the enclosing
        // class's, whose bases are others).
        if (anonymous >= 0 && !anonymous_[anonymous].base.empty() && receiver->starts_with("super") &&
            (receiver->size() == 5 || (*receiver)[5] == '|'))
          *receiver = "type:" + anonymous_[anonymous].base + receiver->substr(5);
        if (anonymous >= 0 && (receiver->starts_with("implicit|") || receiver->starts_with("this|"))) {
          const size_t bar = receiver->find('|');
          const size_t end = receiver->find('|', bar + 1);
          std::string_view first = std::string_view(*receiver).substr(bar + 1, end == std::string::npos ? end : end - bar - 1);
          if (first.ends_with(')')) {
            first = first.substr(0, first.find_first_of("(<"));
            std::string head = anonymous_head(anonymous, first);
            if (head != "anonymous") *receiver = std::move(head) + receiver->substr(bar);
          }
        }
        extra[kReceiverKey] = std::move(*receiver);
      } else {
        extra[kReceiverKey] = std::string(kValueReceiver);
      }
    }
    if (parent && source == *ctx_.path) extra[kCallerClassKey] = *parent;
    add_edge(EdgeKind::Calls, source, std::move(name), start_line(call), std::move(extra));
    if (form) set_call_form(edges_.back(), *form);
  }

  // The number of arguments of a call or creation and their types, when
  // one is known, into `extra`.
  void record_arguments(TSNode call, const JavaBoundType& bound, JsonValue& extra) {
    auto args = child_by_field(call, "arguments");
    if (!args) return;
    int64_t count = 0;
    std::string types;
    bool any_type = false;
    for_each_child(*args, [&](TSNode a) {
      if (!ts_node_is_named(a) || is_one_of(a, {"line_comment", "block_comment"})) return true;
      ++count;
      if (count > 1) types += ',';
      std::string type = java_argument_type(a, ctx_.source, bound);
      any_type = any_type || type != "?";
      types += type;
      return true;
    });
    extra[kArgumentCountKey] = count;
    if (any_type) extra[kArgumentTypesKey] = types;
  }

  // The CALLS edge of `new C(...)`: named C, with the class as written for
  // the type pass (kCreationHead). A type parameter names no class.
  void creation_edge(TSNode creation, const Scope& scope) {
    auto type = child_by_field(creation, "type");
    if (!type) return;
    std::string written(type_without_arguments(java_declared_type(*type, ctx_.source)));
    if (written.empty() || written.ends_with("[]") || declared_type(*type).empty()) return;
    // A local class whose name the file declares again is known by its
    // method (see handle): its node is named here.
    if (class_counts_[written] > 1)
      if (const std::string* local = local_classes_.find(written, ts_node_start_byte(creation))) {
        add_edge(EdgeKind::Calls, caller_of(scope), *ctx_.path + "::" + *local, start_line(creation));
        return;
      }
    constructor_edge(creation, std::move(written), scope);
  }

  // `this(...)` in a constructor runs one of its own class, `super(...)`
  // one of the class its extends clause names (none written: Object's):
  // an edge as new C(...) gives.
  void constructor_call_edge(TSNode call, const Scope& scope) {
    auto which = child_by_field(call, "constructor");
    if (!which || !present(scope.parent) || !scope.method) return;
    std::string written;
    if (is_kind(*which, "this")) {
      auto own = class_nodes_.find(scope.class_start);
      if (own == class_nodes_.end()) return;
      written = nodes_[own->second].name;
    } else if (is_kind(*which, "super") && !child_by_field(call, "object")) {
      auto base = superclasses_.find(scope.class_start);
      if (base == superclasses_.end()) return;
      written = base->second;
    }
    if (!written.empty()) constructor_edge(call, std::move(written), scope);
  }

  // The CALLS edge of a constructor call of the class `written`.
  void constructor_edge(TSNode creation, std::string written, const Scope& scope) {
    const size_t dot = written.rfind('.');
    std::string name = dot == std::string::npos ? written : written.substr(dot + 1);
    std::string source = caller_of(scope);
    const uint32_t at = ts_node_start_byte(creation);
    const JavaBoundType bound = [&](TSNode identifier) -> std::string {
      const std::string* t = bindings_.find(node_bytes(identifier, ctx_.source), at);
      return t ? *t : std::string();
    };
    JsonValue extra = JsonValue::object();
    record_arguments(creation, bound, extra);
    // In an anonymous class's body the base's member classes come first:
    // "new:Written|Base".
    std::string receiver = std::string(kCreationHead) + written;
    if (scope.anonymous >= 0 && !anonymous_[scope.anonymous].base.empty())
      receiver += "|" + anonymous_[scope.anonymous].base;
    extra[kReceiverKey] = std::move(receiver);
    if (present(scope.parent) && !scope.method) extra[kCallerClassKey] = *scope.parent;
    add_edge(EdgeKind::Calls, std::move(source), std::move(name), start_line(creation), std::move(extra));
    // A class, never a member of the caller's class (its constructor
    // shares the name): the file's top-level classes are the only
    // definitions the file's own rewrite may give it.
    set_call_form(edges_.back(), CallForm::Bare);
  }

  // Whether the body of the anonymous class `creation` makes (new C() {
  // ... }) declares a method `name` taking the arguments of `call`.
  bool anonymous_body_declares(TSNode creation, std::string_view name, TSNode call) const {
    auto body = find_child_of_kind(creation, "class_body");
    auto args = child_by_field(call, "arguments");
    if (!body || !args) return false;
    int arguments = 0;
    for_each_child(*args, [&](TSNode a) {
      arguments += ts_node_is_named(a) && !is_one_of(a, {"line_comment", "block_comment"});
      return true;
    });
    bool declares = false;
    for_each_child(*body, [&](TSNode member) {
      if (!is_kind(member, "method_declaration") || java_method_name(member, ctx_.source) != name) return true;
      int fixed = 0;
      bool varargs = false;
      if (auto params = find_child_of_kind(member, "formal_parameters"))
        for_each_child(*params, [&](TSNode p) {
          fixed += is_kind(p, "formal_parameter");
          varargs = varargs || is_kind(p, "spread_parameter");
          return true;
        });
      declares = arguments == fixed || (varargs && arguments >= fixed);
      return !declares;
    });
    return declares;
  }

  // The receiver of a call of `name` without receiver in the anonymous
  // class `at`.
  std::string anonymous_head(int32_t at, std::string_view name) const {
    const AnonymousClass& c = anonymous_[at];
    if (c.base.empty() || c.methods.contains(name)) return "anonymous";
    return "anonymous:" + c.base;
  }

  // The text of a string literal, or nullopt when it holds interpolation
  // (a text block with escapes is still plain text).
  OptText java_string_text(TSNode literal) const {
    if (auto fragment = find_child_of_kind(literal, "string_fragment")) return node_text(*fragment, ctx_.source);
    return unquote_literal(node_text(literal, ctx_.source));
  }

  void add_edge(EdgeKind kind, std::string source, std::string target, int64_t line,
                JsonValue extra = JsonValue::object()) {
    append_edge(edges_, ctx_.path, kind, std::move(source), std::move(target), line, std::move(extra));
  }

  const JavaWalkContext& ctx_;
  std::vector<ParsedNode>& nodes_;
  std::vector<ParsedEdge>& edges_;
  ChildStack<Scope> stack_;
  RangeBindings<std::string> bindings_;  // variables and their declared classes (empty when not a class)
  RangeBindings<std::string> type_arguments_;  // variables and their declared types' type arguments, "A,B"
  StringSet classes_;                    // classes the file declares
  RangeBindings<std::string> type_parameters_;  // type parameters in scope -> their first bound as declared_type gives it
  std::unordered_map<uint32_t, size_t> class_nodes_;  // a class's start byte -> its node's index
  std::unordered_map<uint32_t, std::string> superclasses_;  // a class's start byte -> its extends clause's class
  struct AnonymousClass {
    std::string base;  // as written, without type arguments
    StringSet methods;  // the methods its body declares
  };
  std::vector<AnonymousClass> anonymous_;
  std::unordered_map<uint32_t, std::string> element_lambdas_;  // a lambda's start byte -> its parameter's class
  std::unordered_map<uint32_t, int32_t> anonymous_bodies_;  // start bytes of anonymous classes' bodies -> anonymous_
  StringMap<int> class_counts_;                         // the file's class declarations by name
  StringMap<size_t> local_class_nodes_;                 // local classes known by their method -> node index
  RangeBindings<std::string> local_classes_;            // local classes known by their method -> their members' parent
  struct LocalCall {
    size_t edge;        // index in edges_
    std::string owner;  // the local class's members' parent name
    std::string name;
  };
  std::vector<LocalCall> local_calls_;
};

}  // namespace

void walk_java_node(TSNode root, const JavaWalkContext& ctx, std::vector<ParsedNode>& nodes,
                    std::vector<ParsedEdge>& edges) {
  JavaWalker(ctx, nodes, edges).walk(root);
}

}  // namespace holvek::parser
