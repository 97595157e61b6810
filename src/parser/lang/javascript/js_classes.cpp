// js_classes.cpp: Class nodes of the JavaScript family (classes, abstract
// classes, interfaces, enums, type aliases) with their type role, the test
// that marks classes which only carry data, and the INHERITS and
// IMPLEMENTS edges of TypeScript heritage clauses.
#include <algorithm>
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

bool any_in_range(const std::vector<uint32_t>& starts, uint32_t from, uint32_t to) {
  auto it = std::lower_bound(starts.begin(), starts.end(), from);
  return it != starts.end() && *it < to;
}

// The decorator marks, a data-like name, or fields and no method anywhere
// in the declaration (a field holding an object with a method shorthand
// makes the class more than data). The marks and members of the file were
// found before the walk, so nested classes cost range lookups only.
bool is_data_container(const JsFileFacts& facts, TSNode decl, std::string_view name) {
  uint32_t from = ts_node_start_byte(decl);
  uint32_t to = ts_node_end_byte(decl);
  auto mark = std::lower_bound(facts.data_marks.begin(), facts.data_marks.end(), std::make_pair(from, uint32_t{0}));
  for (; mark != facts.data_marks.end() && mark->first < to; ++mark)
    if (mark->second <= to) return true;
  for (std::string_view suffix : kDataSuffixes)
    if (name.ends_with(suffix)) return true;
  if (any_in_range(facts.method_starts, from, to)) return false;
  return any_in_range(facts.field_starts, from, to);
}

}  // namespace

std::vector<std::pair<uint32_t, uint32_t>> find_js_data_marks(std::string_view source) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (size_t at = source.find('@'); at != std::string_view::npos; at = source.find('@', at + 1)) {
    for (std::string_view mark : kDataDecorators) {
      if (source.substr(at).starts_with(mark)) {
        out.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(at + mark.size()));
        break;
      }
    }
  }
  return out;
}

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
    } else if (is_data_container(ctx.facts, decl, name)) {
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
  node.column_start = start_column(decl);
  node.column_end = end_column(decl);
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
