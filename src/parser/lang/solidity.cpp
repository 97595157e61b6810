// solidity.cpp: the Solidity walker. Appends Class nodes for contracts,
// interfaces, libraries, structs, enums, custom errors and user-defined
// value types (with INHERITS edges for the bases after "is"), Function
// nodes for functions, modifiers, events, constructors, fallback and
// receive functions, state variables and file-level constants, CONTAINS
// edges, IMPORTS_FROM edges for import directives, DEPENDS_ON edges for
// "using ... for", and CALLS edges for calls, emitted events and modifier
// invocations. The dispatcher makes the File node and rewrites calls to
// the file's own definitions afterwards.
//
// The walk runs on an explicit stack of (node, enclosing contract,
// enclosing function) entries, so deeply nested code cannot exhaust the
// native stack.
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "parser/extractors.h"
#include "parser/lang/descendant_text.h"
#include "parser/lang/walk_support.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

// Turns a Solidity syntax tree into graph records by sorting each visited node on its grammar
// kind. walk starts the traversal, handle picks the case, and the *_node and call_edge helpers
// append to the caller's two lists. A Scope travels with each pushed child and supplies the
// parent, container and caller names from which edge ends are built. Named types and function-like
// definitions open a new scope; other kinds pass theirs on or end the descent. A declaration whose
// name cannot be found adds no record, yet its children are still walked under the outer scope.
constexpr std::string_view kLanguage = "solidity";

using OptText = std::optional<std::string>;

// The names that enclose a node. It holds one type and one function, not a chain, so entering a
// nested struct replaces the contract's name for the struct's members.
struct Scope {
  // The innermost named type, which may also be an interface, library, struct, enum, error or
  // value type.
  OptText contract;
  // The innermost function-like definition, including modifiers and events; entering a type clears
  // it.
  OptText function;
};

// An empty name counts as missing, just like an absent one.
bool present(const OptText& t) { return t && !t->empty(); }

// These kinds become Class nodes and open a type scope. A kind added here also needs a look at the
// role choice in type_node, which falls back to "class".
bool is_type_declaration(std::string_view kind) {
  return kind == "contract_declaration" || kind == "interface_declaration" || kind == "library_declaration" ||
         kind == "struct_declaration" || kind == "enum_declaration" || kind == "error_declaration" ||
         kind == "user_defined_type_definition";
}

// These kinds become Function nodes and open a function scope. function_name must be able to name
// each of them, or handle makes no node.
bool is_function_like(std::string_view kind) {
  return kind == "function_definition" || kind == "modifier_definition" || kind == "event_definition" ||
         kind == "constructor_definition" || kind == "fallback_receive_definition";
}

// The text of the first identifier below `node`, in pre-order: a base
// contract's, a library's, an event's or a modifier's name.
OptText first_identifier_text(TSNode node, std::string_view source) {
  return find_descendant_text_of_kind(node, source, "identifier");
}

// The text of the last identifier below `node`: the member a call selects.
OptText solidity_last_identifier_text(TSNode node, std::string_view source) {
  return last_descendant_text(node, source, {"identifier"});
}

// The one-character punctuation an expression wrapper may hold.
bool is_bracket(TSNode node) { return is_one_of(node, {"(", ")", ",", "[", "]", "{", "}"}); }

// Holds one traversal's inputs, outputs and pending stack. The path and both lists are references,
// so they must outlive the walker.
class SolidityWalker {
 public:
  SolidityWalker(std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    // handle pushes the children it wants visited; a branch that returns without pushing leaves
    // that subtree out.
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (is_type_declaration(kind)) {
      if (auto name = child_text_of_kinds(child, source_, "identifier")) {
        type_node(child, *name, scope);
        // The name is moved into the new scope, so type_node has to read it first. The function is
        // reset because members of a type do not belong to an outer function.
        stack_.push_children(child, Scope{std::move(name), std::nullopt});
        return;
      }
    } else if (is_function_like(kind)) {
      if (auto name = function_name(child)) {
        function_node(child, *name, scope);
        // The contract is kept, so calls in the body get both the contract and the function in
        // their caller name.
        stack_.push_children(child, Scope{scope.contract, std::move(name)});
        return;
      }
    } else if (kind == "state_variable_declaration") {
      // Needs an enclosing type. Once recorded, the variable's subtree is not walked, so calls in
      // its initial value add no edges.
      if (scope.contract && state_variable_node(child, scope)) return;
    } else if (kind == "constant_variable_declaration") {
      // Unlike a state variable, a constant is accepted with or without an enclosing type.
      if (constant_node(child, scope)) return;
    } else if (kind == "import_directive") {
      for_each_child(child, [&](TSNode part) {
        if (!is_kind(part, "string")) return true;
        // The path is stored without its quotes, and an empty one adds no edge. The edge starts at
        // the file whatever the scope.
        std::string text = unquote_literal(node_text(part, source_));
        if (!text.empty()) append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, std::move(text), start_line(child));
        return true;
      });
    } else if (kind == "using_directive") {
      // The first identifier in pre-order is taken as the target, and the directive's subtree is
      // then left unvisited.
      if (auto target = first_identifier_text(child, source_))
        append_edge(edges_, path_, EdgeKind::DependsOn, container(scope), std::move(*target), start_line(child));
      return;
    } else if (kind == "emit_statement") {
      // There is no return after this, so calls among the event's arguments are still found by the
      // push at the end.
      if (auto target = first_identifier_text(child, source_))
        append_edge(edges_, path_, EdgeKind::Calls, caller(scope), std::move(*target), start_line(child));
    } else if (kind == "call_expression") {
      // The children are pushed afterwards as well: a(b(1)) gives an edge to a here and one to b
      // when the inner call is reached.
      call_edge(child, scope);
    }
    // Reached by unhandled kinds and by declarations that got no name, so definitions deeper down
    // are still found under the same scope.
    stack_.push_children(child, scope);
  }

  OptText parent_of(const Scope& scope) const { return present(scope.contract) ? scope.contract : std::nullopt; }

  // The contract's qualified name inside a contract, else the file path.
  std::string container(const Scope& scope) const {
    // For a contract Vault in a.sol this gives "a.sol::Vault".
    return scope.contract ? *path_ + "::" + *scope.contract : *path_;
  }

  // A call outside any function-like definition is charged to the file, even when it sits inside a
  // contract.
  std::string caller(const Scope& scope) const {
    return scope.function ? qualified_name(*path_, parent_of(scope), *scope.function) : *path_;
  }

  ParsedNode make_node(NodeKind kind, TSNode decl, const std::string& name, const Scope& scope) const {
    return definition_node(kind, name, path_, decl, kLanguage, scope.contract);
  }

  void type_node(TSNode decl, const std::string& name, const Scope& scope) {
    std::string_view kind = kind_of(decl);
    // Contracts, libraries, custom errors and user-defined value types share the role "class".
    std::string_view role = kind == "enum_declaration"        ? "enum"
                            : kind == "struct_declaration"    ? "struct"
                            : kind == "interface_declaration" ? "interface"
                                                              : "class";
    ParsedNode node = make_node(NodeKind::Class, decl, name, scope);
    node.extra = {{"type_role", role}};
    if (role == "interface") {
      node.extra["is_abstract"] = true;
      node.extra["is_contract"] = true;
    }
    nodes_.push_back(std::move(node));
    std::string qn = qualified_name(*path_, parent_of(scope), name);
    // The containing end is the file even for a type nested in a contract; the nesting shows in
    // the qualified name.
    append_edge(edges_, path_, EdgeKind::Contains, *path_, qn, start_line(decl));
    for_each_child(decl, [&](TSNode spec) {
      if (!is_kind(spec, "inheritance_specifier")) return true;
      // Each specifier yields one edge, to the first identifier in it.
      if (auto base = first_identifier_text(spec, source_)) {
        JsonValue extra = {{"relationship_role", "extends"}, {"syntax_source", "contract_declaration"}};
        append_edge(edges_, path_, EdgeKind::Inherits, qn, std::move(*base), start_line(decl), std::move(extra));
      }
      return true;
    });
  }

  // Constructors and fallback or receive definitions have no identifier to read, so a fixed word
  // or the keyword's grammar kind serves as the name. None means handle makes no node.
  OptText function_name(TSNode def) const {
    std::string_view kind = kind_of(def);
    if (kind == "constructor_definition") return std::string("constructor");
    if (kind == "fallback_receive_definition") {
      if (auto keyword = find_child_of_kinds(def, "receive", "fallback")) return std::string(kind_of(*keyword));
      return std::nullopt;
    }
    return child_text_of_kinds(def, source_, "identifier");
  }

  // Records the definition, its signature, its containment and its modifier calls. Calls in the
  // body are left to handle.
  void function_node(TSNode def, const std::string& name, const Scope& scope) {
    ParsedNode node = make_node(NodeKind::Function, def, name, scope);
    std::string params;
    bool any = false;
    // The grammar gives a fallback's return parameters no node of their
    // own: they follow its `returns` keyword, and span the return type from
    // that keyword to their closing parenthesis, as a function's
    // return_type_definition does.
    std::optional<uint32_t> returns_start;
    uint32_t returns_end = 0;
    for_each_child(def, [&](TSNode child) {
      if (is_kind(child, "returns")) {
        returns_start = ts_node_start_byte(child);
        return true;
      }
      // Parameters after the keyword belong to the return type and must stay out of params. The
      // first child of another kind, such as the body, ends the scan. For fallback(bytes calldata
      // a) returns (bytes memory b), params is "(bytes calldata a)" and the return type "returns
      // (bytes memory b)".
      if (returns_start) {
        if (!is_one_of(child, {"(", ")", ",", "parameter"})) return false;
        returns_end = ts_node_end_byte(child);
        return true;
      }
      if (!is_kind(child, "parameter")) return true;
      if (any) params += ", ";
      params += node_text(child, source_);
      any = true;
      return true;
    });
    // With no parameters the field stays unset rather than becoming "()".
    if (any) node.params = "(" + params + ")";
    node.return_type = child_text_of_kinds(def, source_, "return_type_definition");
    // Used when there is no return_type_definition. If nothing follows the keyword, returns_end is
    // still 0 and no type is set.
    if (!node.return_type && returns_start && returns_end > *returns_start)
      node.return_type = utf8_lossy(source_.substr(*returns_start, returns_end - *returns_start));
    nodes_.push_back(std::move(node));
    std::string qn = qualified_name(*path_, parent_of(scope), name);
    append_edge(edges_, path_, EdgeKind::Contains, container(scope), qn, start_line(def));
    for_each_child(def, [&](TSNode child) {
      if (!is_kind(child, "modifier_invocation")) return true;
      if (auto modifier = first_identifier_text(child, source_))
        append_edge(edges_, path_, EdgeKind::Calls, qn, std::move(*modifier), start_line(child));
      return true;
    });
  }

  bool state_variable_node(TSNode decl, const Scope& scope) {
    OptText name = child_text_of_kinds(decl, source_, "identifier");
    // False tells handle that nothing was recorded, so it walks the children instead.
    if (!name) return false;
    ParsedNode node = make_node(NodeKind::Function, decl, *name, scope);
    node.return_type = child_text_of_kinds(decl, source_, "type_name");
    node.modifiers = child_text_of_kinds(decl, source_, "visibility");
    // Stays JSON null when neither keyword is present, so the "mutability" key exists for each
    // state variable.
    JsonValue mutability = nullptr;
    if (auto keyword = find_child_of_kinds(decl, "constant", "immutable")) mutability = std::string(kind_of(*keyword));
    node.extra = {{"solidity_kind", "state_variable"}, {"mutability", std::move(mutability)}};
    nodes_.push_back(std::move(node));
    append_edge(edges_, path_, EdgeKind::Contains, container(scope), qualified_name(*path_, parent_of(scope), *name),
                start_line(decl));
    return true;
  }

  bool constant_node(TSNode decl, const Scope& scope) {
    OptText name = child_text_of_kinds(decl, source_, "identifier");
    if (!name) return false;
    ParsedNode node = make_node(NodeKind::Function, decl, *name, scope);
    node.return_type = child_text_of_kinds(decl, source_, "type_name");
    node.extra = {{"solidity_kind", "constant"}};
    nodes_.push_back(std::move(node));
    append_edge(edges_, path_, EdgeKind::Contains, container(scope), qualified_name(*path_, parent_of(scope), *name),
                start_line(decl));
    return true;
  }

  // Finds the called name: foo(1) gives "foo" and token.transfer(to, 1) gives "transfer". Other
  // callee shapes add no edge.
  void call_edge(TSNode call, const Scope& scope) {
    std::optional<TSNode> callee;
    for_each_child(call, [&](TSNode child) {
      // The callee is the first child that is not an argument list.
      if (is_one_of(child, {"arguments", "call_arguments"})) return true;
      callee = child;
      return false;
    });
    if (!callee) return;
    if (is_kind(*callee, "expression")) {
      // Unwraps one expression layer, passing over brackets, so that the kind tests below see the
      // identifier or member access inside.
      for_each_child(*callee, [&](TSNode inner) {
        if (is_bracket(inner)) return true;
        callee = inner;
        return false;
      });
    }
    OptText target;
    if (is_kind(*callee, "identifier")) target = node_text(*callee, source_);
    else if (is_kind(*callee, "member_expression")) target = solidity_last_identifier_text(*callee, source_);
    if (!target) return;
    append_edge(edges_, path_, EdgeKind::Calls, caller(scope), std::move(*target), start_line(call));
  }

  std::string_view source_;
  const SharedPath& path_;
  NodeList& nodes_;
  EdgeList& edges_;
  ChildStack<Scope> stack_;
};

}  // namespace

void walk_solidity_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes,
                        EdgeList& edges) {
  SolidityWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
