// php.cpp: the PHP walker. Appends Class nodes for classes and interfaces,
// Function nodes for methods and functions, CONTAINS edges, IMPORTS_FROM
// edges for the names of use declarations (grouped ones included), CALLS
// edges for member, nullsafe, static and function calls, and runtime
// bridges for calls that run programs, touch files or load native code.
// The dispatcher makes the File node, records the file's namespaces and
// rewrites calls to the file's own definitions afterwards.
//
// The walk runs on an explicit stack of (node, enclosing class, enclosing
// function) entries, so deeply nested code cannot exhaust the native stack.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/call_form.h"
#include "parser/extractors.h"
#include "parser/lang/walk_support.h"
#include "parser/runtime_bridge.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "php";

constexpr BridgeApi kBridgeApis[] = {
    {"exec", "invokes_binary", "subprocess"},
    {"system", "invokes_binary", "subprocess"},
    {"passthru", "invokes_binary", "subprocess"},
    {"shell_exec", "invokes_binary", "subprocess"},
    {"proc_open", "invokes_binary", "subprocess"},
    {"popen", "invokes_binary", "subprocess"},
    {"fopen", "opens_file", "file_io"},
    {"fread", "reads_file", "file_io"},
    {"readfile", "reads_file", "file_io"},
    {"file_get_contents", "reads_file", "file_io"},
    {"fwrite", "writes_file", "file_io"},
    {"file_put_contents", "writes_file", "file_io"},
    {"FFI::cdef", "loads_shared_library", "ffi"},
    {"FFI::load", "loads_shared_library", "ffi"},
};

using OptText = std::optional<std::string>;

struct Scope {
  OptText klass;
  OptText function;
};

bool present(const OptText& t) { return t && !t->empty(); }

std::string_view without_leading_backslashes(std::string_view text) {
  while (text.starts_with('\\')) text.remove_prefix(1);
  return text;
}

// The texts of the node's direct "name" children, in order.
std::vector<std::string> php_name_children(TSNode node, std::string_view source) {
  std::vector<std::string> out;
  for_each_child(node, [&](TSNode child) {
    if (is_kind(child, "name")) out.push_back(node_text(child, source));
    return true;
  });
  return out;
}

// The callee text of a call: the method's name, Scope::name for a static
// call on a plain class name, the function's (qualified) name.
OptText php_call_name(TSNode call, std::string_view source) {
  std::string_view kind = kind_of(call);
  if (kind == "member_call_expression" || kind == "nullsafe_member_call_expression") {
    std::vector<std::string> names = php_name_children(call, source);
    if (names.empty()) return std::nullopt;
    return names.back();
  }
  if (kind == "scoped_call_expression") {
    std::vector<std::string> names = php_name_children(call, source);
    if (names.empty()) return std::nullopt;
    if (names.size() == 1) return names[0];
    return names[0] + "::" + names[1];
  }
  if (kind == "function_call_expression") {
    OptText text = child_text_of_kinds(call, source, "name", "qualified_name");
    if (!text) return std::nullopt;
    return std::string(without_leading_backslashes(*text));
  }
  return std::nullopt;
}

// The imported name of a use clause, with the group's prefix in front.
OptText php_use_clause_name(TSNode clause, std::string_view source, const OptText& prefix) {
  OptText text = child_text_of_kinds(clause, source, "qualified_name", "name");
  if (!text) return std::nullopt;
  std::string_view name = without_leading_backslashes(trim_unicode(*text));
  if (name.empty()) return std::nullopt;
  if (!prefix) return std::string(name);
  std::string out(without_leading_backslashes(trim_unicode(*prefix)));
  out += '\\';
  out += name;
  return out;
}

// The literal text of a call's first argument, or none when it is not a
// string (a variable, a named argument, a constant) or there is none.
OptText php_first_string_argument(TSNode call, std::string_view source) {
  auto args = find_child_of_kind(call, "arguments");
  if (!args) return std::nullopt;
  auto value = first_argument(*args);
  if (!value) return std::nullopt;
  if (is_kind(*value, "argument")) {
    if (auto inner = first_argument(*value)) value = inner;
  }
  if (!is_one_of(*value, {"string", "encapsed_string"})) return std::nullopt;
  if (auto content = child_text_of_kinds(*value, source, "string_content")) return content;
  return unquote_literal(node_text(*value, source));
}

class PhpWalker {
 public:
  PhpWalker(std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    // The file's class names first: a static call may come before its class.
    walk_descendants(root, [&](TSNode n) {
      if (is_one_of(n, {"class_declaration", "interface_declaration"}))
        if (OptText name = child_text_of_kinds(n, source_, "name")) classes_.insert(*name);
      return Visit::Descend;
    });
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "class_declaration" || kind == "interface_declaration") {
      if (class_node(child, scope)) return;
    } else if (kind == "method_declaration" || kind == "function_definition") {
      if (function_node(child, scope)) return;
    } else if (kind == "member_call_expression" || kind == "scoped_call_expression" ||
               kind == "function_call_expression" || kind == "nullsafe_member_call_expression") {
      call_edges(child, scope);
    } else if (kind == "namespace_use_declaration") {
      use_edges(child);
    }
    stack_.push_children(child, scope);
  }

  OptText parent_of(const Scope& scope) const { return present(scope.klass) ? scope.klass : std::nullopt; }

  bool class_node(TSNode decl, const Scope& scope) {
    OptText name = child_text_of_kinds(decl, source_, "name");
    if (!name) return false;
    const bool interface = is_kind(decl, "interface_declaration");
    JsonValue extra = {{"type_role", interface ? "interface" : "class"}};
    if (interface) {
      extra["is_abstract"] = true;
      extra["is_contract"] = true;
    }
    ParsedNode node = definition_node(NodeKind::Class, *name, path_, decl, kLanguage, scope.klass);
    node.extra = std::move(extra);
    nodes_.push_back(std::move(node));
    append_edge(edges_, path_, EdgeKind::Contains, *path_, qualified_name(*path_, parent_of(scope), *name),
                start_line(decl));
    stack_.push_children(decl, Scope{std::move(name), std::nullopt});
    return true;
  }

  bool function_node(TSNode decl, const Scope& scope) {
    OptText name = child_text_of_kinds(decl, source_, "name");
    if (!name) return false;
    OptText parent = parent_of(scope);
    ParsedNode node = definition_node(NodeKind::Function, *name, path_, decl, kLanguage, scope.klass);
    node.params = child_text_of_kinds(decl, source_, "formal_parameters");
    nodes_.push_back(std::move(node));
    std::string container = parent ? *path_ + "::" + *parent : *path_;
    append_edge(edges_, path_, EdgeKind::Contains, std::move(container), qualified_name(*path_, parent, *name),
                start_line(decl));
    stack_.push_children(decl, Scope{scope.klass, std::move(name)});
    return true;
  }

  void use_edges(TSNode decl) {
    OptText prefix = child_text_of_kinds(decl, source_, "namespace_name");
    std::vector<std::string> names;
    auto add = [&](TSNode clause) {
      if (auto name = php_use_clause_name(clause, source_, prefix)) names.push_back(std::move(*name));
    };
    for_each_child(decl, [&](TSNode child) {
      if (is_kind(child, "namespace_use_clause")) {
        add(child);
      } else if (is_kind(child, "namespace_use_group")) {
        for_each_child(child, [&](TSNode clause) {
          if (is_kind(clause, "namespace_use_clause")) add(clause);
          return true;
        });
      }
      return true;
    });
    for (std::string& name : names)
      append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, std::move(name), start_line(decl));
  }

  void call_edges(TSNode call, const Scope& scope) {
    OptText callee = php_call_name(call, source_);
    if (!callee) return;
    std::string target = *callee;
    if (is_kind(call, "scoped_call_expression")) target = php_name_children(call, source_).back();
    std::optional<CallForm> form = call_form(call, scope, target);
    const int64_t line = start_line(call);
    std::string source = scope.function ? qualified_name(*path_, parent_of(scope), *scope.function) : *path_;
    append_edge(edges_, path_, EdgeKind::Calls, source, std::move(target), line);
    if (form) set_call_form(edges_.back(), *form);
    const BridgeApi* api = find_bridge_api(kBridgeApis, *callee);
    if (!api) return;
    BridgeArgument argument{php_first_string_argument(call, source_)};
    edges_.push_back(runtime_bridge_edge(source, *callee, argument, path_, line, api->role, api->kind, kLanguage));
  }

  // The form of a call, by its shape: a function call names a function
  // (bare); $this->m(), self::m() and static::m() the enclosing class's m,
  // C::m() class C's when the file declares C (`target` becomes Class::m);
  // parent::m() a base's; any other receiver is a value of unknown class.
  std::optional<CallForm> call_form(TSNode call, const Scope& scope, std::string& target) const {
    std::string_view kind = kind_of(call);
    if (kind == "function_call_expression") {
      auto function = child_by_field(call, "function");
      return function && is_kind(*function, "name") ? std::optional(CallForm::Bare) : std::nullopt;
    }
    OptText klass = parent_of(scope);
    auto own_member = [&]() -> std::optional<CallForm> {
      if (!klass) return CallForm::Member;
      target = *klass + "::" + target;
      return std::nullopt;
    };
    if (kind == "scoped_call_expression") {
      auto qualifier = child_by_field(call, "scope");
      if (!qualifier) return CallForm::Member;
      std::string_view text = trim_unicode(node_bytes(*qualifier, source_));
      if (is_kind(*qualifier, "relative_scope")) {
        if (equal_ignore_ascii_case(text, "parent")) return CallForm::Super;
        return own_member();
      }
      if (is_kind(*qualifier, "name") && classes_.contains(text)) {
        target = std::string(text) + "::" + target;
        return std::nullopt;
      }
      return CallForm::Member;
    }
    auto object = child_by_field(call, "object");
    if (kind == "member_call_expression" && object && is_kind(*object, "variable_name") &&
        trim_unicode(node_bytes(*object, source_)) == "$this")
      return own_member();
    return CallForm::Member;
  }

  std::string_view source_;
  const SharedPath& path_;
  NodeList& nodes_;
  EdgeList& edges_;
  ChildStack<Scope> stack_;
  StringSet classes_;  // classes the file declares
};

}  // namespace

void walk_php_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges) {
  PhpWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
