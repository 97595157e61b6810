// csharp.cpp: the C# extractor. Class nodes for classes, structs, records,
// interfaces and enums with INHERITS/IMPLEMENTS edges; Function or Test
// nodes for methods, constructors, properties, indexers and local
// functions; using directives (aliases become Type nodes); CALLS edges
// qualified through variable bindings; runtime bridges.
//
// The walk runs on an explicit task stack: a task handles one child, binds
// a declarator or parameter after its subtree, or closes the bindings'
// scope when a type or member ends. The bindings, and the locals and type
// parameters, live in maps with an undo log (ScopedMap), so a block,
// lambda, type or member that ends gives back what it hid at the cost of
// what it bound.
#include "parser/lang/csharp.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "parser/call_form.h"
#include "parser/frame_table.h"
#include "parser/lang/csharp_types.h"
#include "parser/lang/java_types.h"  // kArgumentTypesKey, the key the typed-call pass reads
#include "parser/lang/walk_support.h"
#include "parser/runtime_bridge.h"
#include "parser/scoped_map.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "csharp";

constexpr BridgeApi kBridgeApis[] = {
    {"File.Create", "writes_file", "file_io"},
    {"File.OpenWrite", "writes_file", "file_io"},
    {"File.WriteAllText", "writes_file", "file_io"},
    {"File.WriteAllBytes", "writes_file", "file_io"},
    {"File.OpenRead", "reads_file", "file_io"},
    {"File.ReadAllText", "reads_file", "file_io"},
    {"File.ReadAllBytes", "reads_file", "file_io"},
    {"File.ReadAllLines", "reads_file", "file_io"},
    {"Assembly.LoadFile", "loads_shared_library", "ffi"},
    {"NativeLibrary.Load", "loads_shared_library", "ffi"},
    {"Process.Start", "invokes_binary", "subprocess"},
    {"System.Diagnostics.Process.Start", "invokes_binary", "subprocess"},
};

constexpr std::string_view kTestAttributes[] = {"Fact",     "Test",          "Theory",         "TestCase",
                                                "TestMethod", "SkippableFact", "DataTestMethod", "TestCaseSource"};

using OptText = std::optional<std::string>;

OptText trimmed_text(TSNode node, std::string_view source) {
  std::string text(trim_unicode(node_text(node, source)));
  if (text.empty()) return std::nullopt;
  return text;
}

TSNode csharp_generic_identifier(TSNode node) {
  if (!is_kind(node, "generic_name")) return node;
  if (auto id = find_child_of_kind(node, "identifier")) return *id;
  return node;
}

OptText csharp_node_name(TSNode node, std::string_view source) {
  auto name = child_by_field(node, "name");
  if (!name) return std::nullopt;
  return trimmed_text(csharp_generic_identifier(*name), source);
}

// The last identifier found searching the children from the last to the
// first, each subtree depth first.
OptText rightmost_identifier(TSNode node, std::string_view source) {
  std::vector<TSNode> stack;
  auto push = [&](TSNode child) {
    stack.push_back(child);
    return true;
  };
  for_each_child(node, push);
  while (!stack.empty()) {
    TSNode child = stack.back();
    stack.pop_back();
    if (is_kind(child, "identifier")) return node_text(child, source);
    for_each_child(child, push);
  }
  return std::nullopt;
}

// Calls fn(member) for each member of a type's body in text order,
// including those inside #if, #elif and #else branches at any depth: the
// grammar reads every branch, and a member the compiler sees in one
// configuration is a member of the type.
template <class F>
void for_each_member(TSNode body, F&& fn) {
  std::vector<TSNode> stack;
  push_children_reversed(body, stack, [](TSNode child) { return child; });
  while (!stack.empty()) {
    TSNode member = stack.back();
    stack.pop_back();
    if (is_one_of(member, {"preproc_if", "preproc_elif", "preproc_else"})) {
      push_children_reversed(member, stack, [](TSNode child) { return child; });
      continue;
    }
    fn(member);
  }
}

// The last part's name of a dotted type name (A.B<T>: B, not T among its
// type arguments).
OptText last_part_name(TSNode node, std::string_view source) {
  auto name = child_by_field(node, "name");
  if (!name) return rightmost_identifier(node, source);
  return node_text(csharp_generic_identifier(*name), source);
}

// The simple name of a type node; wrapper types (ref, array, pointer,
// nullable) give the first name among their children.
OptText csharp_type_name(TSNode node, std::string_view source) {
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view kind = kind_of(n);
    if (kind == "identifier") return node_text(n, source);
    if (kind == "generic_name") return node_text(csharp_generic_identifier(n), source);
    if (kind == "qualified_name" || kind == "alias_qualified_name") return last_part_name(n, source);
    if (kind == "ref_type" || kind == "array_type" || kind == "pointer_type" || kind == "nullable_type") {
      push_children_reversed(n, stack, [&](TSNode child) { return child; });
    }
  }
  return std::nullopt;
}

OptText csharp_using_alias(TSNode directive, std::string_view source) {
  bool has_equals = false;
  for_each_child(directive, [&](TSNode child) {
    if (is_kind(child, "=")) has_equals = true;
    return !has_equals;
  });
  return has_equals ? csharp_node_name(directive, source) : std::nullopt;
}

bool has_modifier(TSNode node, std::string_view source, std::string_view modifier) {
  bool found = false;
  for_each_child(node, [&](TSNode child) {
    if (is_kind(child, "modifier") && trim_unicode(node_bytes(child, source)) == modifier) found = true;
    return !found;
  });
  return found;
}

bool has_abstract_modifier(TSNode node, std::string_view source) { return has_modifier(node, source, "abstract"); }

std::vector<std::string> attribute_names(TSNode node, std::string_view source) {
  std::vector<std::string> names;
  for_each_child(node, [&](TSNode list) {
    if (!is_kind(list, "attribute_list")) return true;
    for_each_child(list, [&](TSNode attribute) {
      if (!is_kind(attribute, "attribute")) return true;
      OptText name = csharp_node_name(attribute, source);
      if (!name) name = rightmost_identifier(attribute, source);
      if (name) names.push_back(*name);
      return true;
    });
    return true;
  });
  return names;
}

// Base names below one node of a base list. Arguments of a primary
// constructor's base call are values, not base types, and are skipped.
void csharp_base_names(TSNode node, std::string_view source, std::vector<std::string>& names) {
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view kind = kind_of(n);
    if (kind == "qualified_name" || kind == "alias_qualified_name") {
      if (auto id = last_part_name(n, source)) names.push_back(*id);
    } else if (kind == "generic_name") {
      names.push_back(node_text(csharp_generic_identifier(n), source));
    } else if (kind == "identifier") {
      names.push_back(node_text(n, source));
    } else if (kind != "argument_list") {
      size_t first = stack.size();
      for_each_child(n, [&](TSNode child) {
        if (!is_one_of(child, {",", ":", "<", ">", "[", "]"})) stack.push_back(child);
        return true;
      });
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
  }
}

struct BaseEntry {
  std::string name;
  bool implements;
  std::string written;  // the base as written (csharp_declared_type), when it names one type
};

bool looks_like_interface_name(std::string_view name) {
  return name.size() >= 2 && name[0] == 'I' && name[1] >= 'A' && name[1] <= 'Z';
}

bool no_type_parameter(std::string_view) { return false; }

std::vector<BaseEntry> csharp_base_types(TSNode decl, std::string_view source, const StringSet& interfaces) {
  std::vector<std::string> names;
  std::vector<std::string> written;
  for_each_child(decl, [&](TSNode child) {
    if (is_kind(child, "base_list")) {
      for_each_child(child, [&](TSNode c) {
        if (is_one_of(c, {",", ":"})) return true;
        const size_t before = names.size();
        csharp_base_names(c, source, names);
        std::optional<TSNode> type = c;
        if (is_kind(c, "primary_constructor_base_type")) type = child_by_field(c, "type");
        std::string w = type ? csharp_declared_type(*type, source, no_type_parameter) : std::string();
        written.resize(names.size());
        // Kept with its "<>": a base written with type arguments is a
        // generic type, never its twin of none.
        if (names.size() == before + 1) written.back() = std::move(w);
        return true;
      });
    }
    return true;
  });
  bool interface = is_kind(decl, "interface_declaration");
  std::vector<BaseEntry> out;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string& name = names[i];
    bool implements = !interface && (interfaces.contains(name) || looks_like_interface_name(name));
    out.push_back({std::move(name), implements, std::move(written[i])});
  }
  return out;
}

OptText field_text(TSNode node, std::string_view source, std::string_view field) {
  auto child = child_by_field(node, field);
  if (!child) return std::nullopt;
  return trimmed_text(*child, source);
}

// The callee node of a call or creation expression.
std::optional<TSNode> csharp_callee_node(TSNode call) {
  if (is_kind(call, "object_creation_expression")) return child_by_field(call, "type");
  if (is_kind(call, "implicit_object_creation_expression")) return std::nullopt;
  return child_by_field(call, "function");
}

// The name a call or creation calls; `declared` is the declared type of
// the declaration whose value a target-typed `new()` is.
OptText csharp_callee_name(TSNode call, std::string_view source, std::optional<TSNode> declared) {
  if (is_kind(call, "implicit_object_creation_expression"))
    return declared ? csharp_type_name(*declared, source) : std::nullopt;
  auto callee = csharp_callee_node(call);
  if (!callee) return std::nullopt;
  TSNode node = *callee;
  if (is_kind(node, "member_access_expression")) {
    auto name = child_by_field(node, "name");
    if (!name) return std::nullopt;
    node = *name;
  }
  node = csharp_generic_identifier(node);
  if (is_kind(node, "identifier")) return node_text(node, source);
  return std::nullopt;
}

// A string literal's plain text; nullopt for verbatim, raw and interpolated
// strings and any other argument.
OptText literal_argument(TSNode node, std::string_view source) {
  if (!is_kind(node, "string_literal")) return std::nullopt;
  if (auto content = find_child_of_kind(node, "string_literal_content")) return node_text(*content, source);
  return unquote_literal(node_text(node, source));
}

class CSharpWalker {
 public:
  CSharpWalker(CSharpWalkContext& ctx, std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges)
      : ctx_(ctx), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    // A file-scoped namespace holds the declarations that follow it.
    Scope top;
    for_each_child(root, [&](TSNode child) {
      if (!is_kind(child, "file_scoped_namespace_declaration")) return true;
      if (auto name = child_by_field(child, "name"))
        top.prefix = std::make_shared<const std::string>(remove_unicode_space(node_text(*name, ctx_.source)));
      file_scoped_start_ = ts_node_start_byte(child);
      return false;
    });
    scopes_.add(Scope{}, 0);
    collect_generic_twins(root);
    push_children(root, std::move(top));
    while (!tasks_.empty()) {
      scopes_.release(tasks_.size());
      Task task = tasks_.back();
      tasks_.pop_back();
      switch (task.kind) {
        case TaskKind::Handle: handle(task.node, task.scope); break;
        case TaskKind::BindDeclarator: bind_declarator(task.node, task.other, scopes_[task.scope]); break;
        case TaskKind::BindParameter: bind_parameter(task.node); break;
        case TaskKind::Restore:
          ctx_.bindings.bindings.close_scope();
          break;
        case TaskKind::CloseScope: locals_.close_scope(); break;
      }
    }
    merge_csharp_overloads(nodes_, arities_, explicit_implementations_);
    mark_csharp_repeated_types(nodes_);
  }

 private:
  struct Scope {
    OptText type;
    OptText member;
    // The namespace a type declared here is in, dotted; shared, as every
    // task holds a scope.
    std::shared_ptr<const std::string> prefix;
    bool in_interface = false;  // members declared here are an interface's
    // The declared type of the declaration whose declarator holds the
    // node, for a target-typed new() that is its value.
    std::optional<TSNode> declared;
    // The first line of the type whose body this is (0 outside any): a
    // nested type names its enclosing one by its name and line, so its
    // record does not grow with its depth.
    int64_t type_line = 0;
    bool conditional = false;  // inside #if, #elif or #else
    // The branch also holds declarations, which are compiled only with the
    // usings it writes: those are sure for them.
    bool branch_holds_code = false;
    // Directly in a field's declaration: its declarators were bound with
    // the type's fields (bind_type), where two #if branches that declare
    // one name of two types bind it to neither.
    bool field = false;
    // Directly in a local declaration statement: outside any member too
    // (a lambda of a field's initializer, top-level statements), its
    // declarators are locals.
    bool local = false;
  };
  // A task is small: its scope sits in scopes_ beside the stack, by
  // index, so a deep chain of calls, which leaves a few tasks a level on
  // the stack, holds a few words a level. A Restore task closes the
  // bindings' scope its declaration opened (declarations end in the
  // reverse order they start).
  enum class TaskKind : uint8_t { Handle, BindDeclarator, BindParameter, Restore, CloseScope };
  struct Task {
    TaskKind kind;
    TSNode node;
    uint32_t scope = 0;  // index into scopes_
    TSNode other{};      // the declaration of a declarator
  };

  uint32_t add_scope(Scope scope) { return scopes_.add(std::move(scope), tasks_.size()); }

  void push_children(TSNode node, Scope scope) { push_children(node, add_scope(std::move(scope))); }

  void push_children(TSNode node, uint32_t scope) {
    push_children_reversed(node, tasks_, [&](TSNode child) { return Task{TaskKind::Handle, child, scope}; });
  }

  void push_restore(TSNode node) {
    tasks_.push_back(Task{TaskKind::Restore, node});
    ctx_.bindings.bindings.open_scope();
  }

  // The dotted name of `name` declared in `scope`.
  static std::string member_name(const Scope& scope, std::string_view name) {
    if (!scope.prefix || scope.prefix->empty()) return std::string(name);
    return *scope.prefix + "." + std::string(name);
  }

  // Opens a scope of locals that ends after the node's subtree (the task
  // is pushed before the subtree's).
  void open_scope(TSNode node) {
    tasks_.push_back(Task{TaskKind::CloseScope, node});
    locals_.open_scope();
  }

  void handle(TSNode child, uint32_t scope_index) {
    const Scope& scope = scopes_[scope_index];
    std::string_view kind = kind_of(child);
    if (kind == "using_directive") {
      using_directive(child, scope);
      return;
    }
    if (kind == "namespace_declaration") {
      if (auto name = child_by_field(child, "name")) {
        Scope inner = scope;
        std::string dotted = remove_unicode_space(node_text(*name, ctx_.source));
        inner.prefix = std::make_shared<const std::string>(member_name(scope, dotted));
        push_children(child, inner);
        return;
      }
    } else if (kind == "class_declaration" || kind == "struct_declaration" || kind == "record_declaration" ||
               kind == "interface_declaration" || kind == "enum_declaration") {
      if (OptText name = csharp_node_name(child, ctx_.source)) {
        // A generic type beside a type of its name with another number of
        // type parameters is a node of its own, named with its number.
        OptText node_name = twin_name(*name, type_parameter_count(child));
        Scope inner{node_name, std::nullopt, scope.prefix, kind == "interface_declaration", std::nullopt,
                    start_line(child), scope.conditional};
        type_node(child, *node_name, scope.type);
        if (scope.type) {
          nodes_.back().extra[kCSharpTypeKey] = *name;
          nodes_.back().extra[kCSharpOuterLineKey] = scope.type_line;
        } else {
          nodes_.back().extra[kCSharpTypeKey] = member_name(scope, *name);
        }
        if (int count = type_parameter_count(child)) nodes_.back().extra[kCSharpArityKey] = count;
        const size_t class_node = nodes_.size() - 1;
        push_restore(child);
        open_scope(child);
        bind_type_parameters(child);
        bind_type(child);
        record_member_types(child, class_node);
        push_children(child, inner);
        return;
      }
    } else if (kind == "method_declaration" || kind == "constructor_declaration" || kind == "property_declaration" ||
               kind == "local_function_statement" || kind == "indexer_declaration") {
      OptText name = kind == "indexer_declaration" ? OptText("this") : csharp_node_name(child, ctx_.source);
      if (name) {
        push_restore(child);
        open_scope(child);
        bind_type_parameters(child);
        member_node(child, *name, scope);
        if (scope.type) bind_receiver_names(ctx_.bindings, *scope.type);
        Scope inner = scope;
        inner.member = name;
        push_children(child, inner);
        return;
      }
    } else if ((kind == "preproc_if" || kind == "preproc_elif" || kind == "preproc_else") && !scope.conditional) {
      Scope inner = scope;
      inner.conditional = true;
      for_each_child(child, [&](TSNode c) {
        inner.branch_holds_code = is_one_of(c, {"namespace_declaration", "file_scoped_namespace_declaration",
                                                "class_declaration", "struct_declaration", "interface_declaration",
                                                "record_declaration", "enum_declaration", "delegate_declaration",
                                                "global_statement"});
        return !inner.branch_holds_code;
      });
      push_children(child, inner);
      return;
    } else if (kind == "invocation_expression" || kind == "object_creation_expression" ||
               kind == "implicit_object_creation_expression") {
      call_edges(child, scope);
    } else if (kind == "constructor_initializer") {
      initializer_edge(child, scope);
    } else if (kind == "assignment_expression" || kind == "argument") {
      method_group_edges(child, scope);
    } else if (kind == "field_declaration") {
      Scope inner = scope;
      inner.field = true;
      push_children(child, std::move(inner));
      return;
    } else if (kind == "local_declaration_statement" && !scope.member) {
      Scope inner = scope;
      inner.local = true;
      push_children(child, std::move(inner));
      return;
    } else if (kind == "variable_declaration") {
      // Each declarator binds after its own subtree, the declaration's type
      // at hand; a field's is bound already.
      const bool field = scope.field;
      Scope declared = scope;
      declared.declared = child_by_field(child, "type");
      declared.field = false;
      size_t first = tasks_.size();
      const uint32_t inner = add_scope(std::move(declared));
      for_each_child(child, [&](TSNode c) {
        tasks_.push_back(Task{TaskKind::Handle, c, inner});
        if (is_kind(c, "variable_declarator") && !field)
          tasks_.push_back(Task{TaskKind::BindDeclarator, c, scope_index, child});
        return true;
      });
      std::reverse(tasks_.begin() + static_cast<std::ptrdiff_t>(first), tasks_.end());
      return;
    } else if (is_one_of(child, {"block", "lambda_expression", "anonymous_method_expression", "for_statement",
                                 "foreach_statement", "using_statement", "catch_clause", "switch_body"})) {
      // A switch's sections share one scope: a local one section declares
      // is seen in the sections after it.
      open_scope(child);
      bind_scope_names(child);
    } else if (is_one_of(child, {"declaration_expression", "declaration_pattern", "catch_declaration"})) {
      bind_typed_name(child);
    } else if (kind == "parameter_list") {
      // A params array's name and type are the list's own fields.
      if (auto array = child_by_field(child, "name")) bind_local(node_bytes(*array, ctx_.source), "type:[]");
    }
    if (kind == "parameter") tasks_.push_back(Task{TaskKind::BindParameter, child});
    if (kind == "variable_declarator" || !scope.declared) {
      push_children(child, scope_index);
    } else {
      Scope inner = scope;
      inner.declared.reset();
      push_children(child, inner);
    }
  }

  // Locals and type parameters.

  // `invoked`: what invoking it gives (delegate_result), and `element`:
  // the description of its elements (a local declared an array or a
  // library sequence), each of which hides an outer local's.
  // `arity`: the number of type arguments its declared type is written
  // with (declared_arity), 0 for none.
  void bind_local(std::string_view name, std::string description, std::string invoked = {},
                  std::string element = {}, int arity = 0) {
    locals_.insert_or_assign(name, std::move(description));
    std::string key = invocation_key(name);
    if (!invoked.empty() || locals_.contains(key)) locals_.insert_or_assign(key, std::move(invoked));
    key.front() = '[';
    if (!element.empty() || locals_.contains(key)) locals_.insert_or_assign(key, std::move(element));
    key.front() = '#';
    if (arity > 0) locals_.insert_or_assign(key, std::to_string(arity));
    else if (locals_.contains(key)) locals_.insert_or_assign(key, std::string());
  }

  // The number of type arguments a local's declared type is written with
  // (bind_local), as text; empty when none.
  std::string arity_of_local(std::string_view name) const {
    std::string key = "#";
    key.append(name);
    auto it = locals_.find(key);
    return it == locals_.end() ? std::string() : it->second;
  }

  // The description of a local's elements (bind_local), empty when none.
  std::string element_of_local(std::string_view name) const {
    std::string key = "[";
    key.append(name);
    auto it = locals_.find(key);
    return it == locals_.end() ? std::string() : it->second;
  }

  // "type:E" for a type written as an array or a library sequence of E.
  std::string element_description(std::optional<TSNode> type) const {
    if (!type) return {};
    std::string e = element_type(*type);
    return e.empty() ? std::string() : "type:" + e;
  }

  // A type parameter is kept under its name after a quote, which no
  // identifier starts with.
  bool is_type_parameter(std::string_view name) const {
    std::string key = "'";
    key.append(name);
    return locals_.contains(key);
  }

  // The type an extension method's `this` parameter is declared of, as
  // written; none for a method of another kind.
  std::optional<std::string> extended_type(TSNode parameters) const {
    std::optional<std::string> out;
    for_each_child(parameters, [&](TSNode p) {
      if (!is_kind(p, "parameter")) return true;
      for_each_child(p, [&](TSNode m) {
        if (is_kind(m, "modifier") && node_bytes(m, ctx_.source) == "this") {
          auto type = child_by_field(p, "type");
          out = type ? declared_type(*type) : std::string();
          return false;
        }
        return true;
      });
      return false;  // only the first parameter says so
    });
    return out;
  }

  // Notes the file's types declared under one name with different numbers
  // of type parameters (Box and Box<T>, W<T> and W<T1, T2>), wherever they
  // are in the file: the store names a type's node by its simple name, so
  // such twins would share one node and its members. Only the bodies that
  // declare types are read, not the members.
  void collect_generic_twins(TSNode root) {
    StringMap<int> arity_of;  // name -> its types' number of type parameters, -1 for several
    std::vector<std::pair<std::string, int>> generic;
    std::vector<TSNode> stack = {root};
    while (!stack.empty()) {
      TSNode node = stack.back();
      stack.pop_back();
      for_each_child(node, [&](TSNode c) {
        if (is_one_of(c, {"class_declaration", "struct_declaration", "record_declaration", "interface_declaration",
                          "enum_declaration"})) {
          if (OptText name = csharp_node_name(c, ctx_.source)) {
            const int count = type_parameter_count(c);
            auto [at, first] = arity_of.try_emplace(*name, count);
            if (!first && at->second != count) at->second = -1;
            type_forms_[*name] |= count > 0 ? kGenericForm : kPlainForm;
            if (count > 0) generic.emplace_back(std::move(*name), count);
          }
          stack.push_back(c);
        } else if (is_one_of(c, {"namespace_declaration", "file_scoped_namespace_declaration", "declaration_list",
                                 "preproc_if", "preproc_elif", "preproc_else", "ERROR"})) {
          stack.push_back(c);
        }
        return true;
      });
    }
    for (auto& [name, count] : generic)
      if (arity_of.find(name)->second < 0) {
        twins_.insert(name + "`" + std::to_string(count));
        twin_names_.insert(name);
      }
  }

  // Whether the file declares a type `name` in the form written (with type
  // parameters or without); true for a name it declares no type of (an
  // alias).
  bool declares_form(const std::string& name, bool generic) const {
    auto it = type_forms_.find(name);
    return it == type_forms_.end() || (it->second & (generic ? kGenericForm : kPlainForm)) != 0;
  }

  // A type's node name: its simple name, with "`N" after it for a generic
  // twin of N type parameters.
  OptText twin_name(const std::string& name, int count) const {
    if (count <= 0 || twins_.empty()) return name;
    std::string twin = name + "`" + std::to_string(count);
    return twins_.contains(twin) ? OptText(std::move(twin)) : OptText(name);
  }

  static int type_parameter_count(TSNode decl) {
    int count = 0;
    if (auto list = find_child_of_kind(decl, "type_parameter_list"))
      for_each_child(*list, [&](TSNode p) {
        count += is_kind(p, "type_parameter") ? 1 : 0;
        return true;
      });
    return count;
  }

  // A type parameter is bound to "object" when nothing constrains it (a
  // value of it has object's members and the extension methods on it),
  // else to "" (unknown). Another part of a partial type may constrain
  // its type parameters.
  void bind_type_parameters(TSNode decl) {
    auto list = find_child_of_kind(decl, "type_parameter_list");
    if (!list) list = child_by_field(decl, "type_parameters");
    if (!list) return;
    std::vector<std::string_view> constrained;
    bool partial = false;
    for_each_child(decl, [&](TSNode c) {
      if (is_kind(c, "type_parameter_constraints_clause"))
        if (auto target = find_child_of_kind(c, "identifier")) constrained.push_back(node_bytes(*target, ctx_.source));
      partial = partial || (is_kind(c, "modifier") && node_bytes(c, ctx_.source) == "partial");
      return true;
    });
    for_each_child(*list, [&](TSNode p) {
      if (!is_kind(p, "type_parameter")) return true;
      if (auto name = child_by_field(p, "name")) {
        std::string_view n = node_bytes(*name, ctx_.source);
        const bool free = !partial && std::find(constrained.begin(), constrained.end(), n) == constrained.end();
        bind_local("'" + std::string(n), free ? "object" : "");
      }
      return true;
    });
  }

  std::string declared_type(TSNode type) const {
    return csharp_declared_type(type, ctx_.source, [this](std::string_view n) { return is_type_parameter(n); });
  }

  std::string element_type(TSNode type) const {
    return csharp_element_type(type, ctx_.source, [this](std::string_view n) { return is_type_parameter(n); });
  }

  std::optional<std::string> value_of(TSNode expr) const {
    return csharp_value(
        expr, ctx_.source, [this](TSNode id, bool invoked) { return name_head(id, invoked); },
        [this](std::string_view n) { return is_type_parameter(n); });
  }

  // A local's description; "name:N" for a name no local binds; none for a
  // local of unknown type or a type parameter. With `invoked`, the value
  // invoking it gives (CSharpNameHead).
  std::optional<std::string> name_head(TSNode identifier, bool invoked = false) const {
    std::string_view name = node_bytes(identifier, ctx_.source);
    if (auto it = locals_.find(name); it != locals_.end()) {
      if (invoked) {
        auto result = locals_.find(invocation_key(name));
        return result == locals_.end() ? std::string() : result->second;
      }
      if (it->second.empty()) return std::nullopt;
      return it->second;
    }
    if (invoked || is_type_parameter(name)) return std::nullopt;
    return "name:" + std::string(name);
  }

  // What invoking a local gives is kept under its name after a '(', which
  // no identifier starts with.
  static std::string invocation_key(std::string_view name) {
    std::string key = "(";
    key.append(name);
    return key;
  }

  // The description of the value a delegate of the type written `type`
  // gives when invoked: a Func's (System.Func's) last type argument's;
  // empty for any other type (an Action gives none).
  std::string delegate_result(std::optional<TSNode> type) const {
    if (!type) return {};
    TSNode t = *type;
    if (is_kind(t, "qualified_name")) {
      auto qualifier = child_by_field(t, "qualifier");
      auto name = child_by_field(t, "name");
      if (!qualifier || !name || node_bytes(*qualifier, ctx_.source) != "System") return {};
      t = *name;
    }
    if (!is_kind(t, "generic_name")) return {};
    auto id = find_child_of_kind(t, "identifier");
    auto arguments = find_child_of_kind(t, "type_argument_list");
    if (!id || !arguments || node_bytes(*id, ctx_.source) != "Func") return {};
    std::optional<TSNode> last;
    for_each_child(*arguments, [&](TSNode c) {
      if (ts_node_is_named(c)) last = c;
      return true;
    });
    return typed_description(last);
  }

  std::string typed_description(std::optional<TSNode> type) const {
    if (!type) return {};
    // A value of a type parameter nothing constrains: object's members.
    if (is_kind(*type, "identifier")) {
      std::string key = "'";
      key.append(node_bytes(*type, ctx_.source));
      if (auto it = locals_.find(key); it != locals_.end() && it->second == "object") return "type:object";
    }
    std::string t = declared_type(*type);
    return t.empty() ? std::string() : "type:" + t;
  }

  // The names a scope's own header declares: a lambda's parameters
  // without type, a foreach variable.
  void bind_scope_names(TSNode node) {
    if (is_kind(node, "lambda_expression")) {
      auto params = child_by_field(node, "parameters");
      if (params && is_kind(*params, "implicit_parameter")) {
        // An element of the sequence whose method takes the lambda
        // (note_element_lambdas), else of unknown type.
        std::string description;
        if (auto it = element_lambdas_.find(ts_node_start_byte(node)); it != element_lambdas_.end()) {
          description = std::move(it->second);
          element_lambdas_.erase(it);
        }
        bind_local(node_bytes(*params, ctx_.source), std::move(description));
      }
    } else if (is_kind(node, "foreach_statement")) {
      // foreach (var x in xs): an element of xs.
      auto left = child_by_field(node, "left");
      auto type = child_by_field(node, "type");
      auto right = child_by_field(node, "right");
      if (!left || !is_kind(*left, "identifier")) return;
      std::string description;
      if (type && is_kind(*type, "implicit_type")) {
        if (right) description = elements_of(*right);
      } else {
        description = typed_description(type);
      }
      bind_local(node_bytes(*left, ctx_.source), std::move(description));
    }
  }

  // The description of an element of the sequence `collection` gives;
  // empty when not known.
  std::string elements_of(TSNode collection) const {
    std::string description;
    if (is_kind(collection, "identifier")) description = element_of_local(node_bytes(collection, ctx_.source));
    if (description.empty())
      if (auto value = value_of(collection))
        if (auto element = csharp_element_value(*value)) description = std::move(*element);
    return description;
  }

  // A lambda of one parameter without type passed to a library sequence's
  // method that hands it each element (xs.Select(x => ...), xs.ForEach(x
  // => ...)): its parameter is an element of xs, kept by the lambda's
  // first byte until the lambda's scope opens.
  void note_element_lambdas(TSNode call, TSNode callee) {
    static constexpr std::string_view kElementMethods[] = {
        "All",      "Any",          "Average",     "ConvertAll",       "Count",         "DistinctBy",
        "Exists",   "Find",         "FindAll",     "FindIndex",        "FindLast",      "FindLastIndex",
        "First",    "FirstOrDefault", "ForEach",   "GroupBy",          "Last",          "LastOrDefault",
        "LongCount", "Max",         "MaxBy",       "Min",              "MinBy",         "OrderBy",
        "OrderByDescending", "RemoveAll", "Select", "SelectMany",      "Single",        "SingleOrDefault",
        "SkipWhile", "Sum",         "TakeWhile",   "ToDictionary",     "ToLookup",      "TrueForAll",
        "Where"};
    if (!is_kind(callee, "member_access_expression")) return;
    auto receiver = child_by_field(callee, "expression");
    auto name = child_by_field(callee, "name");
    auto args = child_by_field(call, "arguments");
    if (!receiver || !name || !args || !is_kind(*name, "identifier")) return;
    const std::string_view method = node_bytes(*name, ctx_.source);
    if (std::find(std::begin(kElementMethods), std::end(kElementMethods), method) == std::end(kElementMethods)) return;
    std::optional<std::string> element;
    for_each_child(*args, [&](TSNode argument) {
      auto value = is_kind(argument, "argument") ? first_named_child(argument) : std::nullopt;
      if (!value || !is_kind(*value, "lambda_expression")) return true;
      auto params = child_by_field(*value, "parameters");
      if (!params || !is_kind(*params, "implicit_parameter")) return true;
      if (!element) element = elements_of(*receiver);
      if (!element->empty()) element_lambdas_.insert_or_assign(ts_node_start_byte(*value), *element);
      return true;
    });
  }

  // out T x, x is T y, catch (T e).
  void bind_typed_name(TSNode node) {
    auto name = child_by_field(node, "name");
    if (name && is_kind(*name, "identifier"))
      bind_local(node_bytes(*name, ctx_.source), typed_description(child_by_field(node, "type")), {}, {},
                 declared_arity(child_by_field(node, "type")));
  }

  std::string container(const OptText& parent) const { return parent ? *ctx_.path + "::" + *parent : *ctx_.path; }

  void type_node(TSNode decl, const std::string& name, const OptText& parent) {
    std::string_view kind = kind_of(decl);
    JsonValue extra = JsonValue::object();
    if (kind == "class_declaration") {
      if (has_abstract_modifier(decl, ctx_.source)) {
        extra = {{"type_role", "abstract_class"}, {"is_abstract", true}};
      } else {
        extra = {{"type_role", "class"}};
      }
    } else if (kind == "interface_declaration") {
      extra = {{"type_role", "interface"}, {"is_abstract", true}, {"is_contract", true}};
    } else {
      std::string_view role = kind == "struct_declaration" ? "struct" : kind == "record_declaration" ? "record" : "enum";
      extra = {{"type_role", role}, {"container_role", "data_container"}, {"value_semantics", true}};
    }
    auto attributes = attribute_names(decl, ctx_.source);
    if (!attributes.empty()) extra["attributes"] = attributes;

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
    add_edge(EdgeKind::Contains, container(parent), qn, start_line(decl));
    for (const BaseEntry& base : csharp_base_types(decl, ctx_.source, ctx_.interfaces)) {
      JsonValue e = {{"relationship_role", base.implements ? "implements" : "extends"}, {"syntax_source", kind}};
      if (!base.written.empty()) e[kDeclaredTypeKey] = base.written;
      add_edge(base.implements ? EdgeKind::Implements : EdgeKind::Inherits, qn, base.name, start_line(decl),
               std::move(e));
    }
  }

  // The declared types of a type's fields and properties, kept in its
  // node's extra (kFieldTypesKey) for the store's type pass; empty for one
  // of a type the walker cannot name (a type parameter, a tuple), which
  // still hides a type of its name. Members inside #if branches count: a
  // name two branches declare of two types has neither for certain, and is
  // recorded empty. An explicit interface implementation is no member of
  // the type's own name.
  void record_member_types(TSNode decl, size_t class_node) {
    auto body = child_by_field(decl, "body");
    if (!body) return;
    JsonValue& extra = nodes_[class_node].extra;
    auto value_member = [&](TSNode name, TSNode* type_node) {
      std::string type = type_node ? declared_type(*type_node) : std::string();
      std::string element = type_node ? element_type(*type_node) : std::string();
      JsonValue& fields = extra[kFieldTypesKey];
      std::string text = node_text(name, ctx_.source);
      if (fields.is_object())
        if (auto seen = fields.find(text); seen != fields.end()) {
          auto elements = extra.find(kCSharpElementTypesKey);
          auto seen_element = elements != extra.end() ? elements->find(text) : elements;
          const bool element_seen = elements != extra.end() && seen_element != elements->end();
          if (!seen->is_string() || seen->get<std::string>() != type ||
              element_seen != !element.empty() ||
              (element_seen && seen_element->get<std::string>() != element)) {
            type.clear();
            element.clear();
          }
          if (element.empty() && element_seen) elements->erase(text);
        }
      if (!element.empty()) extra[kCSharpElementTypesKey][text] = std::move(element);
      fields[text] = std::move(type);
      std::string key = nodes_[class_node].name;
      key += '\0';
      key.append(node_bytes(name, ctx_.source));
      value_members_.insert_or_assign(std::move(key), true);
    };
    for_each_member(*body, [&](TSNode member) {
      if (is_kind(member, "method_declaration")) {
        if (auto name = child_by_field(member, "name")) {
          std::string key = nodes_[class_node].name;
          key += '\0';
          key.append(node_bytes(*name, ctx_.source));
          method_members_.insert_or_assign(std::move(key), true);
        }
        return;
      }
      if (is_kind(member, "conversion_operator_declaration")) {
        extra[kCSharpConvertsKey] = true;
        return;
      }
      if (is_kind(member, "property_declaration")) {
        // T I.P { get; }: read through the interface only, never by the
        // type's own name P.
        if (is_explicit_implementation(member)) return;
        auto name = child_by_field(member, "name");
        auto type = child_by_field(member, "type");
        if (name) value_member(*name, type ? &*type : nullptr);
        return;
      }
      if (!is_kind(member, "field_declaration")) return;
      auto declaration = find_child_of_kind(member, "variable_declaration");
      auto type = declaration ? child_by_field(*declaration, "type") : std::nullopt;
      if (!declaration) return;
      for_each_child(*declaration, [&](TSNode d) {
        if (is_kind(d, "variable_declarator"))
          if (auto name = child_by_field(d, "name")) value_member(*name, type ? &*type : nullptr);
        return true;
      });
    });
  }

  // Field bindings and the "base" binding of a type, made after the copy
  // of the binding map has been taken. A field two #if branches declare of
  // two types is bound to neither.
  void bind_type(TSNode decl) {
    if (auto body = child_by_field(decl, "body")) {
      std::unordered_map<std::string, std::string> declared;
      for_each_member(*body, [&](TSNode field) {
        if (!is_kind(field, "field_declaration")) return;
        for_each_child(field, [&](TSNode declaration) {
          if (!is_kind(declaration, "variable_declaration")) return true;
          auto type = child_by_field(declaration, "type");
          std::string written = type ? std::string(node_bytes(*type, ctx_.source)) : std::string();
          for_each_child(declaration, [&](TSNode declarator) {
            if (!is_kind(declarator, "variable_declarator")) return true;
            OptText name = csharp_node_name(declarator, ctx_.source);
            if (!name) return true;
            auto [seen, first] = declared.try_emplace(*name, written);
            if (first) {
              bind_declarator(declarator, declaration, Scope{});
            } else if (seen->second != written) {
              ctx_.bindings.bindings.erase(*name);
            }
            return true;
          });
          return true;
        });
      });
    }
    for (const BaseEntry& base : csharp_base_types(decl, ctx_.source, ctx_.interfaces)) {
      if (base.implements) continue;
      if (ctx_.bindings.known_types.contains(base.name)) ctx_.bindings.bindings.insert_or_assign("base", base.name);
      if (OptText name = csharp_node_name(decl, ctx_.source))
        base_classes_.insert_or_assign(*twin_name(*name, type_parameter_count(decl)), base);
      break;
    }
  }

  // A local's description for the type pass (in a member only: a
  // field is its class's), and the binding map's type.
  void bind_declarator(TSNode declarator, TSNode declaration, const Scope& scope) {
    OptText name = csharp_node_name(declarator, ctx_.source);
    if (!name) return;
    OptText declared;
    auto type = child_by_field(declaration, "type");
    if (type) declared = csharp_type_name(*type, ctx_.source);
    if ((scope.member || scope.local) && type) {
      std::string description;
      std::string invoked;
      std::string element;
      int arity = 0;
      if (!is_kind(*type, "implicit_type")) {
        description = typed_description(type);
        invoked = delegate_result(type);
        element = element_description(type);
        arity = declared_arity(type);
      } else {
        // var x = value: the value's description (a bare name's too:
        // `var t = Table;` reads a field or property).
        bool after_equals = false;
        for_each_child(declarator, [&](TSNode child) {
          if (!after_equals) {
            after_equals = !ts_node_is_named(child) && node_bytes(child, ctx_.source) == "=";
            return true;
          }
          if (!ts_node_is_named(child)) return true;
          if (auto value = value_of(child)) description = std::move(*value);
          return false;
        });
      }
      bind_local(*name, std::move(description), std::move(invoked), std::move(element), arity);
    }
    bool bound = false;
    for_each_child(declarator, [&](TSNode child) {
      if (!is_one_of(child, {"object_creation_expression", "implicit_object_creation_expression"})) return true;
      if (OptText created = csharp_callee_name(child, ctx_.source, type)) {
        if (OptText known = known_type_of_path(ctx_.bindings, *created)) {
          bind_variable_type(ctx_.bindings, *name, *known);
          bound = true;
          return false;
        }
      }
      return true;
    });
    if (!bound && declared) bind_variable_type(ctx_.bindings, *name, *declared);
  }

  void bind_parameter(TSNode parameter) {
    OptText name = csharp_node_name(parameter, ctx_.source);
    auto type_node = child_by_field(parameter, "type");
    if (name)
      bind_local(*name, typed_description(type_node), delegate_result(type_node), element_description(type_node),
                 declared_arity(type_node));
    if (!name || !type_node) return;
    if (OptText type = csharp_type_name(*type_node, ctx_.source)) bind_variable_type(ctx_.bindings, *name, *type);
  }

  void member_node(TSNode decl, const std::string& name, const Scope& scope) {
    const OptText& parent = scope.type;
    std::string_view kind = kind_of(decl);
    auto attributes = attribute_names(decl, ctx_.source);
    bool test = starts_with_ignore_ascii_case(name, "test");
    if (!test) {
      for (const std::string& attr : attributes) {
        std::string_view part = attr;
        if (size_t dot = part.rfind('.'); dot != std::string_view::npos) part = part.substr(dot + 1);
        if (part.size() >= 9 && part.ends_with("Attribute")) part.remove_suffix(9);
        for (std::string_view t : kTestAttributes)
          if (part == t) test = true;
        if (test) break;
      }
    }
    bool abstract = has_abstract_modifier(decl, ctx_.source) ||
                    (parent && ctx_.interfaces.contains(std::string_view(*parent).substr(0, parent->find('`'))) &&
                     kind == "method_declaration" &&
                     !child_by_field(decl, "body"));
    JsonValue extra = JsonValue::object();
    if (kind == "property_declaration") extra["member_role"] = "property";
    if (kind == "indexer_declaration") extra["member_role"] = "indexer";
    if (abstract) extra["is_abstract"] = true;
    if (!attributes.empty()) extra["attributes"] = attributes;
    if (is_private_member(decl, scope)) extra[kCSharpPrivateKey] = true;
    const bool method = kind == "method_declaration" || kind == "local_function_statement";
    if (method) {
      auto returns = child_by_field(decl, "returns");
      if (!returns) returns = child_by_field(decl, "type");
      std::string result = returns ? declared_type(*returns) : std::string();
      if (!result.empty() && result != "void") extra[kCSharpResultKey] = result;
      if (int count = type_parameter_count(decl)) extra[kCSharpTypeParametersKey] = std::to_string(count);
      if (has_modifier(decl, ctx_.source, "override")) extra[kCSharpOverridesKey] = "1";
      std::optional<std::string> extended;
      if (auto params = child_by_field(decl, "parameters")) extended = extended_type(*params);
      if (extended) {
        extra[kCSharpExtendsKey] = std::move(*extended);
        if (scope.conditional) extra[kCSharpConditionalKey] = true;
      } else if (kind == "method_declaration" && has_modifier(decl, ctx_.source, "static")) {
        extra[kCSharpStaticKey] = true;
      }
    }

    ParsedNode node;
    node.kind = test ? NodeKind::Test : NodeKind::Function;
    node.name = name;
    node.file_path = ctx_.path;
    node.line_start = start_line(decl);
    node.line_end = end_line(decl);
    node.column_start = start_column(decl);
    node.column_end = end_column(decl);
    node.language = std::string(kLanguage);
    node.parent_name = parent;
    node.params = field_text(decl, ctx_.source, "parameters");
    node.return_type = field_text(decl, ctx_.source, "returns");
    if (!node.return_type) node.return_type = field_text(decl, ctx_.source, "type");
    node.is_test = test;
    node.extra = std::move(extra);
    nodes_.push_back(std::move(node));
    if (method) {
      arities_.resize(nodes_.size());
      if (auto params = child_by_field(decl, "parameters")) {
        arities_.back() = csharp_arity_text(*params);
        std::string types = csharp_parameter_types(*params, ctx_.source,
                                                   [this](std::string_view n) { return is_type_parameter(n); });
        if (!types.empty()) nodes_.back().extra[kCSharpParameterTypesKey] = std::move(types);
      }
      explicit_implementations_.resize(nodes_.size());
      explicit_implementations_.back() = is_explicit_implementation(decl);
    }
    add_edge(EdgeKind::Contains, container(parent), qualified_name(*ctx_.path, parent, name), start_line(decl));
  }

  // void I.M(...): a member callable through the interface only.
  static bool is_explicit_implementation(TSNode decl) {
    bool found = false;
    for_each_child(decl, [&](TSNode child) {
      if (is_kind(child, "explicit_interface_specifier")) found = true;
      return !found;
    });
    return found;
  }

  // Written private, or a class's or struct's member written without
  // access modifier, or an explicit interface implementation (called
  // through the interface only).
  bool is_private_member(TSNode decl, const Scope& scope) const {
    bool written_private = false;
    bool any_access = false;
    const bool explicit_interface = is_explicit_implementation(decl);
    for_each_child(decl, [&](TSNode child) {
      if (!is_kind(child, "modifier")) return true;
      std::string_view m = trim_unicode(node_bytes(child, ctx_.source));
      if (m == "private") written_private = true;
      if (m == "private" || m == "public" || m == "protected" || m == "internal") any_access = true;
      return true;
    });
    if (explicit_interface || written_private) return true;
    return is_kind(decl, "local_function_statement") || (!any_access && !scope.in_interface);
  }

  void using_directive(TSNode directive, const Scope& scope) {
    OptText alias = csharp_using_alias(directive, ctx_.source);
    auto alias_node = child_by_field(directive, "name");
    OptText target;
    std::string written;  // the using for the type pass (kCSharpUsingKey)
    bool is_static = false;
    bool is_global = false;
    for_each_child(directive, [&](TSNode child) {
      is_static = is_static || is_kind(child, "static");
      is_global = is_global || is_kind(child, "global");
      if (is_one_of(child, {";", "=", "using", "static", "global", "unsafe"})) return true;
      if (alias_node && ts_node_eq(child, *alias_node)) return true;
      if (!is_one_of(child, {"qualified_name", "generic_name", "identifier", "alias_qualified_name"})) return true;
      written = csharp_declared_type(child, ctx_.source, no_type_parameter);
      target = trimmed_text(child, ctx_.source);
      return !target;
    });
    JsonValue using_extra = JsonValue::object();
    if (!written.empty()) {
      if (alias) written = *alias + "=" + written;
      else if (is_static) written = "static " + written;
      if (is_global) written = "global " + written;
      using_extra[kCSharpUsingKey] = written;
      // Before a file-scoped namespace, a using is the compilation unit's.
      if (scope.prefix && !scope.prefix->empty() && ts_node_start_byte(directive) >= file_scoped_start_)
        using_extra[kCSharpUsingWithinKey] = *scope.prefix;
      // Under #if, #elif or #else: another configuration lacks it, unless
      // the code of its branch is all it serves.
      if (scope.conditional && !scope.branch_holds_code) using_extra[kCSharpConditionalKey] = true;
    }
    if (!target) {
      std::string text = node_text(directive, ctx_.source);
      std::string_view v = trim_unicode(text);
      for (std::string_view word : {"global", "using", "static"})
        while (v.starts_with(word)) v = trim_unicode(v.substr(word.size()));
      while (!v.empty() && v.back() == ';') v = trim_unicode(v.substr(0, v.size() - 1));
      if (v.empty()) return;
      target = std::string(v);
    }
    if (alias) {
      ParsedNode node;
      node.kind = NodeKind::Type;
      node.name = *alias;
      node.file_path = ctx_.path;
      node.line_start = start_line(directive);
      node.line_end = end_line(directive);
      node.column_start = start_column(directive);
      node.column_end = end_column(directive);
      node.language = std::string(kLanguage);
      node.extra = {{"type_role", "alias"}};
      nodes_.push_back(std::move(node));
      add_edge(EdgeKind::Contains, *ctx_.path, *ctx_.path + "::" + *alias, start_line(directive));
    }
    add_edge(EdgeKind::ImportsFrom, *ctx_.path, *target, start_line(directive), std::move(using_extra));
  }

  void call_edges(TSNode call, const Scope& scope) {
    std::string caller = scope.member ? qualified_name(*ctx_.path, scope.type, *scope.member) : *ctx_.path;
    auto callee = csharp_callee_node(call);
    if (callee && is_kind(*callee, "identifier") && node_bytes(*callee, ctx_.source) == "nameof") {
      // nameof(M) calls nothing: it names a method group without making a
      // delegate of it.
      if (auto args = child_by_field(call, "arguments"))
        for_each_child(*args, [&](TSNode argument) {
          if (auto value = first_named_child(argument)) {
            if (is_kind(*value, "member_access_expression")) value = child_by_field(*value, "name");
            if (value) method_groups_.insert(ts_node_start_byte(*value));
          }
          return true;
        });
      return;
    }
    OptText target;
    if (callee && is_kind(*callee, "member_access_expression")) {
      OptText member = csharp_node_name(*callee, ctx_.source);
      auto receiver = child_by_field(*callee, "expression");
      if (member && receiver) {
        if (is_one_of(*receiver, {"this", "base", "identifier"})) {
          std::string text = node_text(*receiver, ctx_.source);
          target = qualify_through_bindings(ctx_.bindings, text, *member);
          if (!target)
            if (OptText known = known_type_of_path(ctx_.bindings, text)) target = *known + "::" + *member;
        } else if (is_one_of(*receiver, {"object_creation_expression", "implicit_object_creation_expression"})) {
          if (OptText created = csharp_callee_name(*receiver, ctx_.source, std::nullopt))
            if (OptText known = known_type_of_path(ctx_.bindings, *created)) target = *known + "::" + *member;
        }
      }
    }
    std::optional<CallForm> form;
    JsonValue extra = JsonValue::object();
    if (is_kind(call, "invocation_expression") && callee) {
      note_element_lambdas(call, *callee);
      // What the call is made on, for the store's type pass. A name a
      // local binds is a delegate invoked, not a method.
      auto receiver = csharp_receiver(
          *callee, ctx_.source, [this](TSNode id, bool invoked) { return name_head(id, invoked); },
          [this](std::string_view n) { return is_type_parameter(n); });
      const bool local = is_kind(*callee, "identifier") && locals_.contains(node_bytes(*callee, ctx_.source));
      const bool described = !local && receiver;
      if (local) extra[kCalleeBindingKey] = "local";
      else if (receiver) extra[kReceiverKey] = std::move(*receiver);
      // Made on a local declared of a generic type: its number of type
      // arguments tells apart generic types of one name (Option<T> and
      // Option<T, E>).
      if (described && is_kind(*callee, "member_access_expression"))
        if (auto on = child_by_field(*callee, "expression"); on && is_kind(*on, "identifier"))
          if (std::string arity = arity_of_local(node_bytes(*on, ctx_.source)); !arity.empty())
            extra[kCSharpReceiverArityKey] = std::move(arity);
      if (auto args = child_by_field(call, "arguments")) {
        extra[kArgumentCountKey] = csharp_argument_count(*args);
        // The arguments' types tell which overload runs, of the type's own
        // and its bases', and whether an extension method of the name
        // applies in place of the type's own.
        if (described)
          if (auto values = csharp_argument_values(
                  *args, ctx_.source, [this](TSNode id, bool invoked) { return name_head(id, invoked); },
                  [this](std::string_view n) { return is_type_parameter(n); }))
            extra[kArgumentTypesKey] = std::move(*values);
      }
      if (int count = type_argument_count(*callee)) extra[kCSharpTypeArgumentsKey] = count;
    }
    if (!target && is_kind(call, "invocation_expression")) form = csharp_call_form(*callee, extra);
    if (!target) target = csharp_callee_name(call, ctx_.source, scope.declared);
    // new Ns.C(...), new Outer.Inner(...): the type as written, which the
    // type pass resolves through the namespaces.
    if (!target && callee && is_kind(call, "object_creation_expression") &&
        is_one_of(*callee, {"qualified_name", "alias_qualified_name"})) {
      std::string written = declared_type(*callee);
      target = last_part_name(*callee, ctx_.source);
      if (target && !written.empty()) {
        extra[kReceiverKey] = "new:" + written;
        form = CallForm::Bare;
      }
    }
    // new T(...) of a simple name no type of the file has: a top-level type
    // of another file (or the platform's), never a member of the file that
    // shares the name (a property `Dictionary` beside new Dictionary<K, V>()).
    // The type pass resolves it as written through the namespaces and
    // usings, as it does a qualified one. So it does a name the file's
    // types have only in the other form (new Option<T>() in a file of a
    // plain Option) or in both, which the written form tells apart.
    if (target && callee && is_kind(call, "object_creation_expression") &&
        is_one_of(*callee, {"identifier", "generic_name"}) &&
        (!ctx_.bindings.known_types.contains(*target) || twin_names_.contains(*target) ||
         !declares_form(*target, is_kind(*callee, "generic_name")))) {
      form = CallForm::Bare;
      std::string written = declared_type(*callee);
      if (!written.empty() && !extra.contains(kReceiverKey)) extra[kReceiverKey] = "new:" + written;
      // Of generic types of one name, the one of as many type parameters.
      if (int count = type_argument_count(*callee)) extra[kCSharpTypeArgumentsKey] = count;
    }
    if (target) {
      add_edge(EdgeKind::Calls, caller, *target, start_line(call), std::move(extra));
      if (form && !has_callee_binding(edges_.back())) set_call_form(edges_.back(), *form);
    }

    if (!callee) return;
    // Compared in place: the callee of a long chain is not copied for each
    // of its links.
    std::string_view key = trim_unicode(node_bytes(*callee, ctx_.source));
    const BridgeApi* api = find_bridge_api(kBridgeApis, key);
    if (!api) return;
    OptText literal;
    if (auto args = find_child_of_kind(call, "argument_list")) {
      std::optional<TSNode> arg = first_argument(*args);
      if (arg && is_kind(*arg, "argument")) {
        auto inner = first_argument(*arg);
        if (inner) arg = inner;
      }
      if (arg) literal = literal_argument(*arg, ctx_.source);
    }
    edges_.push_back(runtime_bridge_edge(caller, key, BridgeArgument{literal}, ctx_.path, start_line(call), api->role,
                                         api->kind, kLanguage));
  }

  // A method group made a delegate, whose method is called when the
  // delegate is: `x.Click += new EventHandler(OnClick)` (or -=, or
  // this.OnClick), a sure delegate creation, of any method; `x.Click +=
  // OnClick`, `list.Sort(Compare)`, `new Thread(Run)` or `T.Compare` as an
  // argument, of a method the caller's type declares in the file (a name
  // that may be a value otherwise). The edge names the method as a call
  // without receiver, on this or on the type does, its number of arguments
  // not known.
  void method_group_edges(TSNode node, const Scope& scope) {
    if (!scope.member || !scope.type) return;
    if (is_kind(node, "argument")) {
      // Not a named one's name, nor passed by reference.
      std::optional<TSNode> value;
      bool plain = true;
      for_each_child(node, [&](TSNode part) {
        if (is_one_of(part, {"name_colon", "ref", "out", "in"})) plain = false;
        else if (ts_node_is_named(part)) value = part;
        return true;
      });
      if (plain && value) method_group_edge(*value, scope, true);
      return;
    }
    auto op = child_by_field(node, "operator");
    if (!op) return;
    std::string_view written = node_bytes(*op, ctx_.source);
    if (written != "+=" && written != "-=") return;
    auto right = child_by_field(node, "right");
    if (!right) return;
    if (!is_kind(*right, "object_creation_expression")) {
      method_group_edge(*right, scope, true);
      return;
    }
    auto args = child_by_field(*right, "arguments");
    if (!args || csharp_argument_count(*args) != 1) return;
    std::optional<TSNode> value;
    for_each_child(*args, [&](TSNode argument) {
      if (is_kind(argument, "argument")) value = first_named_child(argument);
      return !value;
    });
    if (value) method_group_edge(*value, scope, false);
  }

  // The edge of a method group `value` (N, this.N, or T.N of the caller's
  // type T); with `declared_here`, only of a method the caller's type
  // declares in the file. None for a local, a field or property the type
  // declares in the file (a delegate kept), or a group already given one.
  void method_group_edge(TSNode value, const Scope& scope, bool declared_here) {
    std::optional<TSNode> name = value;
    JsonValue extra = JsonValue::object();
    CallForm form = CallForm::Implicit;
    if (is_kind(value, "member_access_expression")) {
      auto object = child_by_field(value, "expression");
      if (!object) return;
      if (is_kind(*object, "this")) {
        extra[kReceiverKey] = "this";
      } else if (is_kind(*object, "identifier") && node_bytes(*object, ctx_.source) == *scope.type &&
                 !locals_.contains(*scope.type)) {
        extra[kReceiverKey] = "name:" + *scope.type;
      } else {
        return;
      }
      name = child_by_field(value, "name");
      form = CallForm::Member;
    } else {
      extra[kReceiverKey] = "implicit";
    }
    if (!name || !is_kind(*name, "identifier")) return;
    std::string_view method = node_bytes(*name, ctx_.source);
    if (locals_.contains(method) || is_type_parameter(method)) return;
    std::string member_key = *scope.type;
    member_key += '\0';
    member_key.append(method);
    if (value_members_.contains(member_key)) return;
    if (declared_here && !method_members_.contains(member_key)) return;
    if (!method_groups_.insert(ts_node_start_byte(*name)).second) return;
    std::string target(method);
    if (form == CallForm::Member)
      if (OptText through = qualify_through_bindings(ctx_.bindings, "this", target)) target = *through;
    add_edge(EdgeKind::Calls, qualified_name(*ctx_.path, scope.type, *scope.member), std::move(target),
             start_line(*name), std::move(extra));
    set_call_form(edges_.back(), form);
  }

  // `: this(...)` runs a constructor of the caller's class, `: base(...)`
  // one of its base class (none for a class without one: object's); the
  // edge names the class, as new C(...) does. A base no type of the file
  // names is a top-level type of another file.
  void initializer_edge(TSNode initializer, const Scope& scope) {
    if (!scope.type || !scope.member) return;
    bool base = false;
    for_each_child(initializer, [&](TSNode c) {
      base = base || is_kind(c, "base");
      return true;
    });
    std::string target = *scope.type;
    JsonValue extra = JsonValue::object();
    if (base) {
      auto it = base_classes_.find(*scope.type);
      if (it == base_classes_.end()) return;
      target = it->second.name;
      // A base of the type's own name is another type, written dotted
      // (class Server : H.Server): the type pass resolves it as written,
      // and the file's own type is never the one meant.
      if (target == *scope.type) {
        if (it->second.written.empty()) return;
        extra[kReceiverKey] = "new:" + it->second.written;
        target = std::string(type_without_arguments(it->second.written));
      } else if (!ctx_.bindings.known_types.contains(target) && !it->second.written.empty()) {
        // A base of another file: resolved as written too, as a creation.
        extra[kReceiverKey] = "new:" + it->second.written;
      }
    }
    const bool bare = !ctx_.bindings.known_types.contains(target);
    if (auto args = child_by_field(initializer, "arguments")) extra[kArgumentCountKey] = csharp_argument_count(*args);
    else if (auto list = find_child_of_kind(initializer, "argument_list")) extra[kArgumentCountKey] = csharp_argument_count(*list);
    add_edge(EdgeKind::Calls, qualified_name(*ctx_.path, scope.type, *scope.member), std::move(target),
             start_line(initializer), std::move(extra));
    if (bare) set_call_form(edges_.back(), CallForm::Bare);
  }

  // The number of type arguments written after a callee's name: 2 for
  // Parse<int, string> and x.Parse<int, string>.
  static int type_argument_count(TSNode callee) {
    std::optional<TSNode> name = callee;
    if (is_kind(callee, "member_access_expression")) name = child_by_field(callee, "name");
    if (!name || !is_kind(*name, "generic_name")) return 0;
    int count = 0;
    if (auto list = find_child_of_kind(*name, "type_argument_list"))
      for_each_child(*list, [&](TSNode t) {
        count += ts_node_is_named(t) ? 1 : 0;
        return true;
      });
    return count;
  }

  // The number of type arguments a declared type's own name is written
  // with: 2 for Option<T, E> and Models.Option<T, E>; 0 for none.
  static int declared_arity(std::optional<TSNode> type) {
    if (!type) return 0;
    std::optional<TSNode> name = type;
    if (is_one_of(*type, {"qualified_name", "alias_qualified_name"})) name = child_by_field(*type, "name");
    return name ? type_argument_count(*name) : 0;
  }

  // The form of an invocation whose target the bindings did not qualify: a
  // plain name may be a member of the class (implicit), base.M() the base
  // class's; a member of a platform class (Math.Max, Console.WriteLine) is
  // none of the repository's, and any other receiver is a value of unknown
  // type.
  std::optional<CallForm> csharp_call_form(std::optional<TSNode> callee, JsonValue& extra) const {
    if (!callee) return std::nullopt;
    if (!is_kind(*callee, "member_access_expression")) {
      if (is_one_of(*callee, {"identifier", "generic_name"})) return CallForm::Implicit;
      return CallForm::Member;
    }
    auto receiver = child_by_field(*callee, "expression");
    if (receiver && is_kind(*receiver, "base")) return CallForm::Super;
    if (receiver && is_kind(*receiver, "identifier") && is_platform_type(node_bytes(*receiver, ctx_.source)) &&
        !ctx_.bindings.bindings.contains(node_bytes(*receiver, ctx_.source))) {
      extra[kCalleeBindingKey] = "builtin";
      return std::nullopt;
    }
    return CallForm::Member;
  }

  static bool is_platform_type(std::string_view name) {
    static constexpr std::string_view kTypes[] = {
        "Array", "Console", "Convert", "DateTime", "Directory", "Enumerable", "Environment", "File",
        "Guid",  "Math",    "Object",  "Path",     "String",    "Task",       "Thread",      "TimeSpan",
    };
    for (std::string_view t : kTypes)
      if (t == name) return true;
    return false;
  }

  void add_edge(EdgeKind kind, std::string source, std::string target, int64_t line,
                JsonValue extra = JsonValue::object()) {
    append_edge(edges_, ctx_.path, kind, std::move(source), std::move(target), line, std::move(extra));
  }

  CSharpWalkContext& ctx_;
  std::vector<ParsedNode>& nodes_;
  std::vector<ParsedEdge>& edges_;
  std::vector<Task> tasks_;
  FrameTable<Scope> scopes_;  // held while a task on the stack names them
  // Name -> description (csharp_value), empty when unknown; a scope ends
  // with the CloseScope task pushed when it opened.
  ScopedMap<std::string> locals_;
  std::vector<std::string> arities_;  // by node index: a method's arities text
  std::vector<bool> explicit_implementations_;  // by node index: a method written I.M
  StringMap<BaseEntry> base_classes_;  // a type's base class
  // Each type's fields and properties, and its methods, as type name,
  // '\0', member name.
  StringMap<bool> value_members_;
  StringMap<bool> method_members_;
  // The method groups given an edge, by their name's first byte.
  std::unordered_set<uint32_t> method_groups_;
  uint32_t file_scoped_start_ = 0;  // where a file-scoped namespace is declared
  StringSet twins_;  // "Name`N" of each generic twin (collect_generic_twins)
  StringSet twin_names_;  // the names of those twins
  // The file's type names (not aliases) and whether a type of each is
  // declared without type parameters, with them, or both.
  static constexpr uint8_t kPlainForm = 1;
  static constexpr uint8_t kGenericForm = 2;
  StringMap<uint8_t> type_forms_;
  // A lambda's first byte -> the description of its parameter, an element
  // of a sequence (note_element_lambdas); taken when its scope opens.
  std::unordered_map<uint32_t, std::string> element_lambdas_;
};

}  // namespace

void collect_csharp_interfaces(TSNode root, std::string_view source, StringSet& interfaces) {
  walk_descendants(root, [&](TSNode n) {
    if (is_kind(n, "interface_declaration"))
      if (OptText name = csharp_node_name(n, source)) interfaces.insert(*name);
    return Visit::Descend;
  });
}

void collect_csharp_type_names(TSNode root, std::string_view source, NameSet& known_types) {
  walk_descendants(root, [&](TSNode n) {
    if (is_one_of(n, {"class_declaration", "struct_declaration", "record_declaration", "interface_declaration",
                      "enum_declaration"})) {
      if (OptText name = csharp_node_name(n, source)) known_types.insert(*name);
    } else if (is_kind(n, "using_directive")) {
      if (OptText alias = csharp_using_alias(n, source)) known_types.insert(*alias);
    }
    return Visit::Descend;
  });
}

void walk_csharp_node(TSNode root, CSharpWalkContext& ctx, std::vector<ParsedNode>& nodes,
                      std::vector<ParsedEdge>& edges) {
  CSharpWalker(ctx, nodes, edges).walk(root);
}

}  // namespace holvek::parser
