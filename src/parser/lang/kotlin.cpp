// kotlin.cpp: the Kotlin walker. Class nodes for class and object
// declarations (data classes as records; a companion object's members are
// its class's) with one INHERITS edge per supertype, Function nodes,
// CONTAINS, IMPORTS_FROM and CALLS edges, and runtime bridges. Call targets
// are bare names with the form of the call, resolved later by the
// dispatcher, but for this.m(), the class's own. For the store's pass over
// the repository's Kotlin types (kotlin_types.h) it records each call's
// receiver (locals and parameters are bound to their declared class or to
// what their initializer is), each class's property types, each function's
// declared result, arities and privacy, each import and supertype as
// written, and the file's package names. An explicit stack replaces
// recursion.
#include "parser/lang/kotlin.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "parser/call_form.h"
#include "parser/namespaces.h"
#include "parser/runtime_bridge.h"
#include "parser/text.h"
#include "parser/lang/descendant_text.h"
#include "parser/lang/java_types.h"  // kArgumentTypesKey, the key the typed-call pass reads
#include "parser/lang/kotlin_types.h"
#include "parser/lang/range_bindings.h"
#include "parser/lang/walk_support.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "kotlin";

// The most lambdas' sources one "scoped:" description holds (nested
// lambdas each passed to a function its outer lambda's receiver declares).
constexpr size_t kMaxScopedLevels = 4;

constexpr BridgeApi kBridgeApis[] = {
    {"System.load", "loads_shared_library", "ffi"},
    {"System.loadLibrary", "loads_shared_library", "ffi"},
    {"File.readText", "reads_file", "file_io"},
    {"File.readLines", "reads_file", "file_io"},
    {"File.bufferedReader", "reads_file", "file_io"},
    {"Files.readString", "reads_file", "file_io"},
    {"Files.readAllBytes", "reads_file", "file_io"},
    {"File.writeText", "writes_file", "file_io"},
    {"Files.write", "writes_file", "file_io"},
    {"Files.writeString", "writes_file", "file_io"},
    {"ProcessBuilder.start", "invokes_binary", "subprocess"},
    {"Runtime.getRuntime().exec", "invokes_binary", "subprocess"},
};

using OptText = std::optional<std::string>;

struct Scope {
  OptText enclosing_class;
  OptText function;
  uint32_t block_end = UINT32_MAX;  // end byte of the block a local declared here lives in
  // Inside a lambda or object expression: a call without receiver, this
  // and a name may reach that one's receiver, which the walker does not know.
  bool foreign_receiver = false;
  uint32_t class_start = 0;  // start byte of the enclosing class declaration (UINT32_MAX: none)
  bool members = false;      // directly in a class body: a property here is the class's
  // Inside a lambda that may have a receiver, or an object expression: a
  // call without receiver may reach a member of that, which the walker
  // does not know, before the class's own.
  bool receiver_lambda = false;
  // In such lambdas only, nested in a function of a class or file whose
  // own implicit receivers the walker knows (no companion, extension or
  // object expression between): a call without receiver reaches the
  // lambdas' receivers first, then what it would reach outside them.
  bool lambda_implicit = false;
  // In an extension function: the simple name of the class it extends.
  OptText extended{};
  // In an extension function declared where the walker knows the implicit
  // receivers (not in a lambda, object or companion): the class it
  // extends as written, whose value is the first implicit receiver.
  std::string extension_receiver{};
  // In a lambda that may have a receiver, the innermost: its "scoped:"
  // description in lambda_sources_ (-1: none known).
  int32_t lambda_source = -1;
  // In lambdas made in an extension function whose sources the walker
  // names all (a lambda passed there, one nested in it passed to a call
  // it describes): the class the function extends as written, whose value
  // comes after the lambdas' receivers. Empty elsewhere.
  std::string extension_lambdas{};
  // In a companion object's body (not a class nested in it).
  bool companion = false;
  // In a function of a companion object (not an extension), and its
  // lambdas and local functions.
  bool companion_function = false;

  bool operator==(const Scope&) const = default;
};

// Whether the declaration has the modifier of that kind and text
// (visibility_modifier "private", member_modifier "override").
bool has_modifier(TSNode decl, std::string_view source, std::string_view kind, std::string_view text) {
  bool found = false;
  if (auto mods = find_child_of_kind(decl, "modifiers")) {
    for_each_child(*mods, [&](TSNode m) {
      if (is_kind(m, kind) && trim_unicode(node_bytes(m, source)) == text) found = true;
      return !found;
    });
  }
  return found;
}

// "expect" or "actual" for a declaration of a multiplatform project;
// empty for another.
std::string_view platform_of(TSNode decl, std::string_view source) {
  if (has_modifier(decl, source, "platform_modifier", "expect")) return "expect";
  if (has_modifier(decl, source, "platform_modifier", "actual")) return "actual";
  return {};
}

// Whether an annotation of the declaration names a test a framework runs
// (@Test, @org.junit.Test, @ParameterizedTest(...)).
bool annotated_test(TSNode decl, std::string_view source) {
  bool found = false;
  if (auto mods = find_child_of_kind(decl, "modifiers")) {
    for_each_child(*mods, [&](TSNode m) {
      if (!is_kind(m, "annotation")) return true;
      std::string_view text = trim_unicode(node_bytes(m, source));
      if (text.starts_with('@')) text.remove_prefix(1);
      text = text.substr(0, text.find('('));
      if (size_t dot = text.rfind('.'); dot != std::string_view::npos) text.remove_prefix(dot + 1);
      text = trim_unicode(text);
      found = text == "Test" || text == "ParameterizedTest" || text == "RepeatedTest" || text == "TestFactory";
      return !found;
    });
  }
  return found;
}

bool is_private(TSNode decl, std::string_view source) {
  return has_modifier(decl, source, "visibility_modifier", "private");
}

// The user type a delegation specifier names.
std::optional<TSNode> supertype_node(TSNode specifier) {
  std::optional<TSNode> user_type;
  for_each_child(specifier, [&](TSNode child) {
    if (is_kind(child, "user_type")) {
      user_type = child;
    } else if (is_one_of(child, {"constructor_invocation", "explicit_delegation"})) {
      user_type = find_child_of_kind(child, "user_type");
    }
    return !user_type;
  });
  return user_type;
}

// The supertype a delegation specifier names: the last type identifier of
// its user type (a.b.Base gives Base; Base<Foo> gives Base).
OptText supertype_name(TSNode specifier, std::string_view source) {
  std::optional<TSNode> user_type = supertype_node(specifier);
  if (!user_type) return std::nullopt;
  OptText name;
  for_each_child(*user_type, [&](TSNode child) {
    if (is_kind(child, "type_identifier")) name = node_text(child, source);
    return true;
  });
  return name;
}

// The plain text of a string literal argument, or nullopt when it holds
// an interpolation (its text is only known at run time).
OptText literal_text(TSNode literal, std::string_view source) {
  bool interpolated = false;
  for_each_child(literal, [&](TSNode child) {
    if (is_one_of(child, {"interpolated_identifier", "interpolated_expression"})) interpolated = true;
    return !interpolated;
  });
  if (interpolated) return std::nullopt;
  if (auto content = find_descendant_of_kind(literal, "string_content")) return node_text(*content, source);
  return unquote_literal(node_text(literal, source));
}

class KotlinWalker {
 public:
  KotlinWalker(std::string_view source, const SharedPath& path, std::vector<ParsedNode>& nodes,
               std::vector<ParsedEdge>& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    // The file's type parameters, which name no class, and type aliases,
    // which the store's pass cannot follow: a use may come before them.
    // The same walk gathers the package names and counts what the main
    // walk records, so that the node and edge lists are sized once rather
    // than copied as they grow.
    std::vector<std::string> packages;
    size_t declarations = 0;
    size_t edge_sources = 0;
    walk_descendants(root, [&](TSNode n) {
      std::string_view kind = kind_of(n);
      if (kind == "type_parameter") {
        if (auto id = find_child_of_kind(n, "type_identifier")) type_parameters_.insert(node_text(*id, source_));
      } else if (kind == "type_alias") {
        if (auto id = find_child_of_kind(n, "type_identifier")) {
          aliases_.push_back(node_text(*id, source_));
          if (find_child_of_kind(n, "function_type")) function_aliases_.push_back(aliases_.back());
          if (auto aliased = find_child_of_kind(n, "user_type"))
            if (std::string written = declared_type(*aliased); !written.empty()) {
              alias_classes_[aliases_.back()] = written;
              if (declared_actual(n)) actual_aliases_[aliases_.back()] = std::move(written);
            }
        }
      } else if (kind == "package_header") {
        append_namespace_name(n, source_, "", {"identifier"}, packages);
      } else if (kind == "class_declaration" || kind == "object_declaration" || kind == "function_declaration") {
        ++declarations;
        if (kind != "function_declaration")
          if (auto id = find_child_of_kind(n, "type_identifier")) ++class_counts_[node_text(*id, source_)];
      } else if (kind == "call_expression" || kind == "import_header" || kind == "delegation_specifier" ||
                 ts_node_is_error(n)) {
        ++edge_sources;
      }
      return Visit::Descend;
    });
    nodes_.reserve(nodes_.size() + declarations);
    edges_.reserve(edges_.size() + declarations + edge_sources);
    if (!aliases_.empty() && !nodes_.empty()) nodes_.front().extra[kKotlinTypeAliasesKey] = aliases_;
    if (!function_aliases_.empty() && !nodes_.empty())
      nodes_.front().extra[kKotlinFunctionAliasesKey] = function_aliases_;
    if (!actual_aliases_.is_null() && !nodes_.empty())
      nodes_.front().extra[kKotlinActualAliasesKey] = std::move(actual_aliases_);
    if (!alias_classes_.is_null() && !nodes_.empty())
      nodes_.front().extra[kKotlinAliasClassesKey] = std::move(alias_classes_);
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
    mark_shadowed_classes();
    mark_sam_conversions();
    unmatched_named_calls();
    extended_members();
    mark_arities();
    set_file_namespaces(nodes_, packages);
  }

 private:
  void push_children(TSNode node, const Scope& scope) { stack_.push_children(node, scope); }

  // `class A : I by d {`: the grammar reads the class body as a lambda
  // passed to a call of the delegate `d`. That call is no call, and its
  // lambda and statements are the class body.
  void note_delegate_body(TSNode decl) {
    if (find_child_of_kind(decl, "class_body")) return;
    std::optional<TSNode> last;
    for_each_child(decl, [&](TSNode c) {
      last = c;
      return true;
    });
    if (!last || !is_kind(*last, "delegation_specifier")) return;
    auto delegation = find_child_of_kind(*last, "explicit_delegation");
    if (!delegation) return;
    std::optional<TSNode> call;
    for_each_child(*delegation, [&](TSNode c) {
      call = c;
      return true;
    });
    if (!call || !is_kind(*call, "call_expression") || !passes_trailing_lambda(*call)) return;
    auto suffix = find_child_of_kind(*call, "call_suffix");
    auto annotated = suffix ? find_child_of_kind(*suffix, "annotated_lambda") : std::nullopt;
    auto lambda = annotated ? find_child_of_kind(*annotated, "lambda_literal") : std::nullopt;
    if (!lambda) return;
    delegate_bodies_.insert(span_key(*call));
    delegate_bodies_.insert(span_key(*lambda));
    auto statements = find_child_of_kind(*lambda, "statements");
    if (!statements) return;
    delegate_bodies_.insert(span_key(*statements));
    // `companion object { ... }` there reads as an infix call of
    // `companion` and `object` with a lambda: that lambda is the
    // companion's body, whose functions are the class's.
    for_each_child(*statements, [&](TSNode c) {
      if (!is_kind(c, "infix_expression")) return true;
      std::vector<TSNode> parts;
      for_each_child(c, [&](TSNode part) {
        if (ts_node_is_named(part)) parts.push_back(part);
        return parts.size() < 4;
      });
      if (parts.size() != 3 || !is_kind(parts[0], "simple_identifier") || node_bytes(parts[0], source_) != "companion" ||
          !is_kind(parts[1], "simple_identifier") || node_bytes(parts[1], source_) != "object" ||
          !is_kind(parts[2], "lambda_literal"))
        return true;
      delegate_companions_.insert(span_key(parts[2]));
      if (auto body = find_child_of_kind(parts[2], "statements")) delegate_bodies_.insert(span_key(*body));
      return true;
    });
  }

  // Whether a function node's arities ("2,1-3,0+") accept `count`
  // arguments (any count when either is not known).
  static bool accepts(const ParsedNode& f, int count) {
    auto it = f.extra.find(kAritiesKey);
    if (count < 0 || it == f.extra.end() || !it->is_string()) return true;
    for (auto [from, to] : kotlin_arity_ranges(it->get_ref<const std::string&>())) {
      if (count >= from && count <= to) return true;
    }
    return false;
  }

  // A call without receiver in an extension function of a class of the
  // file that declares a function of the name taking the arguments: that
  // member is called (the extended value is the implicit receiver, whose
  // members come before extensions and top-level functions).
  void extended_members() {
    if (extension_calls_.empty() && builtin_extension_calls_.empty()) return;
    StringMap<int> classes;  // top-level classes of the file, by name; -1 when two
    StringMap<std::vector<size_t>> members;  // class '\0' name -> functions
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const ParsedNode& n = nodes_[i];
      if (n.kind == NodeKind::Class && !n.parent_name) {
        auto [it, added] = classes.try_emplace(n.name, 1);
        if (!added) it->second = -1;
      } else if (n.kind == NodeKind::Function && n.parent_name && !n.extra.contains(kKotlinLocalKey) &&
                 !n.extra.contains(kKotlinExtensionKey)) {
        members[*n.parent_name + '\0' + n.name].push_back(i);
      }
    }
    // An extension of a class of the file named as a standard-library one
    // (List): its calls without receiver are the extension's calls.
    for (const ExtensionCall& c : builtin_extension_calls_)
      if (classes.contains(c.extended)) set_call_form(edges_[c.edge], CallForm::Implicit);
    for (const ExtensionCall& c : extension_calls_) {
      ParsedEdge& e = edges_[c.edge];
      auto cls = classes.find(c.extended);
      if (cls == classes.end() || cls->second < 0) continue;
      auto it = members.find(c.extended + '\0' + e.target);
      if (it == members.end()) continue;
      bool applies = false;
      for (size_t i : it->second)
        applies = applies || (nodes_[i].modifiers != "private" && accepts(nodes_[i], c.arguments));
      if (applies) e.target = qualified(c.extended, e.target);
    }
  }

  // A call of an interface of the file without receiver is a fun
  // interface's SAM conversion (Maker { ... }): it runs none of the file's
  // definitions, so it is bound outside before calls are matched to them
  // (where no receiver is written, as in a companion object, the store's
  // type pass does not see it).
  // A name the file gives a class too (Taggable.Builder beside a nested
  // class Builder) is not decided here.
  void mark_sam_conversions() {
    StringSet interfaces;
    StringSet others;
    for (const ParsedNode& n : nodes_) {
      if (n.kind != NodeKind::Class) continue;
      if (n.extra.value("type_role", "") == "interface" && !n.extra.contains(kKotlinFactoryKey))
        interfaces.insert(n.name);
      else
        others.insert(n.name);
    }
    for (const std::string& name : others) interfaces.erase(name);
    if (interfaces.empty()) return;
    for (ParsedEdge& e : edges_) {
      if (e.kind != EdgeKind::Calls || e.extra.contains(kReceiverKey) || !interfaces.contains(e.target)) continue;
      if (call_form_of(e) == CallForm::Implicit) e.extra[kCalleeBindingKey] = "external";
    }
  }

  std::string qualified(const OptText& enclosing_class, const std::string& name) const {
    return qualified_name(*path_, enclosing_class, name);
  }

  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "when_expression") bind_when_casts(child);
    if (kind == "if_expression" || kind == "conjunction_expression" || kind == "when_expression")
      narrow_this(child, scope);
    if (kind == "import_header") {
      import_edge(child);
    } else if (kind == "class_declaration" || kind == "object_declaration") {
      if (auto id = find_child_of_kind(child, "type_identifier")) {
        std::string name = node_text(*id, source_);
        class_node(child, name, scope.enclosing_class);
        class_nodes_[ts_node_start_byte(child)] = nodes_.size() - 1;
        class_ends_[ts_node_start_byte(child)] = ts_node_end_byte(child);
        note_delegate_body(child);
        // A nested class whose simple name the file declares again (two
        // classes each nesting a `Builder`) is known by its enclosing class
        // too, so that each has nodes of its own: its members' parent is
        // Outer.Builder. Another keeps its simple name.
        std::string members = scope.enclosing_class && class_counts_[name] > 1 ? *scope.enclosing_class + "." + name
                                                                                : name;
        push_children(child, Scope{std::move(members), std::nullopt, UINT32_MAX, false, ts_node_start_byte(child)});
        return;
      }
    } else if (kind == "function_declaration") {
      if (auto id = find_child_of_kind(child, "simple_identifier")) {
        std::string name = node_text(*id, source_);
        function_node(child, name, scope.enclosing_class);
        const bool local = !scope.members && (scope.function || scope.enclosing_class || scope.foreign_receiver ||
                                              scope.block_end != UINT32_MAX);
        if (local) nodes_.back().extra[kKotlinLocalKey] = true;
        else if (scope.companion) nodes_.back().extra[kKotlinCompanionKey] = true;
        // In an extension function, this and a call without receiver reach
        // the extended value first; but a value of function type has no
        // member but invoke, so such a call reaches what it would outside.
        auto extended = nodes_.back().extra.find(kKotlinExtensionKey);
        const bool extension = extended != nodes_.back().extra.end() &&
                               !(extended->is_string() && extended->get_ref<const std::string&>() == "kotlin.Function");
        Scope inner{scope.enclosing_class, name, ts_node_end_byte(child), scope.foreign_receiver || extension,
                    scope.class_start};
        inner.companion_function = (scope.companion && !local && !extension) || scope.companion_function;
        // A function of an object expression or a lambda: a call without
        // receiver there reaches the object's or the lambdas' receivers
        // first, then what it would outside them.
        if (!extension) {
          inner.lambda_implicit = scope.lambda_implicit;
          inner.receiver_lambda = scope.receiver_lambda;
        }
        if (extension) {
          std::string receiver = nodes_.back().extra[kKotlinExtensionKey].get<std::string>();
          inner.extended = receiver.substr(receiver.rfind('.') == std::string::npos ? 0 : receiver.rfind('.') + 1);
          if (!scope.foreign_receiver) inner.extension_receiver = std::move(receiver);
        }
        bind_parameters(child);
        push_children(child, inner);
        return;
      }
    } else if (kind == "companion_object") {
      // Its functions are its class's, but a call in them without receiver
      // or on this reaches the companion, never an instance of the class.
      Scope inner = scope;
      inner.foreign_receiver = true;
      inner.companion = true;
      push_children(child, inner);
      return;
    } else if (kind == "delegation_specifier") {
      note_constructor_lambda(child, scope);
    } else if (kind == "primary_constructor") {
      constructor_properties(child, scope);
    } else if (kind == "property_declaration") {
      property(child, scope);
      // val Option.label get() = key(): in an extension property's
      // accessors and initializer, this and a call without receiver reach
      // the extended value first, as in an extension function.
      if (auto receiver = extended_type(child)) {
        Scope inner = scope;
        inner.foreign_receiver = true;
        inner.extended = receiver->substr(receiver->rfind('.') == std::string::npos ? 0 : receiver->rfind('.') + 1);
        push_children(child, inner);
        return;
      }
    } else if (kind == "when_expression") {
      // when (val x = ...): x lives in the when.
      if (auto subject = find_child_of_kind(child, "when_subject"))
        if (auto variable = find_child_of_kind(*subject, "variable_declaration"))
          bind_variable(*variable, ts_node_start_byte(child), ts_node_end_byte(child));
    } else if (kind == "lambda_literal" &&
               (delegate_bodies_.contains(span_key(child)) || delegate_companions_.contains(span_key(child)))) {
      // The class body read as the delegate's lambda, or its companion's
      // body read as a lambda in it: its declarations are the class's (a
      // call in the companion reaches no instance of the class).
      Scope inner = scope;
      inner.block_end = ts_node_end_byte(child);
      inner.members = scope.class_start != UINT32_MAX;
      if (delegate_companions_.contains(span_key(child))) {
        inner.foreign_receiver = true;
        inner.companion = true;
      }
      push_children(child, inner);
      return;
    } else if (kind == "lambda_literal" || kind == "object_literal" || kind == "anonymous_function") {
      Scope inner = scope;
      inner.block_end = ts_node_end_byte(child);
      // The lambda of forEach, map, let ... has no receiver.
      if (!plain_lambdas_.contains(span_key(child))) {
        inner.lambda_implicit = !scope.foreign_receiver || scope.lambda_implicit;
        inner.foreign_receiver = true;
        inner.receiver_lambda = true;
        auto source = lambda_source_ids_.find(span_key(child));
        inner.lambda_source = source == lambda_source_ids_.end() ? -1 : source->second;
        inner.extension_lambdas = inner.lambda_source >= 0
                                      ? std::string(scoped_extension(lambda_sources_[inner.lambda_source]))
                                      : std::string();
      }
      inner.members = false;
      // An object expression's properties are its own, not the class's.
      if (kind == "object_literal") inner.class_start = UINT32_MAX;
      if (kind == "anonymous_function") bind_parameters(child);
      auto params = find_child_of_kind(child, "lambda_parameters");
      if (params) {
        for_each_child(*params, [&](TSNode p) {
          bind_variable(p, ts_node_start_byte(child), inner.block_end);
          return true;
        });
      }
      if (auto known = lambda_parameters_.find(span_key(child)); known != lambda_parameters_.end()) {
        // Its one parameter, `it` or named without a type.
        std::optional<TSNode> only;
        int count = 0;
        if (params)
          for_each_child(*params, [&](TSNode p) {
            if (ts_node_is_named(p)) {
              ++count;
              only = p;
            }
            return true;
          });
        std::optional<TSNode> id;
        if (only && count == 1 && is_kind(*only, "variable_declaration") && ts_node_named_child_count(*only) == 1)
          id = find_child_of_kind(*only, "simple_identifier");
        if (!params) bindings_.bind("it", known->second, ts_node_start_byte(child), inner.block_end);
        else if (id) bindings_.bind(node_bytes(*id, source_), known->second, ts_node_start_byte(child), inner.block_end);
      }
      push_children(child, inner);
      return;
    } else if (kind == "function_body" || kind == "block" || kind == "control_structure_body" ||
               kind == "for_statement" || kind == "catch_block" || kind == "when_entry" || kind == "class_body" ||
               kind == "enum_class_body" || kind == "statements") {
      // Names declared inside live to its end.
      Scope inner = scope;
      inner.block_end = ts_node_end_byte(child);
      // An object expression's body declares no member of the class.
      inner.members = (kind == "class_body" || kind == "enum_class_body" ||
                       (kind == "statements" && delegate_bodies_.contains(span_key(child)))) &&
                      scope.class_start != UINT32_MAX;
      if (kind == "for_statement") {
        std::optional<TSNode> variable;
        std::optional<TSNode> iterated;
        bool after_in = false;
        for_each_child(child, [&](TSNode p) {
          bind_variable(p, ts_node_start_byte(child), inner.block_end);
          if (is_kind(p, "variable_declaration")) variable = p;
          else if (is_kind(p, "in")) after_in = true;
          else if (after_in && !iterated && ts_node_is_named(p)) iterated = p;
          return true;
        });
        // for (x in e.enclosedElements), x declared without a class: an
        // element of a collection whose declared class names it (xs:
        // List<Foo>), else of the value as described, which its iterator
        // gives.
        if (variable && iterated && ts_node_named_child_count(*variable) == 1)
          if (auto id = find_child_of_kind(*variable, "simple_identifier")) {
            const uint32_t at = ts_node_start_byte(child);
            const std::string* element =
                is_kind(*iterated, "simple_identifier") ? elements_.find(node_bytes(*iterated, source_), at) : nullptr;
            std::string value = initializer_value(*iterated, at, scope);
            if (element && !element->empty()) {
              bindings_.bind(node_bytes(*id, source_), *element, at, inner.block_end);
            } else if (!value.empty() && !value.starts_with("scoped:")) {
              value += '|';
              value += kKotlinElementOpen;
              value += "iterator";
              value += kKotlinElementClose;
              bindings_.bind(node_bytes(*id, source_), std::move(value), at, inner.block_end);
            }
          }
      } else if (kind == "catch_block") {
        // catch (e: IOException): e is an IOException in the block.
        auto name = find_child_of_kind(child, "simple_identifier");
        std::optional<TSNode> type;
        for_each_child(child, [&](TSNode p) {
          if (is_one_of(p, {"user_type", "nullable_type"})) type = p;
          return !type;
        });
        if (name && type)
          bindings_.bind(node_bytes(*name, source_), "type:" + declared_type(*type), ts_node_start_byte(child),
                         inner.block_end);
      }
      push_children(child, inner);
      return;
    } else if (kind == "infix_expression") {
      infix_call(child, scope);
    } else if (ts_node_is_error(child)) {
      soft_keyword_calls(child, scope);
    } else if (kind == "call_expression") {
      if (delegate_bodies_.contains(span_key(child))) {
        push_children(child, scope);
        return;
      }
      note_plain_lambdas(child, scope);
      note_lambda_source(child, scope);
      // f(a) { ... }: the lambda is the last argument of the inner call
      // f(a), the one call made.
      if (auto callee = call_suffix_callee_node(child); callee && is_kind(*callee, "call_expression")) {
        if (passes_trailing_lambda(child)) {
          trailing_lambdas_.insert(span_key(*callee));
          push_children(child, scope);
          return;
        }
        // f { ... }\n(x as? T)?.g(): an argument list on a later line than
        // the call before it is no call of that call's result (Kotlin
        // ends the statement at the line break), and passes it nothing:
        // the parenthesized expression is the next statement's.
        if (arguments_on_later_line(child, *callee)) {
          push_children(child, scope);
          return;
        }
      }
      call_edges(child, scope);
    }
    push_children(child, scope);
  }

  void import_edge(TSNode header) {
    auto id = find_child_of_kind(header, "identifier");
    if (!id) return;
    std::string target(trim_unicode(node_text(*id, source_)));
    if (target.empty()) return;
    // The import as written, without spaces or comments inside the name.
    std::string written;
    for_each_child(*id, [&](TSNode part) {
      if (is_kind(part, "simple_identifier")) {
        if (!written.empty()) written += '.';
        written.append(node_bytes(part, source_));
      }
      return true;
    });
    if (find_child_of_kind(header, "wildcard_import")) written += ".*";
    if (auto alias = find_child_of_kind(header, "import_alias"))
      if (auto name = find_child_of_kind(*alias, "type_identifier")) written += " as " + node_text(*name, source_);
    add_edge(EdgeKind::ImportsFrom, *path_, std::move(target), start_line(header),
             JsonValue{{kKotlinImportKey, written}});
  }

  // The class a type expression names as written; empty for one of the
  // file's type parameters, which names no class.
  // Whether a declaration's modifiers say `actual`.
  bool declared_actual(TSNode declaration) const {
    auto modifiers = find_child_of_kind(declaration, "modifiers");
    bool actual = false;
    if (modifiers)
      for_each_child(*modifiers, [&](TSNode m) {
        actual = is_kind(m, "platform_modifier") && trim_unicode(node_bytes(m, source_)) == "actual";
        return !actual;
      });
    return actual;
  }

  std::string declared_type(TSNode type) const {
    std::string name = kotlin_declared_type(type, source_);
    std::string_view first = std::string_view(name).substr(0, name.find_first_of(".<"));
    if (type_parameters_.contains(first)) return {};
    return name;
  }

  // "type:E" for a collection type whose elements are E (List<E>,
  // Set<E>, Array<E> ...); empty for another.
  std::string element_type(TSNode type) const {
    while (is_kind(type, "nullable_type")) {
      auto inner = first_named_child(type);
      if (!inner) return {};
      type = *inner;
    }
    if (!is_kind(type, "user_type")) return {};
    std::optional<TSNode> base;
    std::optional<TSNode> arguments;
    for_each_child(type, [&](TSNode c) {
      if (is_kind(c, "type_identifier")) base = c;
      else if (is_kind(c, "type_arguments")) arguments = c;
      return true;
    });
    if (!base || !arguments || !is_kotlin_collection_class(node_bytes(*base, source_))) return {};
    std::optional<TSNode> only;
    int count = 0;
    for_each_child(*arguments, [&](TSNode c) {
      if (is_kind(c, "type_projection")) {
        ++count;
        only = c;
      }
      return true;
    });
    if (count != 1) return {};
    auto argument = first_named_child(*only);
    if (!argument) return {};
    std::string declared = declared_type(*argument);
    return declared.empty() || declared == "kotlin.Function" ? std::string() : "type:" + declared;
  }

  // "type:E" for a standard-library collection builder's call whose
  // arguments are all literals of class E (listOf('a', 'b')); empty for
  // another value.
  std::string literal_elements(TSNode value) const {
    if (!is_kind(value, "call_expression")) return {};
    auto callee = call_suffix_callee_node(value);
    if (!callee || !is_kind(*callee, "simple_identifier")) return {};
    const std::string_view built = kotlin_builder_class(node_bytes(*callee, source_));
    if (built.empty() || !is_kotlin_collection_class(built)) return {};
    std::string_view common;
    bool mixed = false;
    for_each_child(value, [&](TSNode suffix) {
      if (!is_kind(suffix, "call_suffix")) return true;
      for_each_child(suffix, [&](TSNode part) {
        if (is_kind(part, "annotated_lambda")) mixed = true;
        if (!is_kind(part, "value_arguments")) return true;
        for_each_child(part, [&](TSNode arg) {
          if (!is_kind(arg, "value_argument")) return true;
          auto only = first_named_child(arg);
          const std::string_view literal =
              only && ts_node_named_child_count(arg) == 1 ? kotlin_literal_class(*only, source_) : std::string_view();
          mixed = mixed || literal.empty() || (!common.empty() && literal != common);
          common = literal;
          return !mixed;
        });
        return !mixed;
      });
      return !mixed;
    });
    return mixed || common.empty() ? std::string() : "type:" + std::string(common);
  }

  // The description of a variable initialized by `value`: a call of a
  // plain name is kept as "N()", read by the store's pass as a class's
  // construction or a function's result.
  std::string initializer_value(TSNode value, uint32_t at, const Scope& scope) {
    KotlinNameHead head = [&](TSNode identifier) { return name_head(identifier, at, scope); };
    KotlinIsLocal local = [&](TSNode identifier) { return is_local(identifier, at); };
    const std::string extension = extension_head(scope, at);
    KotlinIsLocal invoked = [&](TSNode identifier) { return invokes_local(identifier, at); };
    KotlinReceiverContext ctx{source_, head, local, !scope.foreign_receiver, &type_parameters_,
                              scope.lambda_implicit, extension, &invoked};
    return kotlin_value(value, ctx).value_or(std::string());
  }

  // A function's parameters, bound to their declared classes over it,
  // each from the end of its default value: a parameter is not in scope in
  // its own default (`origins: List<String> = origins()` calls a function),
  // an earlier one is.
  // A vararg parameter holds an array of its declared class.
  void bind_parameters(TSNode decl) {
    auto params = find_child_of_kind(decl, "function_value_parameters");
    if (!params) return;
    std::optional<TSNode> pending;
    bool vararg = false;          // the parameter pending is a vararg
    bool modifier_vararg = false;  // the modifiers before the next parameter say vararg
    for_each_child(*params, [&](TSNode p) {
      if (pending && (is_one_of(p, {",", ")", "parameter_modifiers"}) || is_kind(p, "parameter"))) {
        bind_variable(*pending, ts_node_start_byte(p), ts_node_end_byte(decl), vararg);
        pending.reset();
      }
      if (is_kind(p, "parameter_modifiers")) modifier_vararg = find_descendant_of_kind(p, "vararg").has_value();
      if (is_kind(p, "parameter")) {
        pending = p;
        vararg = modifier_vararg;
        modifier_vararg = false;
      }
      return true;
    });
    if (pending) bind_variable(*pending, ts_node_end_byte(*params), ts_node_end_byte(decl), vararg);
  }

  // A name with an optional type (a parameter, a lambda's or a for loop's
  // variable): bound to its declared class, or to nothing known (it hides
  // any property of its name). Destructured names are bound to nothing.
  void bind_variable(TSNode decl, uint32_t start, uint32_t end, bool vararg = false) {
    if (is_kind(decl, "multi_variable_declaration")) {
      for_each_child(decl, [&](TSNode d) {
        bind_variable(d, start, end);
        return true;
      });
      return;
    }
    if (!is_one_of(decl, {"parameter", "variable_declaration"})) return;
    auto name = find_child_of_kind(decl, "simple_identifier");
    if (!name) return;
    std::string value;
    std::string element;
    for_each_child(decl, [&](TSNode t) {
      if (is_one_of(t, {"user_type", "nullable_type", "function_type"})) {
        std::string type = declared_type(t);
        if (!type.empty()) value = "type:" + type;
        element = element_type(t);
        // vararg xs: T is an Array<T> (a primitive's its own array class,
        // which the fit reads as an array all the same).
        if (vararg) {
          element = value;
          value = "type:Array<>";
        }
      }
      return true;
    });
    bindings_.bind(node_bytes(*name, source_), std::move(value), start, end);
    elements_.bind(node_bytes(*name, source_), std::move(element), start, end);
  }

  // The class an extension property extends as written (val Option.label);
  // none for another property.
  OptText extended_type(TSNode decl) {
    OptText found;
    for_each_child(decl, [&](TSNode c) {
      if (is_one_of(c, {"variable_declaration", "multi_variable_declaration"})) return false;
      if (is_one_of(c, {"user_type", "nullable_type"})) {
        std::string receiver = declared_type(c);
        if (receiver.ends_with("<>")) receiver.resize(receiver.size() - 2);
        if (!receiver.empty()) found = std::move(receiver);
        return false;
      }
      return true;
    });
    return found;
  }

  // val x: Foo = ..., val x = make(): a local bound to its class or value
  // from the end of its declaration; in a class body, the class's property.
  void property(TSNode decl, const Scope& scope) {
    std::optional<TSNode> variable;
    std::optional<TSNode> value;
    bool after_equals = false;
    for_each_child(decl, [&](TSNode c) {
      if (is_one_of(c, {"variable_declaration", "multi_variable_declaration"})) variable = c;
      else if (is_kind(c, "=")) after_equals = true;
      else if (after_equals && ts_node_is_named(c) && !value) value = c;
      return true;
    });
    if (!variable) return;
    // A block's own (a function's, an init block's, a lambda's in a class
    // body or at top level) is a local.
    const bool local = (scope.function.has_value() || scope.block_end != UINT32_MAX) && !scope.members;
    const bool top_level = !scope.function && !scope.enclosing_class && !scope.foreign_receiver &&
                           scope.block_end == UINT32_MAX;
    if (!local && !scope.members && !top_level) return;
    if (is_kind(*variable, "multi_variable_declaration")) {
      if (local) bind_variable(*variable, ts_node_end_byte(decl), scope.block_end);
      return;
    }
    auto name = find_child_of_kind(*variable, "simple_identifier");
    if (!name) return;
    std::string type;
    std::string element;
    for_each_child(*variable, [&](TSNode t) {
      if (is_one_of(t, {"user_type", "nullable_type", "function_type"})) {
        type = declared_type(t);
        element = element_type(t);
      }
      return true;
    });
    if (type.empty() && value) element = literal_elements(*value);
    // A property's elements are known in the rest of its class body, a
    // local's in the rest of its block (where it hides the property's).
    const uint32_t from = ts_node_end_byte(decl);
    if (local) elements_.bind(node_bytes(*name, source_), element, from, scope.block_end);
    else if (scope.members) elements_.bind(node_bytes(*name, source_), element, from, scope.block_end);
    if (local) {
      std::string bound = type.empty() ? std::string() : "type:" + type;
      if (type.empty() && value) bound = initializer_value(*value, ts_node_start_byte(decl), scope);
      bindings_.bind(node_bytes(*name, source_), std::move(bound), ts_node_end_byte(decl), scope.block_end);
      return;
    }
    // A property: its declared class, else the class a plain call
    // initializing it constructs or the function's result; the call shows
    // its arguments' classes, which choose among overloads of other
    // results (val x = atomic(0)).
    if (type.empty() && value && is_kind(*value, "object_literal"))
      type = object_supertype(*value, is_private(decl, source_));
    if (type.empty() && value && is_kind(*value, "call_expression")) {
      const std::string arguments = argument_types_at(*value, ts_node_start_byte(decl), scope, true);
      const bool typed = kotlin_call_type_arguments(*value);
      if (auto callee = call_suffix_callee_node(*value); callee && is_kind(*callee, "simple_identifier"))
        type = kotlin_call_step_text(node_bytes(*callee, source_), arguments, typed);
      else if (callee)
        type = qualified_call(*callee, arguments, typed);
    }
    if (top_level) {
      // A top-level property: kept on the file's node, read as a value of
      // the package.
      if (!nodes_.empty()) nodes_.front().extra[kFieldTypesKey][node_text(*name, source_)] = type;
      return;
    }
    record_property(scope, node_text(*name, source_), type);
  }

  // The class a property initialized by an object expression is of for
  // the calls made on it: its one supertype, as declared (object : S { },
  // object : S by d { }). A private property's value keeps the object's
  // own type, whose members past S's (those declared without override) it
  // may call: then, and for no or several supertypes, empty.
  std::string object_supertype(TSNode object, bool own_members_seen) const {
    std::optional<TSNode> only;
    int supertypes = 0;
    std::optional<TSNode> body;
    for_each_child(object, [&](TSNode c) {
      if (is_kind(c, "delegation_specifier") && ++supertypes == 1) only = supertype_node(c);
      else if (is_kind(c, "class_body")) body = c;
      return true;
    });
    if (supertypes != 1 || !only) return {};
    bool added = false;
    if (own_members_seen && body)
      for_each_child(*body, [&](TSNode m) {
        if (is_one_of(m, {"function_declaration", "property_declaration"}))
          added = !has_modifier(m, source_, "member_modifier", "override");
        return !added;
      });
    return added ? std::string() : declared_type(*only);
  }

  // "Block.builder()" of a call's callee written as a class's name (its
  // first part capitalised), dots and a function's (or nested class's)
  // name: the store's pass reads it as that function's declared result (a
  // companion's too) or that class constructed. Empty for another callee.
  std::string qualified_call(TSNode callee, std::string_view arguments = {}, bool type_arguments = false) const {
    std::vector<std::string_view> parts;
    TSNode at = callee;
    while (is_kind(at, "navigation_expression")) {
      auto left = first_named_child(at);
      auto suffix = find_child_of_kind(at, "navigation_suffix");
      if (!left || !suffix || parts.size() == 8) return {};
      auto name = find_child_of_kind(*suffix, "simple_identifier");
      if (!name || !find_child_of_kind(*suffix, ".")) return {};
      parts.push_back(node_bytes(*name, source_));
      at = *left;
    }
    if (parts.empty() || !is_kind(at, "simple_identifier")) return {};
    std::string out = node_text(at, source_);
    if (out.empty() || !(out.front() >= 'A' && out.front() <= 'Z')) return {};
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
      out += '.';
      out.append(*part);
    }
    return kotlin_call_step_text(out, arguments, type_arguments);
  }

  // class A(val f: Foo): f is a property of A.
  void constructor_properties(TSNode ctor, const Scope& scope) {
    for_each_child(ctor, [&](TSNode p) {
      if (!is_kind(p, "class_parameter") || !find_child_of_kind(p, "binding_pattern_kind")) return true;
      auto name = find_child_of_kind(p, "simple_identifier");
      std::string type;
      std::string element;
      for_each_child(p, [&](TSNode t) {
        if (is_one_of(t, {"user_type", "nullable_type", "function_type"})) {
          type = declared_type(t);
          element = element_type(t);
        }
        return true;
      });
      if (!name) return true;
      record_property(scope, node_text(*name, source_), type);
      // Its elements are known in the class's body.
      auto class_end = class_ends_.find(scope.class_start);
      if (!element.empty() && class_end != class_ends_.end())
        elements_.bind(node_bytes(*name, source_), std::move(element), ts_node_end_byte(ctor), class_end->second);
      return true;
    });
  }

  // The property `name` of the class whose body the walk is in.
  void record_property(const Scope& scope, const std::string& name, const std::string& type) {
    if (!scope.enclosing_class || nodes_.empty()) return;
    auto at = class_nodes_.find(scope.class_start);
    if (at == class_nodes_.end()) return;
    JsonValue& extra = nodes_[at->second].extra;
    // A property of unknown class still hides one of a base.
    extra[kFieldTypesKey][name] = type;
  }

  // A class and a function of one name in one scope share a qualified
  // name, and the store keeps the last of them: what it would lose of the
  // other is kept on it (kKotlinClassKey, kKotlinFactoryKey).
  void mark_shadowed_classes() {
    StringMap<size_t> classes;
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].kind == NodeKind::Class)
        classes[nodes_[i].parent_name.value_or(std::string()) + '\0' + nodes_[i].name] = i;
    if (classes.empty()) return;
    StringMap<size_t> last_function;
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const ParsedNode& n = nodes_[i];
      if (n.kind != NodeKind::Function || n.extra.contains(kKotlinLocalKey)) continue;
      std::string key = n.parent_name.value_or(std::string()) + '\0' + n.name;
      if (classes.contains(key)) last_function[key] = i;
    }
    for (const auto& [key, f] : last_function) {
      const size_t c = classes.at(key);
      if (f > c) nodes_[f].extra[kKotlinClassKey] = nodes_[c].extra;
      else nodes_[c].extra[kKotlinFactoryKey] = true;
    }
  }

  // Overloads share one qualified name, and the store keeps one node of
  // them, the last: it gets the arities, parameter names and types of all
  // and the classes all extend (fun R0.ext() and fun R1.ext() give
  // "R0,R1"); the others keep their own, so that what the overloads of
  // one name hold grows with their number, not with its square.
  void mark_arities() {
    StringMap<std::vector<size_t>> by_name;
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].kind == NodeKind::Function && nodes_[i].extra.contains(kAritiesKey))
        by_name[nodes_[i].parent_name.value_or(std::string()) + '\0' + nodes_[i].name].push_back(i);
    for (const auto& [key, at] : by_name) {
      if (at.size() < 2) continue;
      std::string arities;
      for (size_t i : at) {
        if (!arities.empty()) arities += ',';
        arities += nodes_[i].extra[kAritiesKey].get<std::string>();
      }
      nodes_[at.back()].extra[kAritiesKey] = std::move(arities);
      if (std::any_of(at.begin(), at.end(), [&](size_t i) { return nodes_[i].extra.contains(kKotlinCompanionKey); }))
        nodes_[at.back()].extra[kKotlinCompanionKey] = true;
      std::string names;
      for (size_t i = 0; i < at.size(); ++i) {
        if (i) names += ';';
        names += nodes_[at[i]].extra.value(kKotlinParameterNamesKey, std::string());
      }
      nodes_[at.back()].extra[kKotlinParameterNamesKey] = std::move(names);
      std::string types;
      bool typed = false;
      for (size_t i = 0; i < at.size(); ++i) {
        if (i) types += ';';
        auto own = nodes_[at[i]].extra.find(kKotlinParameterTypesKey);
        if (own == nodes_[at[i]].extra.end() || !own->is_string()) continue;
        types += own->get<std::string>();
        typed = true;
      }
      if (typed) nodes_[at.back()].extra[kKotlinParameterTypesKey] = std::move(types);
      // The node's declared result is the last overload's: where theirs
      // differ, each one's, for the overload a call's arguments choose.
      std::string results;
      bool results_differ = false;
      for (size_t i = 0; i < at.size(); ++i) {
        if (i) results += ';';
        const std::string own = nodes_[at[i]].return_type.value_or(std::string());
        results_differ = results_differ || own != nodes_[at.front()].return_type.value_or(std::string());
        results += own;
      }
      if (results_differ) nodes_[at.back()].extra[kKotlinOverloadResultsKey] = std::move(results);
      std::string generic;
      for (size_t i = 0; i < at.size(); ++i) {
        if (!std::binary_search(generic_functions_.begin(), generic_functions_.end(), at[i])) continue;
        if (!generic.empty()) generic += ',';
        generic += std::to_string(i);
      }
      if (!generic.empty()) nodes_[at.back()].extra[kKotlinGenericOverloadsKey] = std::move(generic);
      else nodes_[at.back()].extra.erase(std::string(kKotlinGenericOverloadsKey));
      if (std::any_of(at.begin(), at.end(), [&](size_t i) { return nodes_[i].extra.contains(kKotlinInfixKey); }))
        nodes_[at.back()].extra[kKotlinInfixKey] = true;
      // An overload a test framework does not run may be called by name.
      if (!std::all_of(at.begin(), at.end(), [&](size_t i) { return nodes_[i].extra.contains(kKotlinTestRunKey); }))
        nodes_[at.back()].extra.erase(kKotlinTestRunKey);
      // The lambda receiver the node kept states is that of every overload
      // whose last parameter is of a function type (a call passing a
      // lambda last takes one of those).
      JsonValue& kept = nodes_[at.back()].extra;
      std::optional<JsonValue> receiver;
      bool differ = false;
      for (size_t i : at) {
        auto own = nodes_[i].extra.find(kKotlinLambdaReceiverKey);
        if (own == nodes_[i].extra.end()) continue;
        if (receiver && *receiver != *own) differ = true;
        receiver = *own;
      }
      if (receiver && !differ) kept[kKotlinLambdaReceiverKey] = *receiver;
      else kept.erase(kKotlinLambdaReceiverKey);
      // A result that is a class's type parameter only when every overload's is that one.
      if (!std::all_of(at.begin(), at.end(),
                       [&](size_t i) { return nodes_[i].extra.value(kResultParameterKey, "") ==
                                              kept.value(kResultParameterKey, ""); }))
        kept.erase(kResultParameterKey);
      if (nodes_[at.back()].modifiers == "private" &&
          std::any_of(at.begin(), at.end(), [&](size_t i) { return nodes_[i].modifiers != "private"; }))
        nodes_[at.back()].extra[kKotlinOverloadVisibleKey] = true;
      std::string receivers;
      StringSet seen;
      for (size_t i : at) {
        auto receiver = nodes_[i].extra.find(kKotlinExtensionKey);
        if (receiver == nodes_[i].extra.end() || !receiver->is_string()) continue;
        std::string written = receiver->get<std::string>();
        if (!seen.insert(written).second) continue;
        if (!receivers.empty()) receivers += ',';
        receivers += written;
      }
      if (!seen.empty()) nodes_[at.back()].extra[kKotlinExtensionKey] = receivers;
      mark_receiver_results(at);
    }
  }

  // Extensions of one name for several classes (fun A.f(): A, fun B.f():
  // B) are one node, whose declared result is the last's: where their
  // results differ, the node keeps each class's, lined up with the classes
  // it lists (kKotlinReceiverResultsKey), so a call's result follows the
  // extension its receiver chose.
  void mark_receiver_results(const std::vector<size_t>& at) {
    std::string results;
    StringSet seen;
    bool differ = false;
    std::optional<std::string> first;
    for (size_t i : at) {
      auto receiver = nodes_[i].extra.find(kKotlinExtensionKey);
      if (receiver == nodes_[i].extra.end() || !receiver->is_string()) continue;
      if (!seen.insert(receiver->get<std::string>()).second) continue;
      const std::string result = nodes_[i].return_type.value_or(std::string());
      if (first && *first != result) differ = true;
      if (!first) first = result;
      if (seen.size() > 1) results += ',';
      results += result;
    }
    if (differ) nodes_[at.back()].extra[kKotlinReceiverResultsKey] = std::move(results);
  }

  void class_node(TSNode decl, const std::string& name, const OptText& enclosing_class) {
    std::string qn = qualified(enclosing_class, name);
    bool data = false;
    for_each_child(decl, [&](TSNode child) {
      if (trim_unicode(node_bytes(child, source_)) == "data") {
        data = true;
        return false;
      }
      return true;
    });
    // An interface (a fun interface too: its call is the SAM conversion
    // of a lambda, no constructor of the repository).
    const bool interface = find_child_of_kind(decl, "interface").has_value();
    JsonValue extra = {{"type_role", interface ? "interface" : data ? "record" : "class"}};
    if (data) {
      extra["container_role"] = "data_container";
      extra["value_semantics"] = true;
    }
    // class Spec(body: Spec.() -> Unit): the receiver its constructor
    // gives a lambda passed last.
    if (auto primary = find_child_of_kind(decl, "primary_constructor"))
      if (std::optional<std::string> receiver = last_lambda_receiver(*primary); receiver && !receiver->empty())
        extra[kKotlinLambdaReceiverKey] = std::move(*receiver);
    // Constructors all private: the class's primary one and those of its
    // body.
    bool constructors = false;
    bool all_private = true;
    auto note_constructor = [&](TSNode c) {
      constructors = true;
      all_private = all_private && is_private(c, source_);
    };
    for_each_child(decl, [&](TSNode child) {
      if (is_kind(child, "primary_constructor")) {
        note_constructor(child);
      } else if (is_kind(child, "class_body")) {
        for_each_child(child, [&](TSNode member) {
          if (is_kind(member, "secondary_constructor")) note_constructor(member);
          return true;
        });
      }
      return true;
    });
    if (constructors && all_private) extra[kKotlinPrivateConstructorsKey] = true;
    // What a class nested in it sees of it: an inner class its instance
    // members, another its object's members only.
    if (has_modifier(decl, source_, "class_modifier", "inner")) extra[kKotlinNestingKey] = "inner";
    else if (is_kind(decl, "object_declaration")) extra[kKotlinNestingKey] = "object";
    if (std::string_view platform = platform_of(decl, source_); !platform.empty())
      extra[kKotlinPlatformKey] = platform;
    // Its type parameters, which its supertypes' type arguments and its
    // functions' results may name.
    if (std::string parameters = type_parameter_names(decl); !parameters.empty())
      extra[kTypeParametersKey] = std::move(parameters);
    ParsedNode node = definition_node(NodeKind::Class, name, path_, decl, kLanguage, enclosing_class);
    node.extra = std::move(extra);
    nodes_.push_back(std::move(node));
    add_edge(EdgeKind::Contains, *path_, qn, start_line(decl));
    // One INHERITS edge per supertype the declaration names, with the type
    // as written.
    for_each_child(decl, [&](TSNode child) {
      if (!is_kind(child, "delegation_specifier")) return true;
      OptText base = supertype_name(child, source_);
      if (!base) return true;
      std::string written;
      std::string arguments;
      if (auto type = supertype_node(child)) {
        written = declared_type(*type);
        if (written.ends_with("<>")) written.resize(written.size() - 2);
        arguments = kotlin_type_arguments(*type, source_);
      }
      // A class never extends itself: a supertype of its own simple name is
      // another class's, named by its qualifier (a nested Builder extending
      // Holder.Builder), and its edge names it so.
      if (*base == name) {
        if (written.find('.') == std::string::npos) return true;
        base = written;
      }
      JsonValue e = {{"relationship_role", "extends"}, {"syntax_source", "class_declaration"}};
      if (!written.empty()) e[kDeclaredTypeKey] = written;
      if (!arguments.empty()) e[kTypeArgumentsKey] = std::move(arguments);
      if (find_child_of_kind(child, "explicit_delegation")) e[kKotlinDelegatedKey] = true;
      add_edge(EdgeKind::Inherits, qn, *base, start_line(decl), std::move(e));
      derived_classes_.insert(qn);
      return true;
    });
  }

  // The names of a class's or function's type parameters, joined by
  // commas (kTypeParametersKey); empty for none.
  std::string type_parameter_names(TSNode decl) const {
    std::string out;
    if (auto parameters = find_child_of_kind(decl, "type_parameters"))
      for_each_child(*parameters, [&](TSNode p) {
        if (auto id = is_kind(p, "type_parameter") ? find_child_of_kind(p, "type_identifier") : std::nullopt) {
          if (!out.empty()) out += ',';
          out.append(node_bytes(*id, source_));
        }
        return true;
      });
    return out;
  }

  void function_node(TSNode decl, const std::string& name, const OptText& enclosing_class) {
    ParsedNode node = definition_node(NodeKind::Function, name, path_, decl, kLanguage, enclosing_class);
    std::optional<TSNode> parameters;
    // What the store's type pass reads: the arity, the declared result (or
    // the plain call an expression body is), and a private member.
    bool after_parameters = false;
    bool after_name = false;
    for_each_child(decl, [&](TSNode c) {
      if (!after_name && is_one_of(c, {"user_type", "nullable_type", "function_type", "parenthesized_type"})) {
        // fun Option.describe(): an extension of Option; fun (() -> T).run():
        // of a function type, kotlin.Function as a value of one is.
        std::string receiver = declared_type(c);
        if (receiver.ends_with("<>")) receiver.resize(receiver.size() - 2);
        node.extra[kKotlinExtensionKey] = receiver;
      } else if (is_kind(c, "simple_identifier")) {
        after_name = true;
      } else if (is_kind(c, "function_value_parameters")) {
        node.extra[kAritiesKey] = kotlin_arity_text(c);
        parameters = c;
        if (std::optional<std::string> receiver = last_lambda_receiver(c))
          node.extra[kKotlinLambdaReceiverKey] = std::move(*receiver);
        after_parameters = true;
      } else if (after_parameters && is_one_of(c, {"user_type", "nullable_type"})) {
        std::string type = declared_type(c);
        if (!type.empty()) node.return_type = std::move(type);
        // fun tag(): T, T a type parameter of the class (not the
        // function's own): what T stands for on the receiver is the result.
        else if (std::string parameter = kotlin_declared_type(c, source_);
                 enclosing_class && type_parameters_.contains(parameter) &&
                 !kotlin_declares_all(type_parameter_names(decl), parameter))
          node.extra[kResultParameterKey] = std::move(parameter);
      } else if (after_parameters && is_kind(c, "function_body") && !node.return_type) {
        auto value = first_named_child(c);
        if (value && is_kind(*value, "call_expression")) {
          // Its literal arguments' classes (the parameters are not bound here).
          const std::string arguments = kotlin_step_arguments(*value, source_);
          const bool typed = kotlin_call_type_arguments(*value);
          if (auto callee = call_suffix_callee_node(*value); callee && is_kind(*callee, "simple_identifier"))
            node.return_type = kotlin_call_step_text(node_bytes(*callee, source_), arguments, typed);
          else if (std::string call = callee ? qualified_call(*callee, arguments, typed) : std::string(); !call.empty())
            node.return_type = std::move(call);
        }
      }
      return true;
    });
    // An override is told from an overload of a supertype's function.
    if (has_modifier(decl, source_, "function_modifier", "infix")) node.extra[kKotlinInfixKey] = true;
    if (annotated_test(decl, source_)) node.extra[kKotlinTestRunKey] = true;
    if (is_private(decl, source_)) node.modifiers = "private";
    else if (has_modifier(decl, source_, "member_modifier", "override")) node.modifiers = "override";
    if (!enclosing_class)
      if (std::string_view platform = platform_of(decl, source_); !platform.empty())
        node.extra[kKotlinPlatformKey] = platform;
    if (parameters) {
      // The parameter names, which a call's named arguments must find.
      std::string names;
      for_each_child(*parameters, [&](TSNode p) {
        if (auto id = is_kind(p, "parameter") ? find_child_of_kind(p, "simple_identifier") : std::nullopt) {
          if (!names.empty()) names += ',';
          names.append(node_bytes(*id, source_));
        }
        return true;
      });
      node.extra[kKotlinParameterNamesKey] = std::move(names);
      if (std::string types = parameter_types(*parameters); !types.empty())
        node.extra[kKotlinParameterTypesKey] = std::move(types);
    }
    // Its own type parameters, which a call writing type arguments needs.
    if (find_child_of_kind(decl, "type_parameters")) {
      generic_functions_.push_back(nodes_.size());
      node.extra[kKotlinGenericOverloadsKey] = "0";
    }
    nodes_.push_back(std::move(node));
    std::string source = enclosing_class ? *path_ + "::" + *enclosing_class : *path_;
    add_edge(EdgeKind::Contains, source, qualified(enclosing_class, name), start_line(decl));
  }

  // The class each value parameter is declared of, as written, joined by
  // ","; empty for one of a type parameter, a function type or another
  // shape (it may take a value of any class), and empty in all when no
  // parameter has a class.
  std::string parameter_types(TSNode parameters) const {
    std::string types;
    bool any = false;
    int count = 0;
    for_each_child(parameters, [&](TSNode p) {
      if (!is_kind(p, "parameter")) return true;
      if (count++) types += ',';
      std::optional<TSNode> type;
      for_each_child(p, [&](TSNode c) {
        if (is_one_of(c, {"user_type", "nullable_type", "function_type"})) type = c;
        return !type;
      });
      if (!type) return true;
      std::string declared = declared_type(*type);
      if (declared.empty()) return true;
      any = true;
      types += declared;
      // A nullable parameter holds null too.
      if (is_kind(*type, "nullable_type")) types += '?';
      return true;
    });
    return any ? types : std::string();
  }

  // The receiver class of the last parameter's function type as written
  // (block: Scope.() -> Unit gives "Scope", ReceiveTurbine<T>.() -> Unit
  // "ReceiveTurbine<>"); empty when the function type has no receiver
  // (block: () -> Unit); none when the parameter is of another type or its
  // receiver is a type parameter.
  std::optional<std::string> last_lambda_receiver(TSNode parameters) const {
    std::optional<TSNode> last;
    for_each_child(parameters, [&](TSNode p) {
      if (is_one_of(p, {"parameter", "class_parameter"})) last = p;
      return true;
    });
    if (!last) return std::nullopt;
    auto type = find_child_of_kind(*last, "function_type");
    if (!type) return std::nullopt;
    std::string written;
    bool generic = false;
    bool receiver = true;
    for_each_child(*type, [&](TSNode c) {
      if (is_kind(c, "type_identifier")) {
        if (!written.empty()) written += '.';
        written.append(node_bytes(c, source_));
      } else if (is_kind(c, "type_arguments")) {
        generic = true;
      } else if (ts_node_is_named(c)) {
        receiver = is_kind(c, "function_type_parameters") && !written.empty();
        // (x: T) -> Unit: the parameters come first, with no receiver.
        if (is_kind(c, "function_type_parameters") && written.empty()) written = "-";
        return false;
      }
      return true;
    });
    if (written == "-") return std::string();
    if (!receiver || written.empty()) return std::nullopt;
    if (type_parameters_.contains(std::string_view(written).substr(0, written.find('.')))) return std::nullopt;
    return generic ? written + "<>" : written;
  }

  // when (x) { is Foo -> ... }: a local or parameter x is a Foo in the
  // branch that tests that alone (the compiler casts it there).
  void bind_when_casts(TSNode when) {
    auto subject = find_child_of_kind(when, "when_subject");
    if (!subject) return;
    auto id = first_named_child(*subject);
    if (!id) return;
    // when (this) { is Foo -> ... } in an extension function: the extended
    // value is a Foo in the branch.
    const bool self = is_kind(*id, "this_expression") && node_bytes(*id, source_) == "this";
    if (!self && (!is_kind(*id, "simple_identifier") || !is_local(*id, ts_node_start_byte(when)))) return;
    std::string_view name = node_bytes(*id, source_);
    for_each_child(when, [&](TSNode entry) {
      if (!is_kind(entry, "when_entry")) return true;
      int conditions = 0;
      std::optional<TSNode> test;
      for_each_child(entry, [&](TSNode c) {
        if (is_kind(c, "when_condition")) {
          ++conditions;
          test = find_child_of_kind(c, "type_test");
        }
        return true;
      });
      if (conditions != 1 || !test) return true;
      // is, not !is.
      if (!node_bytes(*test, source_).starts_with("is")) return true;
      std::optional<TSNode> type;
      for_each_child(*test, [&](TSNode t) {
        if (is_one_of(t, {"user_type", "nullable_type", "function_type"})) type = t;
        return !type;
      });
      if (!type) return true;
      std::string declared = declared_type(*type);
      if (declared.empty() || declared == "kotlin.Function") return true;
      if (self) this_casts_.bind(name, std::move(declared), ts_node_start_byte(entry), ts_node_end_byte(entry));
      else bindings_.bind(name, "type:" + declared, ts_node_start_byte(entry), ts_node_end_byte(entry));
      return true;
    });
  }

  // The class `this is T` (or `this !is T`, `negated`) tests for in the
  // condition `test`, alone or as an operand of && (a few levels of it);
  // empty for another condition or a class not known.
  std::string this_test(TSNode test, bool negated) const { return value_test(test, negated, {}); }

  // The class a test of `name` (a local or parameter; empty: `this`)
  // tests for, as this_test reads it.
  std::string value_test(TSNode test, bool negated, std::string_view name) const {
    std::vector<TSNode> pending{test};
    for (int seen = 0; !pending.empty() && seen < 16; ++seen) {
      TSNode t = pending.back();
      pending.pop_back();
      if (is_kind(t, "parenthesized_expression")) {
        if (auto inner = first_named_child(t)) pending.push_back(*inner);
        continue;
      }
      // !is on either side of && narrows neither branch.
      if (is_kind(t, "conjunction_expression") && !negated) {
        for_each_child(t, [&](TSNode c) {
          if (ts_node_is_named(c)) pending.push_back(c);
          return true;
        });
        continue;
      }
      if (!is_kind(t, "check_expression")) continue;
      std::optional<TSNode> value, type;
      bool is = false;
      bool not_is = false;
      for_each_child(t, [&](TSNode c) {
        if (!ts_node_is_named(c)) {
          std::string_view op = trim_unicode(node_bytes(c, source_));
          is = is || op == "is";
          not_is = not_is || op == "!is";
        } else if (!value) {
          value = c;
        } else if (is_one_of(c, {"user_type", "nullable_type"})) {
          type = c;
        }
        return true;
      });
      const bool tested = name.empty()
                              ? value && is_kind(*value, "this_expression") && node_bytes(*value, source_) == "this"
                              : value && is_kind(*value, "simple_identifier") && node_bytes(*value, source_) == name;
      if (!tested || !type || (negated ? !not_is : !is)) continue;
      std::string declared = declared_type(*type);
      if (declared.empty() || declared == "kotlin.Function") continue;
      return declared;
    }
    return {};
  }

  // `this` narrowed by a type test around a call: `if (this is T) ...`
  // (and the else branch of `if (this !is T)`), `this is T && ...`,
  // `when { this is T -> ... }` and `when (this) { is T -> ... }` make it a
  // T there, as the compiler casts it. Bound with the lambda the test is
  // made in, whose receiver `this` is.
  void narrow_this(TSNode node, const Scope& scope) {
    auto bind = [&](std::string type, TSNode over) {
      if (!type.empty())
        narrowed_this_.bind("this", NarrowedThis{std::move(type), scope.lambda_source}, ts_node_start_byte(over),
                            ts_node_end_byte(over));
    };
    // A local or parameter tested the same way is of the class tested
    // for there too (a value of its own declared class, as a when branch
    // binds it).
    auto bind_locals = [&](TSNode test, bool negated, TSNode over) {
      std::vector<TSNode> pending{test};
      for (int seen = 0; !pending.empty() && seen < 16; ++seen) {
        TSNode t = pending.back();
        pending.pop_back();
        if (is_one_of(t, {"parenthesized_expression", "conjunction_expression"})) {
          if (is_kind(t, "conjunction_expression") && negated) continue;
          for_each_child(t, [&](TSNode c) {
            if (ts_node_is_named(c)) pending.push_back(c);
            return true;
          });
          continue;
        }
        if (!is_kind(t, "check_expression")) continue;
        auto value = first_named_child(t);
        if (!value || !is_kind(*value, "simple_identifier") || !is_local(*value, ts_node_start_byte(t))) continue;
        const std::string_view name = node_bytes(*value, source_);
        std::string type = value_test(t, negated, name);
        if (type.empty()) continue;
        bindings_.bind(name, "type:" + type, ts_node_start_byte(over), ts_node_end_byte(over));
      }
    };
    if (is_kind(node, "conjunction_expression")) {
      std::optional<TSNode> left, right;
      for_each_child(node, [&](TSNode c) {
        if (ts_node_is_named(c)) (left ? right : left) = c;
        return !right;
      });
      if (left && right) {
        bind(this_test(*left, false), *right);
        bind_locals(*left, false, *right);
      }
      return;
    }
    if (is_kind(node, "if_expression")) {
      std::optional<TSNode> test;
      std::vector<TSNode> bodies;
      bool open = false;  // past "(" and before ")"
      for_each_child(node, [&](TSNode c) {
        if (!ts_node_is_named(c)) {
          std::string_view token = node_bytes(c, source_);
          if (token == "(") open = true;
          if (token == ")") open = false;
          if (token == "else" && bodies.empty()) bodies.push_back(c);  // no then branch
        } else if (open && !test) {
          test = c;
        } else if (is_kind(c, "control_structure_body")) {
          bodies.push_back(c);
        }
        return true;
      });
      if (!test) return;
      if (!bodies.empty() && is_kind(bodies[0], "control_structure_body")) {
        bind(this_test(*test, false), bodies[0]);
        bind_locals(*test, false, bodies[0]);
      }
      if (bodies.size() > 1) {
        bind(this_test(*test, true), bodies[1]);
        bind_locals(*test, true, bodies[1]);
      }
      return;
    }
    // when: with `this` as its subject, an entry testing `is T` alone;
    // without a subject, an entry whose one condition tests this.
    std::optional<TSNode> subject;
    if (auto s = find_child_of_kind(node, "when_subject")) subject = first_named_child(*s);
    const bool self = subject && is_kind(*subject, "this_expression") && node_bytes(*subject, source_) == "this";
    if (subject && !self) return;
    for_each_child(node, [&](TSNode entry) {
      if (!is_kind(entry, "when_entry")) return true;
      int conditions = 0;
      std::optional<TSNode> condition, body;
      for_each_child(entry, [&](TSNode c) {
        if (is_kind(c, "when_condition")) {
          ++conditions;
          condition = first_named_child(c);
        }
        if (is_kind(c, "control_structure_body")) body = c;
        return true;
      });
      if (conditions != 1 || !condition || !body) return true;
      if (!self) {
        bind(this_test(*condition, false), *body);
        if (!subject) bind_locals(*condition, false, *body);
        return true;
      }
      if (!is_kind(*condition, "type_test") || !node_bytes(*condition, source_).starts_with("is")) return true;
      std::optional<TSNode> type;
      for_each_child(*condition, [&](TSNode t) {
        if (is_one_of(t, {"user_type", "nullable_type"})) type = t;
        return !type;
      });
      if (!type) return true;
      std::string declared = declared_type(*type);
      if (declared != "kotlin.Function") bind(std::move(declared), *body);
      return true;
    });
  }

  // A call's argument types (kotlin_argument_types, or with `step`
  // kotlin_step_arguments), its locals' and parameters' classes as bound
  // at byte `at`.
  // A call's own argument types (not a step's) describe a property's or
  // an object's value too ("name:STRING", "type:Point|code"), outside
  // lambdas whose receivers may declare the names.
  std::string argument_types_at(TSNode call, uint32_t at, const Scope& scope, bool step = false) {
    KotlinNameHead head = [&](TSNode identifier) -> std::optional<std::string> {
      if (!is_local(identifier, at)) return std::nullopt;
      return name_head(identifier, at, scope);
    };
    if (step) return kotlin_step_arguments(call, source_, &head);
    KotlinArgumentValue value_of = [&](TSNode value) -> std::optional<std::string> {
      if (!is_one_of(value, {"simple_identifier", "navigation_expression"})) return std::nullopt;
      std::optional<std::string> described = described_value(value, scope, at);
      // A local's ("type:") comes before any receiver's member; a plain
      // name only where no receiver the walker does not know may declare it.
      const bool plain = !scope.lambda_implicit && !scope.foreign_receiver;
      if (!described || !(described->starts_with("type:") || (plain && described->starts_with("name:"))))
        return std::nullopt;
      return described;
    };
    return kotlin_argument_types(call, source_, &head, &value_of);
  }

  // Whether the walker shows the class of each of a call's arguments (a
  // literal's, a local's or parameter's declared one; none named or spread).
  bool all_argument_types_shown(TSNode call, const Scope& scope) {
    const uint32_t at = ts_node_start_byte(call);
    const int count = kotlin_argument_count(call);
    if (count < 0 || trailing_lambdas_.contains(span_key(call))) return false;
    if (count == 0) return true;
    const std::string types = argument_types_at(call, at, scope);
    if (types.empty()) return false;
    int shown = 0;
    for (std::string_view rest = types;;) {
      const size_t comma = rest.find(',');
      // A value reached from another ("type:Point|code") or named
      // ("name:STRING") is of a class not shown.
      if (const std::string_view type = rest.substr(0, comma);
          type.empty() || type == "?" || type.starts_with("name:") || type.find('|') != std::string_view::npos)
        return false;
      ++shown;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return shown == count;
  }

  // A call's argument types (kotlin_argument_types) where `this` is
  // narrowed at byte `at`: the narrowed class, or where the test was made
  // in another lambda (whose receiver `this` may not be) "?"; empty when
  // no argument's class is known then.
  std::string narrowed_argument_types(std::string types, uint32_t at, const Scope& scope) {
    const NarrowedThis* narrowed = narrowed_this_.find("this", at);
    if (!narrowed || types.empty()) return types;
    const std::string_view as = narrowed->lambda == scope.lambda_source ? std::string_view(narrowed->type) : "?";
    std::string out;
    bool known = false;
    for (std::string_view rest = types;;) {
      const size_t comma = rest.find(',');
      const std::string_view written = rest.substr(0, comma);
      if (written.data() != types.data()) out += ',';
      const std::string_view type = written == "this" ? as : written;
      out.append(type);
      known = known || type != "?";
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return known ? out : std::string();
  }

  bool is_local(TSNode identifier, uint32_t at) {
    return bindings_.find(node_bytes(identifier, source_), at) != nullptr;
  }

  // Whether a call of the identifier at byte `at` invokes a local's or
  // parameter's value: one is in scope, declared of no class of the
  // standard library's that has no invoke operator.
  bool invokes_local(TSNode identifier, uint32_t at) {
    const std::string* bound = bindings_.find(node_bytes(identifier, source_), at);
    return bound != nullptr &&
           !(bound->starts_with("type:") && is_kotlin_uninvoked_class(std::string_view(*bound).substr(5)));
  }

  // The head for an identifier read at byte `at`: a local's binding, else
  // a name the store's pass looks up.
  std::optional<std::string> name_head(TSNode identifier, uint32_t at, const Scope& scope) {
    std::string_view text = node_bytes(identifier, source_);
    if (const std::string* bound = bindings_.find(text, at)) {
      if (bound->empty()) return std::nullopt;
      return *bound;
    }
    return (scope.foreign_receiver ? "class:" : "name:") + std::string(text);
  }

  void call_edges(TSNode call, const Scope& scope) {
    std::string caller = scope.function ? qualified(scope.enclosing_class, *scope.function) : *path_;
    auto callee = call_suffix_callee_node(call);
    if (!callee) return;
    // A callee that is itself a call (f()()) holds the chain's start: the
    // memo keeps each link of a chain from being searched down to it.
    std::optional<TSNode> target = is_kind(*callee, "simple_identifier") ? callee : last_names_.find(*callee);
    if (target) {
      std::string name = node_text(*target, source_);
      std::optional<CallForm> form = call_form(call, *callee, scope, name);
      add_edge(EdgeKind::Calls, caller, std::move(name), start_line(call), call_extra(call, *callee, scope));
      // x.f() where f is a local or parameter of a function type (f: A.(E)
      // -> R) and x's class is not known: the local's value is invoked on
      // x, as the class of x, a type parameter most often, declares none.
      if (!is_kind(*callee, "simple_identifier") && !edges_.back().extra.contains(kReceiverKey)) {
        const std::string* bound = bindings_.find(node_bytes(*target, source_), ts_node_start_byte(call));
        if (bound && *bound == "type:kotlin.Function") edges_.back().extra[kCalleeBindingKey] = "local";
      }
      // A local's value invoked has no form: it names no function.
      if (has_callee_binding(edges_.back())) form.reset();
      // A receiver the parser lost (see soft_keyword_calls): no receiver
      // is described, and the call is not one without receiver.
      if (!lost_receivers_.empty() && lost_receivers_.contains(ts_node_start_byte(call))) {
        edges_.back().extra.erase(std::string(kReceiverKey));
        if (form) form = CallForm::Member;
      }
      if (form) set_call_form(edges_.back(), *form);
      if (form == CallForm::Implicit && scope.enclosing_class && !scope.extended && is_kind(*callee, "simple_identifier") &&
          !edges_.back().extra.contains(kReceiverKey))
        if (std::string named = named_arguments(call, *callee); !named.empty()) {
          int count = kotlin_argument_count(call);
          if (count >= 0 && trailing_lambdas_.contains(span_key(call))) ++count;
          named_calls_.push_back({edges_.size() - 1, *scope.enclosing_class, std::move(named), count});
        }
      if (form == CallForm::BuiltinMember && scope.extended && !scope.receiver_lambda &&
          is_kind(*callee, "simple_identifier")) {
        int count = kotlin_argument_count(call);
        if (count >= 0 && trailing_lambdas_.contains(span_key(call))) ++count;
        builtin_extension_calls_.push_back({edges_.size() - 1, *scope.extended, count});
        extension_calls_.push_back(builtin_extension_calls_.back());
      }
      // A function of a companion calling its own name, where the walker
      // writes no receiver, may call a supertype's companion's function of
      // the name (get(it) where it is not of the own parameter's class),
      // which the arguments choose: unless their classes are all shown, no
      // call on the caller itself is taken for it.
      if (form == CallForm::Implicit && scope.companion_function && scope.function && scope.enclosing_class &&
          is_kind(*callee, "simple_identifier") && edges_.back().target == *scope.function &&
          !edges_.back().extra.contains(kReceiverKey) &&
          derived_classes_.contains(*path_ + "::" + *scope.enclosing_class) &&
          !all_argument_types_shown(call, scope)) {
        form = CallForm::Member;
        set_call_form(edges_.back(), *form);
      }
      // In a lambda that may have a receiver, a member of that may be
      // meant before the class's own or the file's function of the name.
      if (scope.receiver_lambda && form == CallForm::Implicit)
        edges_.back().extra["confidence_tier"] = "MEDIUM";
      else if (scope.extended && form == CallForm::Implicit && is_kind(*callee, "simple_identifier")) {
        int count = kotlin_argument_count(call);
        if (count >= 0 && trailing_lambdas_.contains(span_key(call))) ++count;
        extension_calls_.push_back({edges_.size() - 1, *scope.extended, count});
      }
    }

    // Compared in place: the callee of a long chain is not copied for
    // each of its links.
    std::string_view key = trim_unicode(node_bytes(*callee, source_));
    const BridgeApi* api = find_bridge_api(kBridgeApis, key);
    if (!api) return;
    OptText literal;
    if (auto suffix = find_child_of_kind(call, "call_suffix")) {
      if (auto args = find_descendant_of_kind(*suffix, "value_arguments")) {
        std::optional<TSNode> arg = first_argument(*args);
        if (arg && is_kind(*arg, "value_argument")) {
          auto inner = first_argument(*arg);
          if (inner) arg = inner;
        }
        if (arg && is_kind(*arg, "string_literal")) literal = literal_text(*arg, source_);
      }
    }
    edges_.push_back(runtime_bridge_edge(caller, key, BridgeArgument{literal}, path_, start_line(call), api->role,
                                         api->kind, kLanguage));
  }

  // What the store's type pass reads of a call: its receiver and number of
  // arguments. A call in a class body outside its functions (a property's
  // initializer or getter) has the file as caller: its description names
  // the class ("in:C", "in:C/name:Spec"), whose members it sees.
  JsonValue call_extra(TSNode call, TSNode callee, const Scope& scope) {
    JsonValue extra = JsonValue::object();
    const uint32_t at = ts_node_start_byte(call);
    // f() where a local or parameter f is in scope: its value is invoked
    // (a lambda, a function reference), whatever functions share its name;
    // but a value declared of a standard-library class that has no invoke
    // operator (tag: Any?) is not invoked, and the call is the function's.
    // One declared of another class (tag: Tag) is invoked only where that
    // class has an invoke operator, which the store's pass decides: the
    // call is described as the function's, with the local's class.
    std::string local_class;
    if (is_kind(callee, "simple_identifier") && invokes_local(callee, at)) {
      local_class = declared_local_class(callee, at);
      if (local_class.empty()) {
        extra[kCalleeBindingKey] = "local";
        return extra;
      }
    }
    const bool class_body = scope.enclosing_class && !scope.function;
    std::optional<std::string> receiver = described_receiver(callee, scope, at, !local_class.empty());
    if (!local_class.empty() && !receiver) {
      extra[kCalleeBindingKey] = "local";
      return extra;
    }
    if (!local_class.empty()) extra[kKotlinLocalClassKey] = std::move(local_class);
    // In a lambda whose receiver the walker can name the source of: that
    // receiver's function first ("scoped:...", kotlin_types.h).
    if (receiver == "lambda" && scope.lambda_source >= 0) receiver = lambda_sources_[scope.lambda_source];
    // In a class body's lambda of unknown source the store's pass would
    // not know the class around the lambdas: the name passes decide.
    if (class_body && receiver == "lambda") receiver.reset();
    if (receiver) {
      // On the value of a call in a lambda that may have a receiver
      // (launch { }.join(), or a local it initialized): that call may be
      // the receiver's member, which gives another value.
      if (receiver->starts_with("lambda|")) extra["confidence_tier"] = "MEDIUM";
      extra[kReceiverKey] = std::move(*receiver);
      int count = kotlin_argument_count(call);
      if (count >= 0 && trailing_lambdas_.contains(span_key(call))) ++count;
      extra[kArgumentCountKey] = count;
      std::string named = named_arguments(call, callee);
      // The types the call shows are kept for the pass: they choose among
      // overloads, and in a lambda whose receiver's source is known, the
      // receiver's function is passed by when its parameters cannot take
      // them (emit(this) where this is the receiver).
      if (named.empty())
        if (std::string types = narrowed_argument_types(argument_types_at(call, at, scope), at, scope);
            !types.empty())
          extra[kArgumentTypesKey] = std::move(types);
      if (!named.empty()) extra[kKotlinNamedArgumentsKey] = std::move(named);
      if (kotlin_call_type_arguments(call)) extra[kKotlinTypeArgumentsKey] = 1;
    }
    return extra;
  }

  // The class a local or parameter in scope at byte `at` is declared of,
  // as written, where it names one ("Tag", "a.Tag", "Box<>"); empty for a
  // function type, a value described otherwise, or none.
  std::string declared_local_class(TSNode identifier, uint32_t at) {
    const std::string* bound = bindings_.find(node_bytes(identifier, source_), at);
    if (!bound || !bound->starts_with("type:")) return {};
    std::string_view written = std::string_view(*bound).substr(5);
    if (written.empty() || written == "kotlin.Function" || written.find('|') != std::string_view::npos) return {};
    return std::string(written);
  }

  // The receiver description of a call whose callee is `callee`, made at
  // byte `at` (kotlin_types.h); none when the walker cannot describe it.
  // With `past_local`, as if no local had the callee's name (the
  // function's call, which a local of a class without invoke does not hide).
  std::optional<std::string> described_receiver(TSNode callee, const Scope& scope, uint32_t at,
                                                bool past_local = false) {
    KotlinNameHead head = [&](TSNode identifier) { return name_head(identifier, at, scope); };
    KotlinIsLocal local = [&](TSNode identifier) { return is_local(identifier, at); };
    const std::string extension = extension_head(scope, at);
    KotlinIsLocal invoked = [&](TSNode identifier) {
      return !(past_local && ts_node_eq(identifier, callee)) && invokes_local(identifier, at);
    };
    KotlinReceiverContext ctx{source_, head, local, !scope.foreign_receiver, &type_parameters_,
                              scope.lambda_implicit, extension, &invoked};
    std::optional<std::string> receiver = in_body(kotlin_receiver(callee, ctx), scope);
    // A plain name in lambdas that may have receivers: "lambda", read as
    // "implicit" behind the receivers the store does not know.
    // (A standard-library name there is most often the receiver's.)
    if (!receiver && (scope.lambda_implicit || !scope.extension_lambdas.empty()) &&
        is_kind(callee, "simple_identifier") && !is_kotlin_builtin_member(node_bytes(callee, source_)))
      receiver = "lambda";
    // A plain name in an extension function (outside its lambdas): the
    // extended value's function or extension first, "ext:Option".
    if (!receiver && is_kind(callee, "simple_identifier") && !extension.empty()) receiver = extension;
    return receiver;
  }

  // "ext:Option" in an extension function of Option declared where the
  // walker knows the implicit receivers, outside its lambdas ("ext:Foo" in
  // a branch of `when (this)` testing `is Foo`); empty elsewhere.
  std::string extension_head(const Scope& scope, uint32_t at) {
    const bool class_body = scope.enclosing_class && !scope.function;
    if (class_body || !scope.function || scope.extension_receiver.empty() || scope.receiver_lambda) return {};
    const std::string* cast = this_casts_.find("this", at);
    return "ext:" + (cast ? *cast : scope.extension_receiver);
  }

  // The value an expression holds, described at byte `at`.
  std::optional<std::string> described_value(TSNode value, const Scope& scope, uint32_t at) {
    KotlinNameHead head = [&](TSNode identifier) { return name_head(identifier, at, scope); };
    KotlinIsLocal local = [&](TSNode identifier) { return is_local(identifier, at); };
    const std::string extension = extension_head(scope, at);
    KotlinIsLocal invoked = [&](TSNode identifier) { return invokes_local(identifier, at); };
    KotlinReceiverContext ctx{source_, head, local, !scope.foreign_receiver, &type_parameters_,
                              scope.lambda_implicit, extension, &invoked};
    return in_body(kotlin_value(value, ctx), scope);
  }

  // In a class body outside its functions (the caller is the file) a
  // plain name's "implicit" is the class's: "in:C", kept with its steps
  // (in:C|fn()). A plain name in lambdas there ("lambda") is kept, to be
  // read by the lambda's source, which names the class. Another value is
  // read as in one of the class's functions: "in:C/" before its
  // description (in:C/name:Spec|builder()), but for the value of a call in
  // a lambda that may have a receiver ("lambda|f()"), which is dropped.
  static std::optional<std::string> in_body(std::optional<std::string> description, const Scope& scope) {
    if (!description || !scope.enclosing_class || scope.function) return description;
    if (description->starts_with("implicit") && (description->size() == 8 || (*description)[8] == '|'))
      return "in:" + *scope.enclosing_class + description->substr(8);
    if (*description == "lambda" || description->starts_with("scoped:")) return description;
    if (description->empty() || description->starts_with("lambda")) return std::nullopt;
    return "in:" + *scope.enclosing_class + "/" + *description;
  }

  // The lambda a call passes last (trailing, or its last argument) that
  // may have a receiver, with what names that receiver: the value the
  // standard library's apply and run are called on (with's first
  // argument), else the function called, whose parameter declares it.
  // Kept as the "scoped:" description the calls in the lambda get.
  void note_lambda_source(TSNode call, const Scope& scope) {
    std::optional<TSNode> lambda;
    for_each_child(call, [&](TSNode suffix) {
      if (!is_kind(suffix, "call_suffix")) return true;
      if (auto annotated = find_child_of_kind(suffix, "annotated_lambda"))
        lambda = find_child_of_kind(*annotated, "lambda_literal");
      return true;
    });
    if (!lambda || plain_lambdas_.contains(span_key(*lambda))) return;
    auto callee = call_suffix_callee_node(call);
    if (!callee) return;
    // f(a) { }: the function is the inner call's, its arguments and the
    // lambda.
    TSNode counted = call;
    int extra_arguments = 0;
    if (is_kind(*callee, "call_expression")) {
      counted = *callee;
      extra_arguments = 1;
      callee = call_suffix_callee_node(*callee);
      if (!callee) return;
    }
    auto name = called_name(*callee);
    if (!name) return;
    const uint32_t at = ts_node_start_byte(call);
    std::string source = scoped_level(scope, at);
    std::optional<std::string> described;
    if ((*name == "apply" || *name == "run") && is_kind(*callee, "navigation_expression")) {
      if (auto value = first_named_child(*callee)) described = described_value(*value, scope, at);
      source += "/0/";
    } else if (*name == "with" && is_kind(*callee, "simple_identifier")) {
      auto suffix = find_child_of_kind(counted, "call_suffix");
      auto args = suffix ? find_child_of_kind(*suffix, "value_arguments") : std::nullopt;
      auto first = args ? find_child_of_kind(*args, "value_argument") : std::nullopt;
      auto value = first ? first_named_child(*first) : std::nullopt;
      if (value) described = described_value(*value, scope, at);
      source += "/0/";
    } else {
      const int count = kotlin_argument_count(counted);
      if (count < 0) return;
      described = described_receiver(*callee, scope, at);
      // A call in a lambda whose receiver's source is known (describe("a")
      // { it("b") { } }): it is described by that source, a few levels
      // deep at most.
      if (described == "lambda" && scope.lambda_source >= 0 &&
          scoped_levels(lambda_sources_[scope.lambda_source]) < kMaxScopedLevels)
        described = lambda_sources_[scope.lambda_source];
      if (described == "lambda" && scope.enclosing_class && !scope.function) return;
      source.append(*name);
      source += '/';
      source += std::to_string(count + extra_arguments);
      source += '/';
    }
    if (!described || described->empty()) return;
    source += *described;
    lambda_source_ids_[span_key(*lambda)] = static_cast<int32_t>(lambda_sources_.size());
    lambda_sources_.push_back(std::move(source));
  }

  // class T : Spec({ ... }): the lambda passed last to the supertype's
  // constructor, made in the class's body, is described as one passed to
  // a call of the supertype's name there.
  void note_constructor_lambda(TSNode specifier, const Scope& scope) {
    auto invocation = find_child_of_kind(specifier, "constructor_invocation");
    if (!invocation || !scope.enclosing_class || scope.function) return;
    auto args = find_child_of_kind(*invocation, "value_arguments");
    OptText name = supertype_name(specifier, source_);
    if (!args || !name) return;
    std::optional<TSNode> last;
    int count = 0;
    for_each_child(*args, [&](TSNode arg) {
      if (is_kind(arg, "value_argument")) {
        ++count;
        last = first_named_child(arg);
      }
      return true;
    });
    if (!last || !is_kind(*last, "lambda_literal")) return;
    lambda_source_ids_[span_key(*last)] = static_cast<int32_t>(lambda_sources_.size());
    lambda_sources_.push_back("scoped:0/" + *name + "/" + std::to_string(count) + "/in:" + *scope.enclosing_class);
  }

  // An infix call (a f b, a f { ... }): a call of f on a's value with one
  // argument, which only an infix function takes; a lambda on its right is
  // described as one passed to f. The class body read as a lambda
  // (companion object { }) is none.
  void infix_call(TSNode infix, const Scope& scope) {
    std::vector<TSNode> parts;
    for_each_child(infix, [&](TSNode part) {
      if (ts_node_is_named(part)) parts.push_back(part);
      return parts.size() < 4;
    });
    if (parts.size() != 3 || !is_kind(parts[1], "simple_identifier")) return;
    // Text the parser could not read (prose in a comment it lost track
    // of) is no call; a lambda on the right whose body it could not read
    // all of is still the call's.
    const bool lambda_right = is_kind(parts[2], "lambda_literal");
    if (lambda_right ? ts_node_has_error(parts[0]) || ts_node_has_error(parts[1]) : ts_node_has_error(infix)) return;
    if (error_infixes_.contains(span_key(infix))) return;
    if (delegate_companions_.contains(span_key(parts[2]))) return;
    const std::string name = node_text(parts[1], source_);
    const uint32_t at = ts_node_start_byte(infix);
    const bool class_body = scope.enclosing_class && !scope.function;
    std::optional<std::string> left = described_value(parts[0], scope, at);
    if (left && (left->empty() || (class_body && *left == "lambda"))) left.reset();
    JsonValue extra = JsonValue::object();
    if (left) {
      extra[kReceiverKey] = *left;
      extra[kArgumentCountKey] = 1;
      extra[kKotlinNamedArgumentsKey] = kKotlinInfixCall;
      if (left->starts_with("lambda|")) extra["confidence_tier"] = "MEDIUM";
    }
    std::string caller = scope.function ? qualified(scope.enclosing_class, *scope.function) : *path_;
    add_edge(EdgeKind::Calls, std::move(caller), name, start_line(parts[1]), std::move(extra));
    // On a value the walker cannot describe, the name passes would guess
    // among functions that are not infix too: no guess is made.
    set_call_form(edges_.back(), left && !is_kotlin_builtin_member(name) && !is_kotlin_library_infix(name)
                                     ? CallForm::Member
                                     : CallForm::BuiltinMember);
    if (!left || !is_kind(parts[2], "lambda_literal") || plain_lambdas_.contains(span_key(parts[2]))) return;
    std::string source = scoped_level(scope, at);
    source += kKotlinInfixCall;
    source += name;
    source += "/1/";
    source += *left;
    lambda_source_ids_[span_key(parts[2])] = static_cast<int32_t>(lambda_sources_.size());
    lambda_sources_.push_back(std::move(source));
  }

  // A call of a function named like a modifier (inline(), annotation("x")
  // in a builder's lambda), which the parser cannot read: a modifier it
  // puts in the error node, right before an opening parenthesis, is read
  // as a plain name called, of no arguments where the parentheses close
  // at once, else of a number not known. suspend ( may open a function
  // type and is left alone.
  void soft_keyword_calls(TSNode error, const Scope& scope) {
    for_each_child(error, [&](TSNode modifier) {
      // An infix expression straight inside text the parser could not
      // read is no call; its error parent is met first, so it is noted
      // here rather than looked up from the infix expression.
      if (is_kind(modifier, "infix_expression")) error_infixes_.insert(span_key(modifier));
      if (!kind_of(modifier).ends_with("_modifier")) return true;
      const std::string_view name = trim_unicode(node_bytes(modifier, source_));
      if (name.empty() || name == "suspend" ||
          !std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return true;
      size_t at = ts_node_end_byte(modifier);
      auto skip_spaces = [&] {
        while (at < source_.size() && (source_[at] == ' ' || source_[at] == '\t')) ++at;
      };
      skip_spaces();
      // inline.isInline(): a value named like the modifier, whose call the
      // parser reads after the error as one without receiver; the call (and
      // the chain it begins) that starts after the dot has a receiver the
      // walker cannot describe.
      if (at < source_.size() && source_[at] == '.') {
        ++at;
        while (at < source_.size() && (source_[at] == ' ' || source_[at] == '\t' || source_[at] == '\n' ||
                                       source_[at] == '\r'))
          ++at;
        lost_receivers_.insert(static_cast<uint32_t>(at));
        return true;
      }
      if (at >= source_.size() || source_[at] != '(') return true;
      ++at;
      skip_spaces();
      const int arguments = at < source_.size() && source_[at] == ')' ? 0 : -1;
      soft_keyword_call(modifier, std::string(name), arguments, scope);
      return true;
    });
  }

  // The edge of such a call, described as a plain name's call there.
  void soft_keyword_call(TSNode modifier, std::string name, int arguments, const Scope& scope) {
    const bool class_body = scope.enclosing_class && !scope.function;
    std::optional<std::string> receiver;
    if (!scope.foreign_receiver) receiver = in_body(std::string("implicit"), scope);
    else if ((scope.lambda_implicit || !scope.extension_lambdas.empty()) && scope.lambda_source >= 0)
      receiver = lambda_sources_[scope.lambda_source];
    else if (scope.lambda_implicit && !class_body) receiver = "lambda";
    JsonValue extra = JsonValue::object();
    if (receiver) {
      extra[kReceiverKey] = std::move(*receiver);
      extra[kArgumentCountKey] = arguments;
    }
    if (scope.receiver_lambda) extra["confidence_tier"] = "MEDIUM";
    std::string caller = scope.function ? qualified(scope.enclosing_class, *scope.function) : *path_;
    add_edge(EdgeKind::Calls, std::move(caller), std::move(name), start_line(modifier), std::move(extra));
    set_call_form(edges_.back(), CallForm::Implicit);
  }

  // The names a call gives its named arguments (f(x, map = m) gives
  // "map"), joined by ","; those of f(a = 1) { } are the inner call's.
  std::string named_arguments(TSNode call, TSNode callee) const {
    std::string names;
    auto read = [&](TSNode holder) {
      kotlin_each_value_argument(holder, [&](TSNode arg) {
        auto id = first_named_child(arg);
        bool named = false;
        for_each_child(arg, [&](TSNode c) {
          named = named || (!ts_node_is_named(c) && node_bytes(c, source_) == "=");
          return !named;
        });
        if (named && id && is_kind(*id, "simple_identifier")) {
          if (!names.empty()) names += ',';
          names.append(node_bytes(*id, source_));
        }
        return true;
      });
    };
    read(call);
    if (is_kind(callee, "call_expression")) read(callee);
    return names;
  }

  // A call without receiver that the store's pass does not read (in a
  // companion, where the walker writes no receiver) whose named arguments
  // no function of its name in the caller's class declares (the file's
  // functions of the class, all of them seen) is none of them: a
  // supertype's (its companion's) or an outer scope's function is. The
  // pass reads it as a call without receiver naming those arguments, which
  // passes the class's own functions by; what it leaves undecided goes to
  // the name passes as a call on a value of unknown class, which never
  // reaches the caller itself.
  void unmatched_named_calls() {
    if (named_calls_.empty()) return;
    StringMap<std::vector<size_t>> members;  // class '\0' name -> functions
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const ParsedNode& n = nodes_[i];
      if (n.kind == NodeKind::Function && n.parent_name && !n.extra.contains(kKotlinLocalKey) &&
          n.extra.contains(kKotlinParameterNamesKey))
        members[*n.parent_name + '\0' + n.name].push_back(i);
    }
    for (const NamedCall& c : named_calls_) {
      ParsedEdge& e = edges_[c.edge];
      // (Member: a companion's call of its own name made so above.)
      if (call_form_of(e) != CallForm::Implicit && call_form_of(e) != CallForm::Member) continue;
      auto it = members.find(c.owner + '\0' + e.target);
      if (it == members.end()) continue;
      const bool taken = std::any_of(it->second.begin(), it->second.end(), [&](size_t i) {
        return kotlin_declares_all(nodes_[i].extra.value(kKotlinParameterNamesKey, std::string()), c.names);
      });
      if (taken) continue;
      e.extra[kReceiverKey] = "implicit";
      e.extra[kArgumentCountKey] = c.arguments;
      e.extra[kKotlinNamedArgumentsKey] = c.names;
      set_call_form(e, CallForm::Member);
    }
  }

  // The start of the "scoped:" description of a lambda passed to a call
  // made at byte `at`: "scoped:1/" in a lambda that may have a receiver,
  // else "scoped:0/"; in an extension function, where the walker knows the
  // implicit receivers, or in lambdas made there whose sources it knows,
  // the extended class follows the level ("scoped:0@Option/"), whose value
  // comes after the lambdas' receivers.
  std::string scoped_level(const Scope& scope, uint32_t at) {
    std::string level = scope.receiver_lambda ? "scoped:1" : "scoped:0";
    const std::string head = scope.extension_lambdas.empty() ? extension_head(scope, at) : std::string();
    const std::string_view extended = head.empty() ? std::string_view(scope.extension_lambdas)
                                                   : std::string_view(head).substr(4);
    if (!extended.empty()) {
      level += '@';
      level.append(extended);
    }
    level += '/';
    return level;
  }

  // The extended class a "scoped:" description names after its level
  // ("List<Spec>" of "scoped:0@List<Spec>/..."); empty for none.
  static std::string_view scoped_extension(std::string_view description) {
    const std::string_view level = description.substr(0, description.find('/'));
    const size_t at = level.find('@');
    return at == std::string_view::npos ? std::string_view() : level.substr(at + 1);
  }

  // How many lambdas' sources a "scoped:" description holds.
  static size_t scoped_levels(std::string_view description) {
    size_t levels = 0;
    for (size_t at = description.find("scoped:"); at != std::string_view::npos;
         at = description.find("scoped:", at + 1))
      ++levels;
    return levels;
  }

  // The name a callee calls: f, a.f; none for another shape.
  std::optional<std::string_view> called_name(TSNode callee) const {
    if (is_kind(callee, "simple_identifier")) return node_bytes(callee, source_);
    if (!is_kind(callee, "navigation_expression")) return std::nullopt;
    auto suffix = find_child_of_kind(callee, "navigation_suffix");
    if (!suffix) return std::nullopt;
    auto id = find_child_of_kind(*suffix, "simple_identifier");
    if (!id) return std::nullopt;
    return node_bytes(*id, source_);
  }

  // The lambdas a call passes to a standard-library function that gives
  // them no receiver (list.forEach { }, fold(0) { }, let({ })).
  void note_plain_lambdas(TSNode call, const Scope& scope) {
    auto callee = call_suffix_callee_node(call);
    if (!callee) return;
    // f(a) { }: the function is the inner call's.
    if (is_kind(*callee, "call_expression")) callee = call_suffix_callee_node(*callee);
    if (!callee) return;
    auto name = called_name(*callee);
    if (!name || !is_kotlin_plain_lambda_function(*name)) return;
    // flow.check { }: a function the standard library declares only at the
    // top level, called on a value, is another one, whose lambda may have a
    // receiver.
    if (is_kind(*callee, "navigation_expression") && is_kotlin_top_level_lambda_function(*name)) return;
    // What the lambda's one parameter holds: the value itself (x.let { }),
    // or an element of a collection whose declared class names it
    // (items.forEach { }, items.map { }), or a character of a string.
    std::string parameter;
    auto receiver = is_kind(*callee, "navigation_expression") ? first_named_child(*callee) : std::nullopt;
    const uint32_t at = ts_node_start_byte(call);
    if (receiver && is_kind(*receiver, "simple_identifier")) {
      if (is_kotlin_self_lambda_function(*name)) {
        parameter = name_head(*receiver, at, scope).value_or(std::string());
      } else if (is_kotlin_element_lambda_function(*name)) {
        if (const std::string* element = elements_.find(node_bytes(*receiver, source_), at)) parameter = *element;
      }
    }
    if (parameter.empty() && receiver && is_kotlin_element_lambda_function(*name) && holds_text(*receiver, at, scope))
      parameter = "type:kotlin.Char";
    // Else an element of the value as described (e.enclosedElements
    // .forEach { }): the store's pass knows it where that value is of a
    // class outside the repository written without type arguments, whose
    // elements are of such classes too.
    if (parameter.empty() && receiver && is_kotlin_element_lambda_function(*name)) {
      std::string value = initializer_value(*receiver, at, scope);
      if (!value.empty() && !value.starts_with("scoped:"))
        parameter = value + '|' + kKotlinElementOpen + std::string(*name) + kKotlinElementClose;
    }
    // intArrayOf(1).let { }, make().also { }: the value as described.
    if (receiver && !is_kind(*receiver, "simple_identifier") && is_kotlin_self_lambda_function(*name))
      parameter = initializer_value(*receiver, at, scope);
    auto note = [&](TSNode holder) {
      if (auto lambda = find_child_of_kind(holder, "lambda_literal")) {
        plain_lambdas_.insert(span_key(*lambda));
        if (!parameter.empty()) lambda_parameters_[span_key(*lambda)] = parameter;
      }
    };
    for_each_child(call, [&](TSNode suffix) {
      if (!is_kind(suffix, "call_suffix")) return true;
      for_each_child(suffix, [&](TSNode part) {
        if (is_kind(part, "annotated_lambda")) {
          note(part);
        } else if (is_kind(part, "value_arguments")) {
          for_each_child(part, [&](TSNode arg) {
            if (is_kind(arg, "value_argument")) note(arg);
            return true;
          });
        }
        return true;
      });
      return true;
    });
  }

  // Whether an expression is a string: a literal, or a name declared or
  // initialized as one.
  bool holds_text(TSNode value, uint32_t at, const Scope& scope) {
    if (is_kind(value, "string_literal")) return true;
    if (!is_kind(value, "simple_identifier")) return false;
    const std::optional<std::string> head = name_head(value, at, scope);
    return head && (*head == "type:kotlin.String" || *head == "type:String" || *head == "type:CharSequence");
  }

  // Whether the call passes a lambda, trailing or among its arguments.
  static bool passes_lambda(TSNode call) {
    bool found = false;
    for_each_child(call, [&](TSNode suffix) {
      if (!is_kind(suffix, "call_suffix")) return true;
      for_each_child(suffix, [&](TSNode part) {
        if (is_kind(part, "annotated_lambda")) found = true;
        if (is_kind(part, "value_arguments"))
          for_each_child(part, [&](TSNode arg) {
            found = found || (is_kind(arg, "value_argument") && find_child_of_kind(arg, "lambda_literal"));
            return !found;
          });
        return !found;
      });
      return !found;
    });
    return found;
  }

  // Whether the call's suffix is an argument list that starts on a later
  // line than `callee` ends.
  static bool arguments_on_later_line(TSNode call, TSNode callee) {
    auto suffix = find_child_of_kind(call, "call_suffix");
    auto first = suffix ? first_named_child(*suffix) : std::nullopt;
    return first && is_kind(*first, "value_arguments") &&
           ts_node_start_point(*first).row > ts_node_end_point(callee).row;
  }

  // Whether the call's suffix is a lambda alone (no argument list).
  static bool passes_trailing_lambda(TSNode call) {
    auto suffix = find_child_of_kind(call, "call_suffix");
    return suffix && find_child_of_kind(*suffix, "annotated_lambda") && !find_child_of_kind(*suffix, "value_arguments");
  }

  static uint64_t span_key(TSNode node) {
    return (static_cast<uint64_t>(ts_node_start_byte(node)) << 32) | ts_node_end_byte(node);
  }

  // The form of a call by its callee: a plain name may be a member of the
  // class (implicit); this.m() is the enclosing class's m (the name becomes
  // Class::m), super.m() a base's; any other receiver is a value of unknown
  // type (where the name is one of the standard library's functions on any
  // value, that one is most often meant, also by a plain name in a lambda,
  // whose receiver may be any value).
  std::optional<CallForm> call_form(TSNode call, TSNode callee, const Scope& scope, std::string& name) const {
    // A scope function (apply, let ...) takes a lambda: x.apply(true) is
    // none.
    const bool builtin =
        is_kotlin_builtin_member(name) && (!is_kotlin_scope_function(name) || passes_lambda(call));
    const CallForm member = builtin ? CallForm::BuiltinMember : CallForm::Member;
    // In an extension of a standard-library collection or string, the
    // extended value's own function of the name comes first.
    if (is_kind(callee, "simple_identifier"))
      return (scope.receiver_lambda || extends_builtin(scope)) && builtin ? member : CallForm::Implicit;
    if (!is_kind(callee, "navigation_expression")) return member;
    auto receiver = first_named_child(callee);
    if (receiver && is_kind(*receiver, "super_expression")) return CallForm::Super;
    // this.f() in a class's function is the class's; in an extension
    // function `this` is the extended value.
    if (receiver && is_kind(*receiver, "this_expression") && node_bytes(*receiver, source_) == "this" &&
        scope.enclosing_class && !scope.extended) {
      name = *scope.enclosing_class + "::" + name;
      return std::nullopt;
    }
    return member;
  }

  // Whether the scope is an extension function of a collection or string
  // class of the standard library (fun List<T>.f()); a class of the file
  // of the name makes it none (extended_members).
  bool extends_builtin(const Scope& scope) const {
    static constexpr std::array<std::string_view, 13> kExtended = {
        "Array", "CharSequence", "Collection", "Iterable", "List", "Map", "MutableCollection", "MutableList",
        "MutableMap", "MutableSet", "Sequence", "Set", "String",
    };
    if (!scope.extended) return false;
    return std::binary_search(kExtended.begin(), kExtended.end(), std::string_view(*scope.extended));
  }

  void add_edge(EdgeKind kind, std::string source, std::string target, int64_t line,
                JsonValue extra = JsonValue::object()) {
    append_edge(edges_, path_, kind, std::move(source), std::move(target), line, std::move(extra));
  }

  std::string_view source_;
  const SharedPath& path_;
  std::vector<ParsedNode>& nodes_;
  std::vector<ParsedEdge>& edges_;
  ChildStack<Scope> stack_;
  RangeBindings<std::string> bindings_;  // locals and parameters -> their receiver head, empty when unknown
  RangeBindings<std::string> elements_;  // locals, parameters, properties -> their elements' head, or empty
  RangeBindings<std::string> this_casts_;  // "this" -> the class a when branch tests it for
  // "this" -> the class a type test narrows it to, and the lambda_source of
  // the scope the test is made in.
  struct NarrowedThis {
    std::string type;
    int32_t lambda = -1;
  };
  RangeBindings<NarrowedThis> narrowed_this_;
  std::unordered_map<uint64_t, std::string> lambda_parameters_;  // a lambda's span -> its one parameter's head
  StringSet type_parameters_;            // type parameters the file declares
  StringMap<int> class_counts_;          // the file's classes and objects by simple name -> how many
  std::vector<std::string> aliases_;     // type aliases the file declares
  std::vector<std::string> function_aliases_;  // those of them standing for a function type
  JsonValue actual_aliases_;                   // those declared actual -> the class each stands for, as written
  JsonValue alias_classes_;                    // those standing for a class -> that class, as written
  std::unordered_map<uint32_t, size_t> class_nodes_;  // a class's start byte -> its node's index
  std::vector<size_t> generic_functions_;  // the nodes of functions declaring type parameters, in order
  std::unordered_map<uint32_t, uint32_t> class_ends_;  // a class's start byte -> its end byte
  std::unordered_set<uint64_t> trailing_lambdas_;     // spans of calls a trailing lambda is passed to
  std::unordered_set<uint64_t> plain_lambdas_;        // spans of lambdas given no receiver
  std::unordered_map<uint64_t, int32_t> lambda_source_ids_;  // a lambda's span -> its lambda_sources_ entry
  std::vector<std::string> lambda_sources_;  // "scoped:" descriptions of lambdas' receivers
  std::unordered_set<uint64_t> delegate_bodies_;      // spans of a class body read as a delegate's call
  std::unordered_set<uint64_t> delegate_companions_;  // spans of a companion's body read as a lambda there
  std::unordered_set<uint32_t> lost_receivers_;      // starts of calls whose receiver an error node holds
  std::unordered_set<uint64_t> error_infixes_;        // spans of infix expressions whose parent is an error
  // Calls without receiver in extension functions, matched to the extended
  // class's members once the file's functions are known.
  struct ExtensionCall {
    size_t edge;
    std::string extended;
    int arguments;
  };
  std::vector<ExtensionCall> extension_calls_;
  // Calls without receiver description naming arguments, with the caller's
  // class and the names ("a,b").
  struct NamedCall {
    size_t edge;
    std::string owner;
    std::string names;
    int arguments;
  };
  std::vector<NamedCall> named_calls_;
  std::unordered_set<std::string> derived_classes_;  // qualified names of the classes declaring supertypes
  std::vector<ExtensionCall> builtin_extension_calls_;  // the same, of a standard library's function name
  LastDescendantMemo last_names_{"simple_identifier", "type_identifier"};
};

}  // namespace

void walk_kotlin_node(TSNode root, std::string_view source, const SharedPath& path, std::vector<ParsedNode>& nodes,
                      std::vector<ParsedEdge>& edges) {
  KotlinWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
