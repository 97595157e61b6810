// java.cpp: the Java walker. Appends Class nodes for classes, interfaces,
// enums and records (with their super-type edges), Function nodes for
// methods and constructors, CONTAINS, IMPORTS_FROM (resolved to the
// imported .java file when it exists), CALLS and runtime-bridge edges.
// The dispatcher makes the File node, records the package names and
// resolves call targets afterwards.
//
// The walk runs on an explicit stack of (node, parent, enclosing method)
// entries, so deeply nested code cannot exhaust the native stack.
#include "parser/lang/java.h"

#include <vector>

#include "core/unicode_space.h"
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
};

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
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  void push_children(TSNode node, const Scope& scope) { stack_.push_children(node, scope); }

  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "class_declaration" || kind == "interface_declaration" || kind == "enum_declaration" ||
        kind == "record_declaration") {
      if (auto name = child_text_of_kinds(child, ctx_.source, "identifier", "type_identifier")) {
        class_node(child, *name, scope.parent);
        push_children(child, Scope{name, std::nullopt});
        return;
      }
    } else if (kind == "method_declaration" || kind == "constructor_declaration") {
      OptText name = java_method_name(child, ctx_.source);
      if (!name) name = child_text_of_kinds(child, ctx_.source, "identifier");
      if (name) {
        method_node(child, *name, scope.parent);
        push_children(child, Scope{scope.parent, name});
        return;
      }
    } else if (kind == "method_invocation") {
      call_edges(child, scope);
    } else if (kind == "import_declaration") {
      import_edge(child);
    }
    push_children(child, scope);
  }

  std::string contains_source(const OptText& parent) const {
    return present(parent) ? *ctx_.path + "::" + *parent : *ctx_.path;
  }

  void class_node(TSNode decl, const std::string& name, const OptText& parent_in) {
    OptText parent = present(parent_in) ? parent_in : std::nullopt;
    std::string_view kind = kind_of(decl);
    std::string role;
    if (kind == "interface_declaration") {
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
    nodes_.push_back(std::move(node));
    add_edge(EdgeKind::Contains, contains_source(parent), qn, start_line(decl));

    for_each_child(decl, [&](TSNode clause) {
      std::string_view ck = kind_of(clause);
      std::string_view relationship = ck == "superclass"           ? "extends"
                                      : ck == "super_interfaces"   ? "implements"
                                      : ck == "extends_interfaces" ? "extends"
                                                                   : "";
      if (relationship.empty()) return true;
      for (const std::string& target : super_types(clause)) {
        JsonValue e = {{"relationship_role", relationship}, {"syntax_source", kind}};
        add_edge(relationship == "implements" ? EdgeKind::Implements : EdgeKind::Inherits, qn, target,
                 start_line(decl), std::move(e));
      }
      return true;
    });
  }

  // The super types a clause names: a generic or plain type contributes
  // its whole text; a qualified type (a.b.Base) contributes its last
  // segment once; anything else is searched below.
  std::vector<std::string> super_types(TSNode clause) const {
    std::vector<std::string> out;
    std::vector<TSNode> stack;
    push_children_reversed(clause, stack, [&](TSNode child) { return child; });
    while (!stack.empty()) {
      TSNode n = stack.back();
      stack.pop_back();
      if (is_one_of(n, {"generic_type", "type_identifier"})) {
        out.push_back(node_text(n, ctx_.source));
      } else if (is_kind(n, "scoped_type_identifier")) {
        if (auto last = last_identifier_text(n, ctx_.source)) out.push_back(*last);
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
    nodes_.push_back(std::move(node));
    add_edge(EdgeKind::Contains, contains_source(parent), qn, start_line(decl));
  }

  void import_edge(TSNode decl) {
    std::string text(trim_unicode(node_text(decl, ctx_.source)));
    std::string_view v = text;
    while (v.starts_with("import")) v = trim_unicode(v.substr(6));
    while (v.starts_with("static")) v = trim_unicode(v.substr(6));
    while (!v.empty() && v.back() == ';') v = trim_unicode(v.substr(0, v.size() - 1));
    if (v.empty()) return;
    std::string name(v);
    std::string target = name;
    if (!name.ends_with(".*")) {
      if (auto path = resolve_java_import(name, *ctx_.path, ctx_.repo_root, ctx_.probes)) {
        target = *path;
      } else if (size_t dot = name.rfind('.'); dot != std::string::npos) {
        auto outer = resolve_java_import(name.substr(0, dot), *ctx_.path, ctx_.repo_root, ctx_.probes);
        if (outer) target = *outer;
      }
    }
    add_edge(EdgeKind::ImportsFrom, *ctx_.path, target, start_line(decl));
  }

  void call_edges(TSNode call, const Scope& scope) {
    OptText parent = present(scope.parent) ? scope.parent : std::nullopt;
    std::string source = scope.method ? qualified_name(*ctx_.path, parent, *scope.method) : *ctx_.path;
    if (auto name = java_method_name(call, ctx_.source)) add_edge(EdgeKind::Calls, source, *name, start_line(call));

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
};

}  // namespace

void walk_java_node(TSNode root, const JavaWalkContext& ctx, std::vector<ParsedNode>& nodes,
                    std::vector<ParsedEdge>& edges) {
  JavaWalker(ctx, nodes, edges).walk(root);
}

}  // namespace holvek::parser
