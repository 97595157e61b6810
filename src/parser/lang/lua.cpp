// lua.cpp: the Lua and Luau extractor. Function (or Test) nodes for named
// functions -- plain, table-qualified (function M.f, function M:f) and
// local variables holding a function --, Class nodes for Luau type
// definitions, CONTAINS edges, IMPORTS_FROM edges for require with a
// literal module name, CALLS edges, runtime bridges, same-file call
// targets and TESTED_BY edges. An explicit stack replaces recursion.
#include <optional>
#include <string>

#include "parser/extractors.h"
#include "parser/lang/walk_support.h"
#include "parser/runtime_bridge.h"
#include "parser/tests_and_calls.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr BridgeApi kBridgeApis[] = {
    {"io.open", "opens_file", "file_io"},
    {"io.read", "reads_file", "file_io"},
    {"io.lines", "reads_file", "file_io"},
    {"io.write", "writes_file", "file_io"},
    {"io.popen", "invokes_binary", "subprocess"},
    {"os.execute", "invokes_binary", "subprocess"},
    {"loadlib", "loads_shared_library", "ffi"},
    {"package.loadlib", "loads_shared_library", "ffi"},
};

using OptText = std::optional<std::string>;

struct Scope {
  OptText table;     // the table part of the nearest table-qualified function
  OptText function;  // the enclosing function
};

std::optional<TSNode> lua_child_of_kind(TSNode node, std::string_view kind) { return find_child_of_kind(node, kind); }

// The call's first argument when it is a string literal: its content, the
// empty text for an empty literal. None for any other argument and for a
// Luau string that interpolates (its value is only known at run time).
OptText lua_string_argument(TSNode call, std::string_view source) {
  auto args = lua_child_of_kind(call, "arguments");
  if (!args) return std::nullopt;
  auto arg = first_argument(*args);
  if (!arg || !is_kind(*arg, "string")) return std::nullopt;
  if (find_child_of_kind(*arg, "interpolation")) return std::nullopt;
  if (auto content = find_descendant_of_kind(*arg, "string_content")) return node_text(*content, source);
  return unquote_literal(node_text(*arg, source));
}

// The module a require call names with a literal, or none.
OptText lua_require_target(TSNode call, std::string_view source) {
  auto callee = call_callee_node(call);
  if (!callee || !is_kind(*callee, "identifier") || node_bytes(*callee, source) != "require") return std::nullopt;
  return lua_string_argument(call, source);
}

// The identifier children of an index expression, first and last.
struct IndexNames {
  int count = 0;
  std::optional<TSNode> first;
  std::optional<TSNode> last;
};

IndexNames index_identifiers(TSNode index) {
  IndexNames out;
  for_each_child(index, [&](TSNode child) {
    if (is_kind(child, "identifier")) {
      if (!out.first) out.first = child;
      out.last = child;
      ++out.count;
    }
    return true;
  });
  return out;
}

class LuaWalker {
 public:
  LuaWalker(std::string_view source, const SharedPath& path, std::string_view language, NodeList& nodes,
            EdgeList& edges)
      : source_(source), path_(path), language_(language), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "function_call") {
      if (!scope.function) {
        if (OptText module = lua_require_target(child, source_)) {
          append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, *module, start_line(child));
          return;
        }
      }
      lua_call_edges(child, scope);
    } else if (kind == "type_definition") {
      if (language_ == "luau") {
        if (auto id = lua_child_of_kind(child, "identifier")) {
          std::string name = node_text(*id, source_);
          ParsedNode node = definition_node(NodeKind::Class, name, path_, child, language_);
          node.extra = {{"type_role", "class"}};
          nodes_.push_back(std::move(node));
          append_edge(edges_, path_, EdgeKind::Contains, *path_, qualified_name(*path_, std::nullopt, name),
                      start_line(child));
          return;
        }
      }
    } else if (kind == "variable_declaration") {
      if (declaration(child, scope)) return;
    } else if (kind == "function_declaration") {
      function_declaration(child, scope);
      return;
    }
    stack_.push_children(child, scope);
  }

  void function_declaration(TSNode decl, const Scope& scope) {
    std::optional<IndexNames> qualified;
    for_each_child(decl, [&](TSNode child) {
      if (!is_one_of(child, {"method_index_expression", "dot_index_expression"})) return true;
      IndexNames names = index_identifiers(child);
      if (names.count < 2) return true;
      qualified = names;
      return false;
    });
    if (qualified) {
      std::string table = node_text(*qualified->first, source_);
      std::string name = node_text(*qualified->last, source_);
      lua_function_node(decl, name, table);
      stack_.push_children(decl, Scope{std::move(table), std::move(name)});
      return;
    }
    if (auto id = lua_child_of_kind(decl, "identifier")) {
      std::string name = node_text(*id, source_);
      lua_function_node(decl, name, scope.table);
      stack_.push_children(decl, Scope{scope.table, std::move(name)});
      return;
    }
    stack_.push_children(decl, scope);
  }

  // The declaration rule; false when the declaration is to be walked as an
  // ordinary node.
  bool declaration(TSNode decl, const Scope& scope) {
    auto assignment = lua_child_of_kind(decl, "assignment_statement");
    if (!assignment) return false;
    auto variables = lua_child_of_kind(*assignment, "variable_list");
    if (!variables) return false;
    auto variable = find_descendant_of_kind(*variables, "identifier");
    if (!variable) return false;
    auto values = lua_child_of_kind(*assignment, "expression_list");
    if (!values) return false;

    OptText module;
    for_each_child(*values, [&](TSNode value) {
      if (is_kind(value, "function_call")) module = lua_require_target(value, source_);
      return !module;
    });
    if (module) {
      append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, *module, start_line(decl));
      modules_.insert(node_text(*variable, source_));
      return true;
    }
    std::optional<TSNode> function;
    for_each_child(*values, [&](TSNode value) {
      if (is_kind(value, "function_definition")) function = value;
      return !function;
    });
    if (!function) return false;
    std::string name = node_text(*variable, source_);
    lua_function_node(decl, name, scope.table);
    stack_.push_children(*function, Scope{scope.table, std::move(name)});
    return true;
  }

  void lua_function_node(TSNode decl, const std::string& name, const OptText& parent) {
    bool test = is_test_function(name, *path_, decl, source_);
    ParsedNode node = definition_node(test ? NodeKind::Test : NodeKind::Function, name, path_, decl, language_,
                                      parent);
    node.params = find_descendant_text_of_kind(decl, source_, "parameters");
    nodes_.push_back(std::move(node));
    std::string container = parent ? qualified_name(*path_, std::nullopt, *parent) : *path_;
    append_edge(edges_, path_, EdgeKind::Contains, std::move(container), qualified_name(*path_, parent, name),
                start_line(decl));
  }

  void lua_call_edges(TSNode call, const Scope& scope) {
    auto callee = call_callee_node(call);
    if (!callee) return;
    OptText target;
    std::string bridge_text;
    if (is_kind(*callee, "identifier")) {
      target = node_text(*callee, source_);
      bridge_text = *target;
    } else if (is_one_of(*callee, {"dot_index_expression", "method_index_expression"})) {
      IndexNames names = index_identifiers(*callee);
      if (!names.last) return;
      target = node_text(*names.last, source_);
      // Read only when it could be a bridge callee: a long chain is not
      // copied for each of its links.
      std::string_view text = trim_unicode(node_bytes(*callee, source_));
      if (text.size() <= longest_bridge_callee(kBridgeApis)) {
        bridge_text = std::string(text);
        for (char& c : bridge_text)
          if (c == ':') c = '.';
      }
    } else {
      return;
    }
    std::string caller = scope.function ? qualified_name(*path_, scope.table, *scope.function) : *path_;
    int64_t line = start_line(call);
    // A function of a module the file required (json.encode) is none of
    // the file's own, nor any definition found by its bare name.
    JsonValue extra = JsonValue::object();
    if (!is_kind(*callee, "identifier")) {
      IndexNames names = index_identifiers(*callee);
      if (names.count == 2 && modules_.contains(node_bytes(*names.first, source_)))
        extra[kCalleeBindingKey] = "module";
    }
    append_edge(edges_, path_, EdgeKind::Calls, caller, *target, line, std::move(extra));
    if (bridge_text.empty()) return;
    const BridgeApi* api = find_bridge_api(kBridgeApis, bridge_text);
    if (!api) return;
    edges_.push_back(runtime_bridge_edge(caller, bridge_text, BridgeArgument{lua_string_argument(call, source_)},
                                         path_, line, api->role, api->kind, language_));
  }

  std::string_view source_;
  const SharedPath& path_;
  std::string_view language_;
  NodeList& nodes_;
  EdgeList& edges_;
  StringSet modules_;  // names the file binds to require("...")
  ChildStack<Scope> stack_;
};

// A CALLS target without "::" that names a Function or Test of the file
// becomes that definition's qualified name, its table included (the first
// definition of a name wins).
void qualify_same_file_calls(const NodeList& nodes, EdgeList& edges, const std::string& path) {
  StringMap<std::string> by_name;
  for (const ParsedNode& n : nodes) {
    if ((n.kind == NodeKind::Function || n.kind == NodeKind::Test) && !by_name.contains(n.name))
      by_name.emplace(n.name, qualified_name_of(path, n));
  }
  if (by_name.empty()) return;
  for (ParsedEdge& e : edges) {
    if (e.kind != EdgeKind::Calls || e.target.find("::") != std::string::npos || has_callee_binding(e)) continue;
    if (auto it = by_name.find(e.target); it != by_name.end()) e.target = it->second;
  }
}

}  // namespace

ParseResult extract_lua(std::string_view file_path, std::string_view source, std::string_view language,
                        TSParser* parser) {
  SharedPath path = make_shared_path(file_path);
  ParseResult result;
  result.nodes.push_back(make_file_node(path, source, language, is_test_path(file_path)));
  if (!parser) return result;
  TreePtr tree = parse_source(parser, source);
  if (!tree) return result;
  LuaWalker(source, path, language, result.nodes, result.edges).walk(ts_tree_root_node(tree.get()));
  qualify_same_file_calls(result.nodes, result.edges, *path);
  derive_tested_by(result.nodes, result.edges);
  return result;
}

}  // namespace holvek::parser
