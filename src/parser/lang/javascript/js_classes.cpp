// js_classes.cpp: Class nodes of the JavaScript family (classes, abstract
// classes, interfaces, enums, type aliases) with their type role, the test
// that marks classes which only carry data, and the INHERITS and
// IMPLEMENTS edges of TypeScript heritage clauses.
#include <array>
#include <vector>

#include "parser/lang/javascript/js.h"
#include "parser/lang/walk_support.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::array<std::string_view, 7> kDataDecorators = {
    "@Entity", "@ObjectType", "@InputType", "@ArgsType", "@Schema", "@model", "@Table",
};
constexpr std::array<std::string_view, 12> kDataSuffixes = {
    "Dto", "DTO", "Data", "Payload", "Props", "State", "Model", "Entity", "Record", "Schema", "Input", "Output",
};

bool is_field_kind(std::string_view kind) {
  return kind == "field_definition" || kind == "property_signature" || kind == "public_field_definition";
}

struct HeritageEntry {
  std::string name;
  std::string_view role;  // "extends" or "implements"
};

// The names of the declaration's extends and implements clauses. The
// clauses stand in the heading; the body is not searched, so classes
// nested inside the declaration keep their own clauses.
std::vector<HeritageEntry> js_heritage_edges(TSNode decl, std::string_view source) {
  std::vector<HeritageEntry> out;
  walk_descendants(decl, [&](TSNode node) {
    std::string_view kind = kind_of(node);
    if (is_js_class_kind(kind) || kind == "class_body" || kind == "object_type" || kind == "enum_body")
      return Visit::Skip;
    std::string_view role = kind == "implements_clause" ? "implements" : kind == "extends_clause" ? "extends" : "";
    if (!role.empty()) {
      for_each_child(node, [&](TSNode child) {
        if (is_one_of(child, {"identifier", "type_identifier", "nested_identifier"}))
          out.push_back({node_text(child, source), role});
        return true;
      });
    }
    return Visit::Descend;
  });
  return out;
}

// Fields only, and at least one: a data container by shape.
bool has_data_shape(TSNode decl) {
  bool has_field = false;
  bool method = false;
  walk_descendants(decl, [&](TSNode node) {
    std::string_view kind = kind_of(node);
    if (kind == "method_definition") {
      method = true;
      return Visit::Stop;
    }
    // The inside of a field is searched too: a field holding an object
    // with a method shorthand makes the class more than data.
    if (is_field_kind(kind)) has_field = true;
    return Visit::Descend;
  });
  return has_field && !method;
}

bool is_data_container(TSNode decl, std::string_view name, std::string_view source) {
  std::string_view text = node_bytes(decl, source);
  for (std::string_view mark : kDataDecorators)
    if (text.find(mark) != std::string_view::npos) return true;
  for (std::string_view suffix : kDataSuffixes)
    if (name.ends_with(suffix)) return true;
  return has_data_shape(decl);
}

}  // namespace

bool js_class_node(JsWalkContext& ctx, TSNode decl, const std::string& name, const OptText& cls,
                   std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges) {
  std::string_view kind = kind_of(decl);
  JsonValue extra = JsonValue::object();
  if (kind == "interface_declaration") {
    extra["type_role"] = "interface";
    extra["is_abstract"] = true;
    extra["is_contract"] = true;
  } else if (kind == "enum_declaration") {
    extra["type_role"] = "enum";
  } else if (kind == "type_alias_declaration") {
    extra["type_role"] = "type_alias";
  } else {
    extra["type_role"] = "class";
    if (kind == "abstract_class_declaration") {
      extra["is_abstract"] = true;
    } else if (is_data_container(decl, name, ctx.source)) {
      extra["container_role"] = "data_container";
      extra["value_semantics"] = true;
    }
  }
  std::string qualified = js_qualified(ctx, cls, name);
  ParsedNode node;
  node.kind = NodeKind::Class;
  node.name = name;
  node.file_path = ctx.path;
  node.line_start = start_line(decl);
  node.line_end = end_line(decl);
  node.language = ctx.language;
  node.parent_name = cls;
  node.extra = std::move(extra);
  nodes.push_back(std::move(node));
  int64_t line = start_line(decl);
  append_edge(edges, ctx.path, EdgeKind::Contains, *ctx.path, qualified, line);
  for (HeritageEntry& entry : js_heritage_edges(decl, ctx.source)) {
    JsonValue e = {{"relationship_role", entry.role}, {"syntax_source", kind}};
    append_edge(edges, ctx.path, entry.role == "implements" ? EdgeKind::Implements : EdgeKind::Inherits, qualified,
                std::move(entry.name), line, std::move(e));
  }
  return true;
}

}  // namespace holvek::parser
