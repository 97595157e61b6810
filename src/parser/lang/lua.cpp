// lua.cpp: the Lua and Luau extractor. Function (or Test) nodes for named
// functions -- plain, table-qualified (function M.f, function M:f) and
// local variables holding a function --, Class nodes for Luau type
// definitions, CONTAINS edges, IMPORTS_FROM edges for require with a
// literal module name, CALLS edges, runtime bridges, same-file call
// targets and TESTED_BY edges. An explicit stack replaces recursion.
//
// A local that holds a table's function (local list = M.list) stands for
// that function: a call of it is written as a call of M.list would be. A
// method of Lua's string or file values (s:match, f:close) called on a
// value the walker cannot name is a built-in member, not a guess among the
// repository's methods.
#include <optional>
#include <string>

#include "parser/call_form.h"
#include "parser/extractors.h"
#include "parser/lang/range_bindings.h"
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
  uint32_t end = UINT32_MAX;  // end byte of the block a local declared here lives in
};

// The tables of Lua's standard library: a call on one (string.format) is
// a library function, unless a local of that name hides it.
constexpr std::string_view kLibraryTables[] = {"coroutine", "debug", "io",    "math", "os",
                                               "package",   "string", "table", "utf8", "bit32"};

bool is_library_table(std::string_view name) {
  for (std::string_view t : kLibraryTables)
    if (t == name) return true;
  return false;
}

// The methods of Lua's string values (the string table's functions called
// with ':') and of its file handles.
constexpr std::string_view kValueMethods[] = {
    "byte",  "char",  "dump",   "find",    "format", "gmatch", "gsub", "len",   "lower", "match",
    "pack",  "packsize", "rep", "reverse", "sub",    "unpack", "upper", "close", "flush", "lines",
    "read",  "seek",  "setvbuf", "write",
};

bool is_value_method(std::string_view name) {
  for (std::string_view m : kValueMethods)
    if (m == name) return true;
  return false;
}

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

  // The qualified names of the functions declared on a table (M.f, M:f).
  const StringSet& table_functions() const { return table_functions_; }

 private:
  // What a name is bound to: a local naming a required module, a
  // parameter, a local holding a table's function (an alias), or another
  // local.
  enum class Bound { None, Module, Parameter, Alias, Local };

  // A binding: its kind and, for an alias, the M.f it holds and where it
  // was declared (names in M.f are looked up there).
  struct Binding {
    Bound kind = Bound::None;
    std::optional<TSNode> value;
    uint32_t at = 0;
  };

  // What a callee stands for: the written target, the callee binding (empty
  // for none), the form, and the text a runtime bridge is looked up by.
  struct Callee {
    std::string target;
    std::string_view binding;
    CallForm form = CallForm::Bare;
    std::string bridge_text;
  };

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
      bind_declared(child, scope, Bound::Local);
    } else if (kind == "function_declaration") {
      function_declaration(child, scope);
      return;
    } else if (kind == "function_definition") {
      bind_parameters(child);
    } else if (kind == "block") {
      // A local declared in the block lives to its end.
      Scope inner = scope;
      inner.end = ts_node_end_byte(child);
      stack_.push_children(child, inner);
      return;
    } else if (kind == "for_statement") {
      // The loop's names live in the whole statement.
      if (auto clause = child_by_field(child, "clause")) {
        const uint32_t start = ts_node_start_byte(child);
        const uint32_t end = ts_node_end_byte(child);
        if (auto name = child_by_field(*clause, "name")) bind(*name, Bound::Local, start, end);
        if (auto list = lua_child_of_kind(*clause, "variable_list")) {
          for_each_child(*list, [&](TSNode n) {
            if (is_kind(n, "identifier")) bind(n, Bound::Local, start, end);
            return true;
          });
        }
      }
    }
    stack_.push_children(child, scope);
  }

  // ---- bindings ----

  void bind(TSNode name, Bound kind, uint32_t start, uint32_t end) {
    bindings_.bind(node_bytes(name, source_), Binding{kind, std::nullopt, 0}, start, end);
  }

  // The names a local declaration lists, live from its end to the end of
  // the enclosing block. A name whose value, at the same place of the
  // list, is M.f on a name other than self is an alias of that function.
  void bind_declared(TSNode decl, const Scope& scope, Bound kind) {
    auto list = find_descendant_of_kind(decl, "variable_list");
    if (!list) return;
    std::vector<TSNode> values;
    if (auto assignment = lua_child_of_kind(decl, "assignment_statement"))
      if (auto expressions = lua_child_of_kind(*assignment, "expression_list"))
        for_each_child(*expressions, [&](TSNode v) {
          if (ts_node_is_named(v)) values.push_back(v);
          return true;
        });
    const uint32_t start = ts_node_end_byte(decl);
    size_t at = 0;
    for_each_child(*list, [&](TSNode n) {
      if (!is_kind(n, "identifier")) return true;
      Binding b{kind, std::nullopt, 0};
      if (at < values.size() && is_kind(values[at], "dot_index_expression")) {
        IndexNames names = index_identifiers(values[at]);
        if (names.count == 2 && node_bytes(*names.first, source_) != "self")
          b = Binding{Bound::Alias, values[at], ts_node_start_byte(decl)};
      }
      ++at;
      bindings_.bind(node_bytes(n, source_), b, start, scope.end);
      return true;
    });
  }

  // The parameters of a function, live in the function.
  void bind_parameters(TSNode function) {
    auto params = lua_child_of_kind(function, "parameters");
    if (!params) return;
    const uint32_t start = ts_node_start_byte(function);
    const uint32_t end = ts_node_end_byte(function);
    walk_descendants(*params, [&](TSNode n) {
      if (is_kind(n, "identifier")) {
        bind(n, Bound::Parameter, start, end);
        return Visit::Skip;
      }
      // A Luau parameter's type names no parameter.
      return is_kind(n, "parameter") ? Visit::Descend : Visit::Skip;
    });
  }

  Bound bound(std::string_view name, uint32_t at) {
    const Binding* b = bindings_.find(name, at);
    return b ? (b->kind == Bound::Alias ? Bound::Local : b->kind) : Bound::None;
  }

  // ---- definitions ----

  void function_declaration(TSNode decl, const Scope& scope) {
    bind_parameters(decl);
    std::optional<IndexNames> qualified;
    for_each_child(decl, [&](TSNode child) {
      if (!is_one_of(child, {"method_index_expression", "dot_index_expression"})) return true;
      IndexNames names = index_identifiers(child);
      if (names.count < 2) return true;
      qualified = names;
      return false;
    });
    Scope inner = scope;
    if (qualified) {
      std::string table = node_text(*qualified->first, source_);
      std::string name = node_text(*qualified->last, source_);
      lua_function_node(decl, name, table);
      table_functions_.insert(qualified_name(*path_, table, name));
      inner.table = std::move(table);
      inner.function = std::move(name);
      stack_.push_children(decl, inner);
      return;
    }
    if (auto id = lua_child_of_kind(decl, "identifier")) {
      std::string name = node_text(*id, source_);
      // A local function's name is a local from its own start on.
      if (node_bytes(decl, source_).starts_with("local")) bind(*id, Bound::Local, ts_node_start_byte(decl), scope.end);
      lua_function_node(decl, name, scope.table);
      inner.function = std::move(name);
      stack_.push_children(decl, inner);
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
      // The name stands for the module to the end of its block only.
      bind(*variable, Bound::Module, ts_node_end_byte(decl), scope.end);
      return true;
    }
    std::optional<TSNode> function;
    for_each_child(*values, [&](TSNode value) {
      if (is_kind(value, "function_definition")) function = value;
      return !function;
    });
    if (!function) return false;
    std::string name = node_text(*variable, source_);
    bind(*variable, Bound::Local, ts_node_start_byte(decl), scope.end);
    bind_parameters(*function);
    lua_function_node(decl, name, scope.table);
    Scope inner = scope;
    inner.function = std::move(name);
    stack_.push_children(*function, inner);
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

  // ---- calls ----

  // A callee M.f or M:f (or a longer chain): a required module's function,
  // a library function, or the function the file defines on table M (the
  // rewrite after the walk decides). Anything else is a member of a value
  // the walker cannot name; of a string or file, when its name is one of
  // their methods and it is called with ':' on a value other than self.
  Callee member_callee(TSNode callee, uint32_t at, const Scope& scope) {
    Callee out;
    IndexNames names = index_identifiers(callee);
    if (!names.last) return out;
    out.target = node_text(*names.last, source_);
    // Read only when it could be a bridge callee: a long chain is not
    // copied for each of its links.
    std::string_view text = trim_unicode(node_bytes(callee, source_));
    if (text.size() <= longest_bridge_callee(kBridgeApis)) {
      out.bridge_text = std::string(text);
      for (char& c : out.bridge_text)
        if (c == ':') c = '.';
    }
    const bool method = is_kind(callee, "method_index_expression");
    out.form = method && is_value_method(out.target) ? CallForm::BuiltinMember : CallForm::Member;
    if (names.count != 2) return out;
    std::string_view receiver = node_bytes(*names.first, source_);
    Bound b = bound(receiver, at);
    // self in a function declared on a table is that table.
    if (receiver == "self" && scope.table && b != Bound::Local && b != Bound::Module) {
      receiver = *scope.table;
      b = Bound::None;
      out.form = CallForm::Member;
    }
    if (b == Bound::Module) {
      out.binding = "module";
    } else if (b == Bound::None && is_library_table(receiver)) {
      out.binding = "builtin";
    } else if (b != Bound::Parameter) {
      // Type::member: the same-file rewrite gives the table's function,
      // or the form when the file has none.
      out.target = std::string(receiver) + "::" + out.target;
    }
    return out;
  }

  void lua_call_edges(TSNode call, const Scope& scope) {
    auto callee_node = call_callee_node(call);
    if (!callee_node) return;
    const uint32_t at = ts_node_start_byte(call);
    Callee callee;
    if (is_kind(*callee_node, "identifier")) {
      std::string_view name = node_bytes(*callee_node, source_);
      const Binding* b = bindings_.find(name, at);
      if (b && b->kind == Bound::Alias) {
        // The alias's M.f, read where the alias was declared.
        const TSNode value = *b->value;
        const uint32_t declared = b->at;
        callee = member_callee(value, declared, scope);
      } else {
        callee.target = std::string(name);
        callee.bridge_text = callee.target;
        if (b && b->kind == Bound::Parameter) callee.binding = "parameter";
        if (b && b->kind == Bound::Module) callee.binding = "module";
      }
    } else if (is_one_of(*callee_node, {"dot_index_expression", "method_index_expression"})) {
      callee = member_callee(*callee_node, at, scope);
    } else {
      return;
    }
    if (callee.target.empty()) return;
    JsonValue extra = JsonValue::object();
    if (!callee.binding.empty()) extra[kCalleeBindingKey] = callee.binding;
    std::string caller = scope.function ? qualified_name(*path_, scope.table, *scope.function) : *path_;
    int64_t line = start_line(call);
    append_edge(edges_, path_, EdgeKind::Calls, caller, std::move(callee.target), line, std::move(extra));
    if (!has_callee_binding(edges_.back())) set_call_form(edges_.back(), callee.form);
    if (callee.bridge_text.empty()) return;
    const BridgeApi* api = find_bridge_api(kBridgeApis, callee.bridge_text);
    if (!api) return;
    edges_.push_back(runtime_bridge_edge(caller, callee.bridge_text,
                                         BridgeArgument{lua_string_argument(call, source_)}, path_, line, api->role,
                                         api->kind, language_));
  }

  std::string_view source_;
  const SharedPath& path_;
  std::string_view language_;
  NodeList& nodes_;
  EdgeList& edges_;
  RangeBindings<Binding> bindings_;
  StringSet table_functions_;
  ChildStack<Scope> stack_;
};

// Same-file call targets. A bare call names the first function of the file
// of that name that no table-qualified declaration made (a global or local
// function, wherever it is nested); a call T::m the function the file
// declares on table T, and when there is none, it is a call of m on a
// value the walker cannot name (member form, the name pass's to guess,
// unless the walker said m is a built-in member).
void qualify_same_file_calls(const NodeList& nodes, EdgeList& edges, const std::string& path,
                             const StringSet& table_functions) {
  StringMap<std::string> by_name;
  StringMap<std::string> by_member;  // table + '\0' + name
  for (const ParsedNode& n : nodes) {
    if (n.kind != NodeKind::Function && n.kind != NodeKind::Test) continue;
    std::string qn = qualified_name_of(path, n);
    if (table_functions.contains(qn)) {
      by_member.try_emplace(*n.parent_name + '\0' + n.name, std::move(qn));
    } else {
      by_name.try_emplace(n.name, std::move(qn));
    }
  }
  for (ParsedEdge& e : edges) {
    if (e.kind != EdgeKind::Calls || has_callee_binding(e)) continue;
    if (size_t sep = e.target.find("::"); sep != std::string::npos) {
      std::string key = e.target.substr(0, sep) + '\0' + e.target.substr(sep + 2);
      if (auto it = by_member.find(key); it != by_member.end()) {
        e.target = it->second;
        set_call_form(e, CallForm::Unmarked);
      } else {
        e.target = e.target.substr(sep + 2);
        if (call_form_of(e) != CallForm::BuiltinMember) set_call_form(e, CallForm::Member);
      }
      continue;
    }
    if (call_form_of(e) != CallForm::Bare) continue;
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
  LuaWalker walker(source, path, language, result.nodes, result.edges);
  walker.walk(ts_tree_root_node(tree.get()));
  qualify_same_file_calls(result.nodes, result.edges, *path, walker.table_functions());
  derive_tested_by(result.nodes, result.edges);
  return result;
}

}  // namespace holvek::parser
