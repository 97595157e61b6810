// go.cpp: the Go walker. Appends a Function node for every named function
// and method, a Class node for every named type declaration (with its
// struct, interface or plain role), CONTAINS edges to the file or to a
// method's receiver type, IMPORTS_FROM edges for import paths, CALLS edges
// and runtime bridges for calls that open or write files, run programs or
// load plug-ins. The dispatcher makes the File node and rewrites calls to
// the file's own definitions afterwards.
//
// The walk runs on an explicit stack of (node, enclosing function) entries,
// so deeply nested code cannot exhaust the native stack.
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "parser/extractors.h"
#include "parser/lang/descendant_text.h"
#include "parser/lang/walk_support.h"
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

// The caller form of the enclosing named function or method (its qualified
// name), or null outside any: then calls come from the file. The texts live
// in the walker, so a scope is copied onto the stack as a pointer.
struct Scope {
  const std::string* caller = nullptr;
};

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

class GoWalker {
 public:
  GoWalker(std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "call_expression") {
      call_edges(child, scope);
    } else if (kind == "type_declaration") {
      type_nodes(child);
    } else if (kind == "import_declaration") {
      import_edges(child);
    } else if (kind == "function_declaration" || kind == "method_declaration") {
      if (function_node(child)) return;
    }
    stack_.push_children(child, scope);
  }

  const std::string& caller(const Scope& scope) const { return scope.caller ? *scope.caller : *path_; }

  // The Function node of a function or method declaration; false when the
  // declaration has no name (it is then walked like any other node).
  bool function_node(TSNode decl) {
    const bool method = is_kind(decl, "method_declaration");
    OptText name = go_child_text_of_kind(decl, source_, method ? "field_identifier" : "identifier");
    if (!name) return false;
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
    stack_.push_children(decl, Scope{&qn});
    return true;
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
  // is an import path. Raw literals are not. Each import also names the
  // package its calls go through.
  void import_edges(TSNode decl) {
    walk_descendants(decl, [&](TSNode n) {
      if (is_kind(n, "import_spec")) bind_package(n);
      if (!is_kind(n, "interpreted_string_literal")) return Visit::Descend;
      std::string text = unquote_literal(node_text(n, source_));
      if (!text.empty()) append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, std::move(text), start_line(n));
      return Visit::Skip;
    });
  }

  void call_edges(TSNode call, const Scope& scope) {
    std::optional<TSNode> callee;
    for_each_child(call, [&](TSNode child) {
      if (is_kind(child, "argument_list")) return true;
      callee = child;
      return false;
    });
    if (!callee) return;
    // Compared in place: the callee of a long chain holds the whole chain
    // before it, and is not copied for each of its links.
    std::string_view callee_text;
    OptText target;
    if (is_kind(*callee, "identifier")) {
      callee_text = node_bytes(*callee, source_);
      target = node_text(*callee, source_);
    } else if (is_kind(*callee, "selector_expression")) {
      callee_text = node_bytes(*callee, source_);
      target = last_descendant_text(*callee, source_, {"field_identifier", "identifier"});
    }
    if (!target) return;
    const int64_t line = start_line(call);
    const std::string& source = caller(scope);
    // A function of an imported package (fmt.Println) is none of this
    // file's methods, nor any definition found by its bare name.
    JsonValue extra = JsonValue::object();
    if (is_kind(*callee, "selector_expression")) {
      auto operand = child_by_field(*callee, "operand");
      if (operand && is_kind(*operand, "identifier") && packages_.contains(node_bytes(*operand, source_)))
        extra[kCalleeBindingKey] = "module";
    }
    append_edge(edges_, path_, EdgeKind::Calls, source, std::move(*target), line, std::move(extra));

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
  // else the path's last element (a major version element such as v2 is
  // passed over, and a "go-" start or ".v3" end dropped, as package names
  // are usually chosen). A blank or dot import names none.
  void bind_package(TSNode spec) {
    if (auto name = child_by_field(spec, "name")) {
      if (is_kind(*name, "package_identifier")) packages_.insert(node_text(*name, source_));
      return;
    }
    auto path = child_by_field(spec, "path");
    if (!path) return;
    std::string text = unquote_literal(node_text(*path, source_));
    std::string_view rest = text;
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
    if (!last.empty()) packages_.insert(std::string(last));
  }

  std::string_view source_;
  const SharedPath& path_;
  NodeList& nodes_;
  EdgeList& edges_;
  StringSet packages_;  // names the file's imports give their packages
  ChildStack<Scope> stack_;
  std::deque<std::string> callers_;  // stable addresses for Scope::caller
};

}  // namespace

void walk_go_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges) {
  GoWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
