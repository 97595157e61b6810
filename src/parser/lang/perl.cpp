// perl.cpp: the Perl walker. Class nodes for package, class and role
// statements, Function (or Test) nodes for subroutines and methods, all
// contained by the file and named without a parent; IMPORTS_FROM edges for
// file-level use statements and require expressions (their whole text);
// CALLS edges for function and method calls; runtime bridges. Block-form
// packages are not entered. An explicit stack replaces recursion.
#include <optional>
#include <string>

#include "parser/extractors.h"
#include "parser/lang/walk_support.h"
#include "parser/runtime_bridge.h"
#include "parser/tests_and_calls.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "perl";

constexpr BridgeApi kBridgeApis[] = {
    {"system", "invokes_binary", "subprocess"},
    {"exec", "invokes_binary", "subprocess"},
    {"open", "opens_file", "file_io"},
    {"File::Slurp::read_file", "reads_file", "file_io"},
    {"File::Slurp::write_file", "writes_file", "file_io"},
    {"DynaLoader::dl_load_file", "loads_shared_library", "ffi"},
};

using OptText = std::optional<std::string>;

struct Scope {
  OptText subroutine;  // the enclosing subroutine or method

  bool operator==(const Scope&) const = default;
};

OptText perl_child_text_of_kinds(TSNode node, std::string_view source, std::initializer_list<std::string_view> kinds) {
  OptText out;
  for_each_child(node, [&](TSNode child) {
    if (is_one_of(child, kinds)) out = node_text(child, source);
    return !out;
  });
  return out;
}

// True when a double-quoted literal interpolates: its content holds
// anything but plain text and escape sequences (a variable, an element,
// an expression block).
bool interpolates(TSNode literal) {
  bool found = false;
  walk_descendants(literal, [&](TSNode n) {
    if (!ts_node_is_named(n) || is_one_of(n, {"string_content", "escape_sequence"})) return Visit::Descend;
    found = true;
    return Visit::Stop;
  });
  return found;
}

// The literal a call's first argument spells: the content of a string,
// double-quoted string without interpolation or word list; none for any
// other first argument, for an interpolating string and for an empty one.
OptText perl_call_literal(TSNode call, std::string_view source) {
  OptText literal;
  bool callee_seen = false;
  for_each_child(call, [&](TSNode child) {
    if (!callee_seen && is_one_of(child, {"function", "method"})) {
      callee_seen = true;
      return true;
    }
    if (is_one_of(child, {"string_literal", "interpolated_string_literal", "quoted_word_list"})) {
      if (is_kind(child, "interpolated_string_literal") && interpolates(child)) return false;
      if (auto content = find_descendant_of_kind(child, "string_content"))
        literal = node_text(*content, source);
      else
        literal = unquote_literal(node_text(child, source));
      return false;
    }
    return !ts_node_is_named(child);
  });
  if (literal && literal->empty()) return std::nullopt;
  return literal;
}

class PerlWalker {
 public:
  PerlWalker(std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "package_statement" || kind == "class_statement" || kind == "role_statement") {
      std::optional<TSNode> package;
      for_each_child(child, [&](TSNode c) {
        if (ts_node_is_named(c) && is_kind(c, "package")) package = c;
        return !package;
      });
      if (package) {
        ParsedNode node = definition_node(NodeKind::Class, node_text(*package, source_), path_, child, kLanguage);
        node.extra = {{"type_role", "class"}};
        contain(node, child);
      }
      return;
    }
    if (kind == "use_statement" || kind == "require_expression") {
      if (!scope.subroutine) {
        append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, node_text(child, source_), start_line(child));
        return;
      }
    } else if (kind == "subroutine_declaration_statement" || kind == "method_declaration_statement") {
      OptText name = perl_child_text_of_kinds(child, source_, {"bareword", "identifier"});
      if (!name) return;
      bool test = is_test_function(*name, *path_, child, source_);
      contain(definition_node(test ? NodeKind::Test : NodeKind::Function, *name, path_, child, kLanguage), child);
      stack_.push_children(child, Scope{std::move(name)});
      return;
    } else if (kind == "function_call_expression" || kind == "ambiguous_function_call_expression") {
      if (OptText callee = perl_child_text_of_kinds(child, source_, {"function", "bareword", "identifier"}))
        perl_call_edges(child, *callee, scope);
    } else if (kind == "method_call_expression") {
      // The method, not the invocant: Pkg->new calls new.
      OptText callee;
      if (auto method = child_by_field(child, "method")) callee = node_text(*method, source_);
      if (!callee) callee = perl_child_text_of_kinds(child, source_, {"method"});
      if (callee) perl_call_edges(child, *callee, scope);
    }
    stack_.push_children(child, scope);
  }

  void contain(ParsedNode node, TSNode statement) {
    std::string qn = qualified_name(*path_, std::nullopt, node.name);
    nodes_.push_back(std::move(node));
    append_edge(edges_, path_, EdgeKind::Contains, *path_, std::move(qn), start_line(statement));
  }

  void perl_call_edges(TSNode call, const std::string& callee, const Scope& scope) {
    std::string caller = scope.subroutine ? qualified_name(*path_, std::nullopt, *scope.subroutine) : *path_;
    int64_t line = start_line(call);
    append_edge(edges_, path_, EdgeKind::Calls, caller, callee, line);
    const BridgeApi* api = find_bridge_api(kBridgeApis, callee);
    if (!api) return;
    edges_.push_back(runtime_bridge_edge(caller, callee, BridgeArgument{perl_call_literal(call, source_)}, path_,
                                         line, api->role, api->kind, kLanguage));
  }

  std::string_view source_;
  const SharedPath& path_;
  NodeList& nodes_;
  EdgeList& edges_;
  ChildStack<Scope> stack_;
};

}  // namespace

void walk_perl_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges) {
  PerlWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
