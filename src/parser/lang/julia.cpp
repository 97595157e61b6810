// julia.cpp: the Julia walker. Class nodes for modules, structs, abstract
// types and @enum types; Function (or Test) nodes for functions, macros,
// short-form definitions and enum variants; Test nodes for @testset
// blocks; CONTAINS, INHERITS (struct supertypes), REFERENCES (method
// extensions, export and public lists), IMPORTS_FROM (using, import,
// include) and CALLS edges; runtime bridges.
//
// A function nested in another takes the enclosing function's own path as
// its parent (M.f for g inside f inside module M), and calls inside it come
// from its own qualified name, so every edge names a node that exists.
// An explicit stack replaces recursion.
#include <optional>
#include <string>

#include "parser/call_form.h"
#include "parser/extractors.h"
#include "parser/lang/descendant_text.h"
#include "parser/lang/walk_support.h"
#include "parser/paths.h"
#include "parser/runtime_bridge.h"
#include "parser/tests_and_calls.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "julia";

constexpr BridgeApi kBridgeApis[] = {
    {"run", "invokes_binary", "subprocess"},
    {"readchomp", "invokes_binary", "subprocess"},
    {"open", "opens_file", "file_io"},
    {"read", "reads_file", "file_io"},
    {"readlines", "reads_file", "file_io"},
    {"write", "writes_file", "file_io"},
    {"ccall", "loads_shared_library", "ffi"},
    {"dlopen", "loads_shared_library", "ffi"},
    {"Libdl.dlopen", "loads_shared_library", "ffi"},
};

using OptText = std::optional<std::string>;

struct Scope {
  OptText module;         // simple name of the nearest enclosing module
  OptText function;       // simple name of the enclosing function or test set
  OptText function_path;  // that definition's parent and name ("M.f"), its qualified name after "path::"
  bool skip_calls = false;  // call expressions among these children are definition heads, not calls

  bool operator==(const Scope&) const = default;
};

OptText julia_child_text(TSNode node, std::string_view source, std::string_view kind) {
  if (auto child = find_child_of_kind(node, kind)) return node_text(*child, source);
  return std::nullopt;
}

std::vector<std::string> julia_identifier_children(TSNode node, std::string_view source) {
  std::vector<std::string> out;
  for_each_child(node, [&](TSNode child) {
    if (is_kind(child, "identifier")) out.push_back(node_text(child, source));
    return true;
  });
  return out;
}

// Text of the last identifier of the subtree in pre-order: Base.show gives
// show, a.b.c gives c. Searched from the end, so a long chain is not
// walked for each of its links.
OptText julia_last_identifier_text(TSNode node, std::string_view source) {
  if (auto last = last_descendant_of_kinds(node, {"identifier"})) return node_text(*last, source);
  return std::nullopt;
}

OptText julia_callee_name(TSNode call, std::string_view source) {
  auto callee = first_named_child(call);
  if (!callee) return std::nullopt;
  if (is_kind(*callee, "identifier")) return node_text(*callee, source);
  if (is_kind(*callee, "field_expression")) return julia_last_identifier_text(*callee, source);
  return std::nullopt;
}

// The call a short-form definition's left side holds: f(x) = ..., or
// f(x)::T = ...
std::optional<TSNode> julia_definition_call(TSNode assignment) {
  auto left = first_named_child(assignment);
  if (!left) return std::nullopt;
  if (is_kind(*left, "call_expression")) return left;
  if (is_kind(*left, "typed_expression")) return find_descendant_of_kind(*left, "call_expression");
  return std::nullopt;
}

// The call's first argument when it is a plain string literal. None for
// another first argument, an empty string and a string that interpolates.
OptText julia_string_argument(TSNode call, std::string_view source) {
  auto args = find_child_of_kind(call, "argument_list");
  if (!args) return std::nullopt;
  std::optional<TSNode> literal;
  for_each_child(*args, [&](TSNode child) {
    if (!ts_node_is_named(child)) return true;
    if (is_kind(child, "string_literal")) literal = child;
    return false;
  });
  if (!literal || find_child_of_kind(*literal, "string_interpolation")) return std::nullopt;
  OptText text;
  if (auto content = find_descendant_of_kind(*literal, "content"))
    text = node_text(*content, source);
  else
    text = unquote_literal(node_text(*literal, source));
  if (text->empty()) return std::nullopt;
  return text;
}

// The callee's text without blanks when it is no longer than the longest
// bridge callee, else none (it cannot be one). Only the first bytes are
// read, so each link of a long chain costs the same.
OptText compact_bridge_text(TSNode callee, std::string_view source) {
  const size_t longest = longest_bridge_callee(kBridgeApis);
  std::string out;
  for (char c : node_bytes(callee, source)) {
    if (c == ' ') continue;
    if (out.size() == longest) return std::nullopt;
    out += c;
  }
  return out;
}

// The dotted path of a definition nested in `parent` (M.f.g), bounded like
// any name taken from source text so deep nesting keeps names short.
std::string nested_path(const OptText& parent, const std::string& name) {
  return parent ? bound_source_name(*parent + "." + name) : name;
}

class JuliaWalker {
 public:
  JuliaWalker(std::string_view source, const SharedPath& path, const RepoRoot& repo_root, NodeList& nodes,
              EdgeList& edges, ProbeMemo* probes)
      : source_(source), path_(path), repo_root_(repo_root), nodes_(nodes), edges_(edges), probes_(probes) {}

  void walk(TSNode root) {
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  // The scope the direct children of an ordinary node are walked with.
  static Scope inner(const Scope& scope, bool skip_calls = false) {
    Scope s = scope;
    s.skip_calls = skip_calls;
    return s;
  }

  // Pushes the children of `node` with `scope` as inner() makes it, without
  // copying the scope when it already is that one.
  void push_inner(TSNode node, const Scope& scope, bool skip_calls = false) {
    if (scope.skip_calls == skip_calls)
      stack_.push_children(node, scope);
    else
      stack_.push_children(node, inner(scope, skip_calls));
  }

  std::string caller(const Scope& scope) const {
    return scope.function_path ? *path_ + "::" + *scope.function_path : *path_;
  }

  std::string module_container(const Scope& scope) const {
    return scope.module ? qualified_name(*path_, std::nullopt, *scope.module) : *path_;
  }

  // Pushes the children of `node` that come after its first child of
  // `kind` (none when it has no such child).
  void push_children_after(TSNode node, std::string_view kind, const Scope& scope) {
    std::vector<TSNode> after;
    bool seen = false;
    for_each_child(node, [&](TSNode child) {
      if (seen) after.push_back(child);
      if (!seen && is_kind(child, kind)) seen = true;
      return true;
    });
    for (auto it = after.rbegin(); it != after.rend(); ++it) stack_.push_one(*it, scope);
  }

  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "module_definition") {
      if (OptText name = julia_child_text(child, source_, "identifier")) {
        file_modules_.insert(*name);
        ParsedNode node = definition_node(NodeKind::Class, *name, path_, child, kLanguage);
        node.extra = {{"type_role", "class"}};
        type_node(std::move(node), child);
        push_children_after(child, "identifier", Scope{name, std::nullopt, std::nullopt, false});
        return;
      }
    } else if (kind == "struct_definition" || kind == "abstract_definition") {
      if (type_definition(child, scope)) return;
    } else if (kind == "function_definition" || kind == "macro_definition") {
      if (auto signature = find_child_of_kind(child, "signature")) {
        if (auto call = find_descendant_of_kind(*signature, "call_expression")) {
          if (OptText name = julia_callee_name(*call, source_)) {
            Scope body = function_node(child, *call, *name, scope);
            push_children_after(child, "signature", body);
            return;
          }
        }
      }
    } else if (kind == "assignment") {
      if (auto call = julia_definition_call(child)) {
        if (OptText name = julia_callee_name(*call, source_)) {
          Scope body = function_node(child, *call, *name, scope);
          push_children_after(child, "operator", body);
          return;
        }
      }
      // An ordinary assignment: a call on its left side is not a call.
      assignment_children(child, scope);
      return;
    } else if (kind == "call_expression") {
      if (scope.skip_calls) return;
      if (OptText name = julia_callee_name(child, source_)) {
        if (*name == "include") include_edge(child);
        julia_call_edges(child, *name, scope);
      }
    } else if (kind == "using_statement" || kind == "import_statement") {
      import_edges(child);
      return;
    } else if (kind == "export_statement" || kind == "public_statement") {
      const char* key = kind == "export_statement" ? "julia_export" : "julia_public";
      for (std::string& name : julia_identifier_children(child, source_))
        append_edge(edges_, path_, EdgeKind::References, module_container(scope), std::move(name), start_line(child),
                    JsonValue{{key, true}});
      return;
    } else if (kind == "macrocall_expression") {
      if (macro_call(child, scope)) return;
    } else if (kind == "signature") {
      push_inner(child, scope, true);
      return;
    }
    push_inner(child, scope);
  }

  // The children of an ordinary assignment. A call that is its first named
  // child, or a direct child of a typed expression under it (r = m(x)::T),
  // is not a call: the typed expression's own children are pushed in its
  // place with calls skipped.
  void assignment_children(TSNode assignment, const Scope& scope) {
    std::vector<std::pair<TSNode, Scope>> children;
    bool first_named = true;
    for_each_child(assignment, [&](TSNode child) {
      bool is_first = first_named && ts_node_is_named(child);
      if (ts_node_is_named(child)) first_named = false;
      if (is_first && is_kind(child, "call_expression")) return true;
      if (is_kind(child, "typed_expression")) {
        for_each_child(child, [&](TSNode typed_child) {
          children.push_back({typed_child, inner(scope, true)});
          return true;
        });
        return true;
      }
      children.push_back({child, inner(scope)});
      return true;
    });
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack_.push_one(it->first, it->second);
  }

  void type_node(ParsedNode node, TSNode definition) {
    std::string qn = qualified_name_of(*path_, node);
    nodes_.push_back(std::move(node));
    append_edge(edges_, path_, EdgeKind::Contains, *path_, std::move(qn), start_line(definition));
  }

  bool type_definition(TSNode definition, const Scope& scope) {
    auto head = find_child_of_kind(definition, "type_head");
    if (!head) return false;
    auto id = find_descendant_of_kind(*head, "identifier");
    if (!id) return false;
    std::string name = node_text(*id, source_);
    ParsedNode node = definition_node(NodeKind::Class, name, path_, definition, kLanguage, scope.module);
    bool is_struct = is_kind(definition, "struct_definition");
    if (is_struct)
      node.extra = {{"type_role", "struct"}};
    else
      node.extra = {{"type_role", "abstract_type"}, {"is_abstract", true}};
    std::string qn = qualified_name_of(*path_, node);
    type_node(std::move(node), definition);
    if (!is_struct) return true;
    if (auto relation = find_child_of_kind(*head, "binary_expression")) {
      std::vector<std::string> ids = julia_identifier_children(*relation, source_);
      if (ids.size() >= 2)
        append_edge(edges_, path_, EdgeKind::Inherits, qn, ids[1], start_line(definition),
                    JsonValue{{"relationship_role", "extends"}, {"syntax_source", "struct_definition"}});
    }
    return true;
  }

  // Appends the definition's node, its CONTAINS edge and its method
  // extension; returns the scope its body is walked with.
  Scope function_node(TSNode definition, TSNode call, const std::string& name, const Scope& scope) {
    OptText parent = scope.function_path ? scope.function_path : scope.module;
    bool test = is_test_function(name, *path_, definition, source_);
    ParsedNode node = definition_node(test ? NodeKind::Test : NodeKind::Function, name, path_, definition, kLanguage,
                                      parent);
    std::string qn = qualified_name_of(*path_, node);
    nodes_.push_back(std::move(node));
    std::string container = parent ? qualified_name(*path_, std::nullopt, *parent) : *path_;
    append_edge(edges_, path_, EdgeKind::Contains, std::move(container), qn, start_line(definition));
    if (auto field = find_descendant_of_kind(call, "field_expression")) {
      if (OptText module = julia_child_text(*field, source_, "identifier"))
        append_edge(edges_, path_, EdgeKind::References, qn, *module, start_line(definition));
    }
    return Scope{scope.module, name, nested_path(parent, name), false};
  }

  void include_edge(TSNode call) {
    OptText literal = julia_string_argument(call, source_);
    if (!literal) return;
    // Only a file inside the repository counts; without a root nothing is
    // probed (the working directory is not the repository).
    OptText resolved;
    if (repo_root_) {
      resolved = resolve_relative_path(*literal, *path_, repo_root_, "", false, false, probes_);
      if (resolved && !is_regular_file_inside_root(*repo_root_, *resolved, probes_)) resolved.reset();
    }
    append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, resolved ? *resolved : *literal, start_line(call));
  }

  // A call X.f(...): through a module the file imports (import Base,
  // using LinearAlgebra) or one of Julia's own (Base, Core, Main), it is a
  // function of that module, none of the file's; through a module this file
  // defines it keeps its name for the same-file rewrite; through anything
  // else it is a function held by a value the walker cannot name.
  void mark_qualified_call(TSNode call, ParsedEdge& edge) {
    auto callee = first_named_child(call);
    if (!callee || !is_kind(*callee, "field_expression")) return;
    auto receiver = first_named_child(*callee);
    if (!receiver || !is_kind(*receiver, "identifier")) {
      set_call_form(edge, CallForm::Member);
      return;
    }
    std::string_view name = node_bytes(*receiver, source_);
    if (file_modules_.contains(name)) return;
    if (imported_modules_.contains(name) || name == "Base" || name == "Core" || name == "Main") {
      edge.extra[kCalleeBindingKey] = "module";
      return;
    }
    set_call_form(edge, CallForm::Member);
  }

  void import_edges(TSNode statement) {
    int64_t line = start_line(statement);
    for_each_child(statement, [&](TSNode child) {
      if (is_kind(child, "identifier")) {
        imported_modules_.insert(node_text(child, source_));
        append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, node_text(child, source_), line);
      } else if (is_kind(child, "selected_import")) {
        std::vector<std::string> ids = julia_identifier_children(child, source_);
        for (size_t i = 1; i < ids.size(); ++i)
          append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, ids[0] + "." + ids[i], line);
      }
      return true;
    });
  }

  void julia_call_edges(TSNode call, const std::string& name, const Scope& scope) {
    std::string from = caller(scope);
    int64_t line = start_line(call);
    append_edge(edges_, path_, EdgeKind::Calls, from, name, line);
    mark_qualified_call(call, edges_.back());
    OptText bridge_text = name;
    if (auto callee = first_named_child(call)) {
      if (is_kind(*callee, "identifier"))
        bridge_text = node_text(*callee, source_);
      else if (is_kind(*callee, "field_expression"))
        bridge_text = compact_bridge_text(*callee, source_);
    }
    if (!bridge_text) return;
    const BridgeApi* api = find_bridge_api(kBridgeApis, *bridge_text);
    if (!api) return;
    edges_.push_back(runtime_bridge_edge(from, *bridge_text, BridgeArgument{julia_string_argument(call, source_)},
                                         path_, line, api->role, api->kind, kLanguage));
  }

  // Macro calls: @testset, @enum and the others; false when the call has no
  // macro name and is walked as an ordinary node.
  bool macro_call(TSNode call, const Scope& scope) {
    auto macro = find_child_of_kind(call, "macro_identifier");
    if (!macro) return false;
    OptText name = julia_child_text(*macro, source_, "identifier");
    if (!name) return false;
    auto args = find_child_of_kind(call, "macro_argument_list");
    if (*name == "testset") {
      testset(call, args, scope);
    } else if (*name == "enum") {
      if (args) enum_nodes(call, *args, scope);
    } else {
      julia_call_edges(call, "@" + *name, scope);
      std::vector<TSNode> lists;
      for_each_child(call, [&](TSNode child) {
        if (is_kind(child, "macro_argument_list")) lists.push_back(child);
        return true;
      });
      for (auto it = lists.rbegin(); it != lists.rend(); ++it) stack_.push_one(*it, inner(scope));
    }
    return true;
  }

  void testset(TSNode call, std::optional<TSNode> args, const Scope& scope) {
    int64_t line = start_line(call);
    // The name is the first string argument's content; a string inside the
    // body (a begin block, a loop) does not name the set.
    OptText label;
    if (args) {
      if (auto string = find_child_of_kind(*args, "string_literal"))
        label = find_descendant_text_of_kind(*string, source_, "content");
    }
    std::string name = label ? "testset:" + *label + "@L" + std::to_string(line) : "testset@L" + std::to_string(line);
    ParsedNode node = definition_node(NodeKind::Test, name, path_, call, kLanguage, scope.module);
    std::string qn = qualified_name_of(*path_, node);
    nodes_.push_back(std::move(node));
    append_edge(edges_, path_, EdgeKind::Contains, caller(scope), qn, line);
    if (!args) return;
    stack_.push_one(*args, Scope{scope.module, name, nested_path(scope.module, name), false});
  }

  void enum_nodes(TSNode call, TSNode args, const Scope& scope) {
    std::vector<std::string> ids = julia_identifier_children(args, source_);
    if (ids.empty()) return;
    int64_t line = start_line(call);
    ParsedNode type = definition_node(NodeKind::Class, ids[0], path_, call, kLanguage, scope.module);
    type.extra = {{"julia_kind", "enum"}};
    std::string type_qn = qualified_name_of(*path_, type);
    nodes_.push_back(std::move(type));
    append_edge(edges_, path_, EdgeKind::Contains, module_container(scope), type_qn, line);
    for (size_t i = 1; i < ids.size(); ++i) {
      ParsedNode variant = definition_node(NodeKind::Function, ids[i], path_, call, kLanguage, ids[0]);
      variant.extra = {{"julia_kind", "enum_variant"}};
      std::string qn = qualified_name_of(*path_, variant);
      nodes_.push_back(std::move(variant));
      append_edge(edges_, path_, EdgeKind::Contains, type_qn, std::move(qn), line);
    }
  }

  std::string_view source_;
  const SharedPath& path_;
  const RepoRoot& repo_root_;
  NodeList& nodes_;
  EdgeList& edges_;
  ProbeMemo* probes_;
  ChildStack<Scope> stack_;
  StringSet imported_modules_;  // names import and using statements bind
  StringSet file_modules_;      // modules the file defines
};

}  // namespace

void walk_julia_node(TSNode root, std::string_view source, const SharedPath& path, const RepoRoot& repo_root,
                     NodeList& nodes, EdgeList& edges, ProbeMemo* probes) {
  JuliaWalker(source, path, repo_root, nodes, edges, probes).walk(root);
}

}  // namespace holvek::parser
