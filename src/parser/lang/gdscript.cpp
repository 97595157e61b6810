// gdscript.cpp: the GDScript walker. Appends Class nodes for the script's
// declared class name and its inner classes, Function (or Test) nodes for
// functions with their parameters and return type, CONTAINS edges, an
// IMPORTS_FROM edge for the script's extends clause, and CALLS edges. The
// dispatcher makes the File node and afterwards rewrites calls to the
// file's own functions and derives TESTED_BY edges.
//
// The walk runs on an explicit stack of (node, enclosing class, enclosing
// function) entries, so deeply nested code cannot exhaust the native stack.
#include <optional>
#include <string>
#include <string_view>

#include "parser/extractors.h"
#include "parser/lang/walk_support.h"
#include "parser/tests_and_calls.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "gdscript";

using OptText = std::optional<std::string>;

struct Scope {
  OptText klass;
  OptText function;
};

bool present(const OptText& t) { return t && !t->empty(); }

class GdscriptWalker {
 public:
  GdscriptWalker(std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    stack_.run(root, [this](TSNode child, const Scope& scope) { handle(child, scope); });
  }

 private:
  void handle(TSNode child, const Scope& scope) {
    std::string_view kind = kind_of(child);
    if (kind == "call" || kind == "attribute_call") {
      if (auto callee = child_text_of_kinds(child, source_, "identifier"))
        append_edge(edges_, path_, EdgeKind::Calls, caller(scope), std::move(*callee), start_line(child));
    } else if (kind == "class_definition") {
      if (auto name = child_text_of_kinds(child, source_, "name")) {
        class_node(child, *name, scope.klass);
        if (auto body = find_child_of_kind(child, "class_body")) stack_.push_children(*body, Scope{name, std::nullopt});
        return;
      }
    } else if (kind == "class_name_statement") {
      if (auto name = child_text_of_kinds(child, source_, "name")) {
        class_node(child, *name, std::nullopt);
        // `class_name Player extends Node` states the script's extends
        // clause on the same line.
        if (!scope.function) {
          if (auto extends = find_child_of_kind(child, "extends_statement")) extends_edge(*extends);
        }
        return;
      }
    } else if (kind == "extends_statement") {
      if (!scope.function) {
        extends_edge(child);
        return;
      }
    } else if (kind == "function_definition") {
      if (auto name = child_text_of_kinds(child, source_, "name")) {
        function_node(child, *name, scope.klass);
        if (auto body = find_child_of_kind(child, "body")) stack_.push_children(*body, Scope{scope.klass, name});
        return;
      }
    }
    stack_.push_children(child, scope);
  }

  std::string caller(const Scope& scope) const {
    return scope.function ? qualified_name(*path_, present(scope.klass) ? scope.klass : std::nullopt, *scope.function)
                          : *path_;
  }

  std::string container(const OptText& parent) const { return present(parent) ? *path_ + "::" + *parent : *path_; }

  void class_node(TSNode def, const std::string& name, const OptText& parent) {
    ParsedNode node = definition_node(NodeKind::Class, name, path_, def, kLanguage, parent);
    node.extra = {{"type_role", "class"}};
    nodes_.push_back(std::move(node));
    append_edge(edges_, path_, EdgeKind::Contains, container(parent),
                qualified_name(*path_, present(parent) ? parent : std::nullopt, name), start_line(def));
  }

  void function_node(TSNode def, const std::string& name, const OptText& parent) {
    const bool test = is_test_function(name, *path_, def, source_);
    ParsedNode node;
    node.kind = test ? NodeKind::Test : NodeKind::Function;
    node.is_test = test;
    node.name = name;
    node.file_path = path_;
    node.line_start = start_line(def);
    node.line_end = end_line(def);
    node.column_start = start_column(def);
    node.column_end = end_column(def);
    node.language = std::string(kLanguage);
    node.parent_name = parent;
    node.params = child_text_of_kinds(def, source_, "parameters");
    node.return_type = child_text_of_kinds(def, source_, "type");
    nodes_.push_back(std::move(node));
    append_edge(edges_, path_, EdgeKind::Contains, container(parent),
                qualified_name(*path_, present(parent) ? parent : std::nullopt, name), start_line(def));
  }

  // The extended class: the first identifier of the type, else the type's
  // own text. A path string (extends "res://base.gd") names no type.
  void extends_edge(TSNode statement) {
    auto type = find_child_of_kind(statement, "type");
    if (!type) return;
    OptText name = find_descendant_text_of_kind(*type, source_, "identifier");
    if (!name) name = std::string(trim_unicode(node_text(*type, source_)));
    if (name->empty()) return;
    append_edge(edges_, path_, EdgeKind::ImportsFrom, *path_, std::move(*name), start_line(statement));
  }

  std::string_view source_;
  const SharedPath& path_;
  NodeList& nodes_;
  EdgeList& edges_;
  ChildStack<Scope> stack_;
};

}  // namespace

void walk_gdscript_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes,
                        EdgeList& edges) {
  GdscriptWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
