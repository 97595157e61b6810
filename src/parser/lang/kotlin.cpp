// kotlin.cpp: the Kotlin walker. Class nodes for class declarations (data
// classes as records) with one INHERITS edge per supertype, Function nodes,
// CONTAINS, IMPORTS_FROM and CALLS edges, and runtime bridges. It keeps no
// type bindings: call targets are bare names with the form of the call,
// resolved later by the dispatcher, but for this.m(), the class's own. An explicit stack replaces recursion.
#include "parser/lang/kotlin.h"

#include <optional>
#include <string>

#include "parser/call_form.h"
#include "parser/runtime_bridge.h"
#include "parser/text.h"
#include "parser/lang/descendant_text.h"
#include "parser/lang/walk_support.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "kotlin";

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

  bool operator==(const Scope&) const = default;
};

// The supertype a delegation specifier names: the last type identifier of
// its user type (a.b.Base gives Base; Base<Foo> gives Base).
OptText supertype_name(TSNode specifier, std::string_view source) {
  std::optional<TSNode> user_type;
  for_each_child(specifier, [&](TSNode child) {
    if (is_kind(child, "user_type")) {
      user_type = child;
    } else if (is_one_of(child, {"constructor_invocation", "explicit_delegation"})) {
      user_type = find_child_of_kind(child, "user_type");
    }
    return !user_type;
  });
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
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  void push_children(TSNode node, const Scope& scope) { stack_.push_children(node, scope); }

  std::string qualified(const OptText& enclosing_class, const std::string& name) const {
    return qualified_name(*path_, enclosing_class, name);
  }

  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "import_header") {
      if (auto id = find_child_of_kind(child, "identifier")) {
        std::string target(trim_unicode(node_text(*id, source_)));
        if (!target.empty()) add_edge(EdgeKind::ImportsFrom, *path_, target, start_line(child));
      }
    } else if (kind == "class_declaration") {
      if (auto id = find_child_of_kind(child, "type_identifier")) {
        std::string name = node_text(*id, source_);
        class_node(child, name, scope.enclosing_class);
        push_children(child, Scope{name, std::nullopt});
        return;
      }
    } else if (kind == "function_declaration") {
      if (auto id = find_child_of_kind(child, "simple_identifier")) {
        std::string name = node_text(*id, source_);
        function_node(child, name, scope.enclosing_class);
        push_children(child, Scope{scope.enclosing_class, name});
        return;
      }
    } else if (kind == "call_expression") {
      call_edges(child, scope);
    }
    push_children(child, scope);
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
    JsonValue extra = {{"type_role", data ? "record" : "class"}};
    if (data) {
      extra["container_role"] = "data_container";
      extra["value_semantics"] = true;
    }
    ParsedNode node = definition_node(NodeKind::Class, name, path_, decl, kLanguage, enclosing_class);
    node.extra = std::move(extra);
    nodes_.push_back(std::move(node));
    add_edge(EdgeKind::Contains, *path_, qn, start_line(decl));
    // One INHERITS edge per supertype the declaration names.
    for_each_child(decl, [&](TSNode child) {
      if (!is_kind(child, "delegation_specifier")) return true;
      OptText base = supertype_name(child, source_);
      if (base && *base != name) {
        JsonValue e = {{"relationship_role", "extends"}, {"syntax_source", "class_declaration"}};
        add_edge(EdgeKind::Inherits, qn, *base, start_line(decl), std::move(e));
      }
      return true;
    });
  }

  void function_node(TSNode decl, const std::string& name, const OptText& enclosing_class) {
    ParsedNode node = definition_node(NodeKind::Function, name, path_, decl, kLanguage, enclosing_class);
    nodes_.push_back(std::move(node));
    std::string source = enclosing_class ? *path_ + "::" + *enclosing_class : *path_;
    add_edge(EdgeKind::Contains, source, qualified(enclosing_class, name), start_line(decl));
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
      std::optional<CallForm> form = call_form(*callee, scope, name);
      add_edge(EdgeKind::Calls, caller, std::move(name), start_line(call));
      if (form) set_call_form(edges_.back(), *form);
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

  // The form of a call by its callee: a plain name may be a member of the
  // class (implicit); this.m() is the enclosing class's m (the name becomes
  // Class::m), super.m() a base's; any other receiver is a value of unknown
  // type.
  std::optional<CallForm> call_form(TSNode callee, const Scope& scope, std::string& name) const {
    if (is_kind(callee, "simple_identifier")) return CallForm::Implicit;
    if (!is_kind(callee, "navigation_expression")) return CallForm::Member;
    auto receiver = first_named_child(callee);
    if (receiver && is_kind(*receiver, "super_expression")) return CallForm::Super;
    if (receiver && is_kind(*receiver, "this_expression") && node_bytes(*receiver, source_) == "this" &&
        scope.enclosing_class) {
      name = *scope.enclosing_class + "::" + name;
      return std::nullopt;
    }
    return CallForm::Member;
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
  LastDescendantMemo last_names_{"simple_identifier", "type_identifier"};
};

}  // namespace

void walk_kotlin_node(TSNode root, std::string_view source, const SharedPath& path, std::vector<ParsedNode>& nodes,
                      std::vector<ParsedEdge>& edges) {
  KotlinWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
