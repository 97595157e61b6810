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
// Calls follow Go's scopes (go_scopes.h keeps the names a function binds
// and the types of their values), so that a selector call says what its
// receiver is: an imported package, a value of a known type (`c.Run()` with
// `c *Command` targets `Command::Run`), a value whose type the package's
// other files decide (the steps to it go in the edge, for the store's
// package pass), or a value of unknown type; and a bare call of a bound
// name names no definition. The types the file declares for the others (its
// struct fields, function results, package-level variables) go in the File
// node's extra. The walk runs with a cursor (walk_tree), so deeply nested
// code cannot exhaust the native stack.
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/call_form.h"
#include "parser/extractors.h"
#include "parser/lang/go.h"
#include "parser/lang/go_scopes.h"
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

// What a call's callee is bound to, as far as the walker can tell.
enum class Callee {
  PackageScope,  // a bare name no enclosing scope binds: a definition of the package (or a builtin)
  Bound,         // a bare name bound to a parameter or variable: a function value, no definition
  Module,        // pkg.F through an import of the file
  KnownType,     // x.M with x a value of a named type
  Deferred,      // x.M with x's type decided by what other files of the package declare
  Unknown,       // x.M on any other receiver: a value of unknown type
};

class GoWalker {
 public:
  GoWalker(std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges), scopes_(source) {}

  void walk(TSNode root) {
    scopes_.read_file(root);
    Cursor cursor(root);
    walk_tree(
        cursor, root,
        [this](TSNode n) {
          enter(n);
          return true;
        },
        [this](TSNode n) { leave(n); });
    // What the other files of the package may need of this one's types.
    JsonValue declared = scopes_.declared_types();
    if (!declared.is_null() && !nodes_.empty() && nodes_.front().kind == NodeKind::File &&
        takes_extra_keys(nodes_.front().extra))
      nodes_.front().extra[kGoDeclaredTypesKey] = std::move(declared);
  }

 private:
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
    if (!GoScopes::opens_scope(kind)) return;
    const std::string* caller = callers_.empty() ? nullptr : callers_.back();
    if (kind == "function_declaration" || kind == "method_declaration") {
      if (const std::string* qn = function_node(n)) caller = qn;
    }
    callers_.push_back(caller);
    scopes_.enter(n, kind);
  }

  void leave(TSNode n) {
    std::string_view kind = kind_of(n);
    scopes_.leave(n, kind);
    if (GoScopes::opens_scope(kind) && !callers_.empty()) callers_.pop_back();
  }

  const std::string& caller() const {
    return callers_.empty() || !callers_.back() ? *path_ : *callers_.back();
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
    const std::string& qn = caller_names_.emplace_back(qualified_name(*path_, receiver, *name));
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
    GoType type;
    if (is_kind(*callee, "identifier")) {
      target = node_text(*callee, source_);
      if (scopes_.bound(callee_text)) binding = Callee::Bound;
    } else if (is_kind(*callee, "selector_expression")) {
      auto field = child_by_field(*callee, "field");
      if (!field) return;
      target = node_text(*field, source_);
      binding = Callee::Unknown;
      auto operand = child_by_field(*callee, "operand");
      if (operand && is_kind(*operand, "identifier") && scopes_.package_path(node_bytes(*operand, source_))) {
        binding = Callee::Module;
        type.package = *scopes_.package_path(node_bytes(*operand, source_));
      } else if (operand) {
        // c.Run(), c.parent.Run(), c.Root().Run(), cmds[i].Run(): a value
        // of a known type, or of one the package's other files decide. A
        // local name shadows an import of the same name.
        type = scopes_.value_type(*operand);
        if (type.receiver()) binding = Callee::KnownType;
        else if (type.deferred) binding = Callee::Deferred;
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
        extra[kCalleeBindingKey] = scopes_.bound(callee_text)->parameter ? "parameter" : "local";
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
      case Callee::Deferred:
        if (*target != "Error") {
          // The receiver: the steps from a known type, or from the
          // package's scope ("" first), for the package pass to follow.
          JsonValue via = JsonValue::array();
          via.push_back(go_via_root_text(type));
          for (std::string& step : type.via) via.push_back(std::move(step));
          extra[kGoViaKey] = std::move(via);
        }
        [[fallthrough]];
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

  std::string_view source_;
  const SharedPath& path_;
  NodeList& nodes_;
  EdgeList& edges_;
  GoScopes scopes_;
  std::vector<const std::string*> callers_;  // the caller of each open scope (null: the file)
  std::deque<std::string> caller_names_;     // stable addresses for callers_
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
