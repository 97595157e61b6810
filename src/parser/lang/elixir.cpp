// elixir.cpp: the Elixir walker. Definitions, imports and calls all arrive
// as "call" nodes and are told apart by their callee: defmodule makes a
// Class node, def/defp/defmacro/defmacrop a Function (or Test) node,
// alias/import/require/use an IMPORTS_FROM edge, and every other call a
// CALLS edge. The dispatcher resolves the call targets afterwards. An
// explicit stack replaces recursion.
#include <optional>
#include <string>

#include "parser/extractors.h"
#include "parser/lang/walk_support.h"
#include "parser/tests_and_calls.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "elixir";

using OptText = std::optional<std::string>;

struct Scope {
  OptText module;    // full dotted name of the nearest enclosing defmodule
  OptText function;  // the enclosing definition
};

std::optional<TSNode> elixir_child_of_kind(TSNode node, std::string_view kind) { return find_child_of_kind(node, kind); }

std::string without_blanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// The text of the node's first "dot" or "alias" child without blanks
// (MyApp.Accounts.User), or none.
OptText elixir_module_text(TSNode node, std::string_view source) {
  if (auto child = find_child_of_kinds(node, "dot", "alias")) return without_blanks(node_text(*child, source));
  return std::nullopt;
}

class ElixirWalker {
 public:
  ElixirWalker(std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    attributes_ = grammar_has_attributes(ts_node_language(root));
    stack_.run(root, [this](TSNode child, const Scope& scope) {
      if (is_kind(child, "call") && elixir_call_node(child, scope)) return;
      stack_.push_children(child, scope);
    });
  }

 private:
  // Pushes the call's direct children of the given kinds, to be walked in
  // source order.
  void push_children_of_kinds(TSNode call, std::initializer_list<std::string_view> kinds, const Scope& scope) {
    std::vector<TSNode> picked;
    for_each_child(call, [&](TSNode child) {
      if (is_one_of(child, kinds)) picked.push_back(child);
      return true;
    });
    for (auto it = picked.rbegin(); it != picked.rend(); ++it) stack_.push_one(*it, scope);
  }

  // Handles one call; false when it matches no rule and is walked as an
  // ordinary node.
  bool elixir_call_node(TSNode call, const Scope& scope) {
    auto first = first_named_child(call);
    if (!first) return false;
    std::string keyword;
    if (is_kind(*first, "identifier")) {
      keyword = node_text(*first, source_);
    } else if (is_kind(*first, "dot")) {
      for_each_child(*first, [&](TSNode child) {
        if (is_kind(child, "identifier")) keyword = node_text(child, source_);
        return true;
      });
    } else {
      return false;
    }

    auto arguments = elixir_child_of_kind(call, "arguments");
    if (keyword == "defmodule") {
      if (!arguments) return false;
      OptText name = elixir_module_text(*arguments, source_);
      if (!name) return false;
      elixir_module_node(call, *name);
      if (auto body = elixir_child_of_kind(call, "do_block")) stack_.push_one(*body, Scope{name, std::nullopt});
      return true;
    }
    if (keyword == "def" || keyword == "defp" || keyword == "defmacro" || keyword == "defmacrop") {
      if (!arguments) return false;
      return definition(call, *arguments, scope);
    }
    if (keyword == "alias" || keyword == "import" || keyword == "require" || keyword == "use") {
      if (arguments) {
        if (OptText module = elixir_module_text(*arguments, source_))
          append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, *module, start_line(call));
      }
      return true;
    }
    std::string callee = elixir_callee_text(*first);
    std::string caller = scope.function ? qualified_name(*path_, scope.module, *scope.function) : *path_;
    append_edge(edges_, path_, EdgeKind::Calls, std::move(caller), std::move(callee), start_line(call));
    push_children_of_kinds(call, {"do_block", "arguments"}, scope);
    return true;
  }

  // The callee as written, a dotted one without blanks, bounded like every
  // call target; only its first bytes are read, so each link of a long
  // chain (a.b().c()) costs the same.
  std::string elixir_callee_text(TSNode callee) const {
    std::string_view bytes = node_bytes(callee, source_);
    if (!is_kind(callee, "dot")) return bounded_text(bytes);
    std::string compact;
    for (char c : bytes) {
      if (c == ' ') continue;
      compact += c;
      if (compact.size() > kMaxSourceNameBytes + 4) break;
    }
    return bounded_text(compact);
  }

  void elixir_module_node(TSNode call, const std::string& name) {
    ParsedNode node = definition_node(NodeKind::Class, name, path_, call, kLanguage);
    nodes_.push_back(std::move(node));
    append_edge(edges_, path_, EdgeKind::Contains, *path_, qualified_name(*path_, std::nullopt, name),
                start_line(call));
  }

  bool definition(TSNode call, TSNode arguments, const Scope& scope) {
    OptText name;
    OptText head;
    for_each_child(arguments, [&](TSNode child) {
      if (is_kind(child, "call")) {
        if (auto id = elixir_child_of_kind(child, "identifier")) {
          name = node_text(*id, source_);
          head = node_text(child, source_);
        }
        return false;
      }
      if (is_kind(child, "identifier")) {
        name = node_text(child, source_);
        return false;
      }
      return true;
    });
    if (!name) return false;
    OptText params;
    if (head) {
      params = head->starts_with(*name) ? head->substr(name->size()) : *head;
      if (params->empty()) params.reset();
    }
    bool test = is_test_function(*name, *path_, call, source_, attributes_);
    ParsedNode node = definition_node(test ? NodeKind::Test : NodeKind::Function, *name, path_, call, kLanguage,
                                      scope.module);
    node.params = std::move(params);
    std::string qn = qualified_name_of(*path_, node);
    nodes_.push_back(std::move(node));
    std::string container = scope.module ? qualified_name(*path_, std::nullopt, *scope.module) : *path_;
    append_edge(edges_, path_, EdgeKind::Contains, std::move(container), std::move(qn), start_line(call));
    if (auto body = elixir_child_of_kind(call, "do_block")) stack_.push_one(*body, Scope{scope.module, name});
    return true;
  }

  std::string_view source_;
  const SharedPath& path_;
  NodeList& nodes_;
  EdgeList& edges_;
  ChildStack<Scope> stack_;
  bool attributes_ = false;  // whether the grammar has attribute kinds (is_test_function)
};

}  // namespace

void walk_elixir_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes,
                      EdgeList& edges) {
  ElixirWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
