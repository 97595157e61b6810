// js_functions.cpp: Function and Test nodes of the JavaScript family:
// declarations, methods and signatures named by their own identifier, and
// functions bound to a name (a variable's or a class field's value).
// Anonymous functions (callbacks such as `items.map(x => f(x))`) get no
// node: their calls stay with the enclosing function.
#include "parser/lang/javascript/js.h"
#include "parser/lang/walk_support.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

bool is_declaration_kind(std::string_view kind) {
  return kind == "function_declaration" || kind == "generator_function_declaration" ||
         kind == "method_definition" || kind == "method_signature" || kind == "function_signature" ||
         kind == "abstract_method_signature";
}

OptText child_text(TSNode node, std::string_view source, std::string_view kind) {
  if (auto child = find_child_of_kind(node, kind)) return node_text(*child, source);
  return std::nullopt;
}

std::string contains_source(const JsWalkContext& ctx, const OptText& cls) {
  if (cls) return *ctx.path + "::" + *cls;
  return *ctx.path;
}

void append_function(JsWalkContext& ctx, TSNode line_node, const std::string& name, const OptText& cls,
                     const OptText& container, OptText params, OptText return_type, JsonValue extra, std::vector<ParsedNode>& nodes,
                     std::vector<ParsedEdge>& edges) {
  ParsedNode node;
  node.is_test = is_js_test_name(name, *ctx.path);
  node.kind = node.is_test ? NodeKind::Test : NodeKind::Function;
  node.name = name;
  node.file_path = ctx.path;
  node.line_start = start_line(line_node);
  node.line_end = end_line(line_node);
  node.column_start = start_column(line_node);
  node.column_end = end_column(line_node);
  node.language = ctx.language;
  node.parent_name = cls;
  node.params = std::move(params);
  node.return_type = std::move(return_type);
  node.extra = std::move(extra);
  nodes.push_back(std::move(node));
  append_edge(edges, ctx.path, EdgeKind::Contains, contains_source(ctx, container), js_qualified(ctx, cls, name),
              start_line(line_node));
}

}  // namespace

OptText js_function_node(JsWalkContext& ctx, TSNode decl, const OptText& cls, const OptText& container,
                         std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges) {
  std::string_view kind = kind_of(decl);
  // An arrow function is named only where it is bound (variables, fields).
  if (!is_declaration_kind(kind)) return std::nullopt;
  OptText name = js_child_of_kinds(decl, ctx.source, {"identifier", "property_identifier", "type_identifier"});
  if (!name) return std::nullopt;
  JsonValue extra = JsonValue::object();
  if (kind == "function_signature" || kind == "method_signature" || kind == "abstract_method_signature")
    extra["is_abstract"] = true;
  append_function(ctx, decl, *name, cls, container, child_text(decl, ctx.source, "formal_parameters"),
                  child_text(decl, ctx.source, "type_annotation"), std::move(extra), nodes, edges);
  return name;
}

void js_bound_function_node(JsWalkContext& ctx, TSNode line_node, TSNode value, const std::string& name,
                            const OptText& cls, const OptText& container, std::vector<ParsedNode>& nodes,
                            std::vector<ParsedEdge>& edges) {
  append_function(ctx, line_node, name, cls, container, child_text(value, ctx.source, "formal_parameters"),
                  child_text(value, ctx.source, "type_annotation"), JsonValue::object(), nodes, edges);
}

}  // namespace holvek::parser
