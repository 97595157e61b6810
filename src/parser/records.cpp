// records.cpp: kind names, qualified names, the File node and the compact
// JSON form of a parse result.
#include "parser/records.h"

#include <algorithm>
#include <cstring>

#include "core/json_writer.h"

namespace holvek::parser {

namespace {

constexpr const char* kNodeKindNames[] = {"File", "Function", "Class", "Type", "Test", "DocSection", "DocBody"};
constexpr const char* kEdgeKindNames[] = {"CALLS",         "CONTAINS",   "IMPORTS_FROM",
                                          "TESTED_BY",     "CROSS_ARTIFACT", "REFERENCES",
                                          "INHERITS",      "IMPLEMENTS", "DEPENDS_ON"};

void append_opt(JsonWriter& w, const std::optional<std::string>& text) {
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

const std::string& path_text(const SharedPath& path) {
  static const std::string kEmpty;
  return path ? *path : kEmpty;
}

JsonValue opt_value(std::optional<std::string>&& text) {
  return text ? JsonValue(std::move(*text)) : JsonValue(nullptr);
}

// Room for one extra object: its entries' keys, values and punctuation
// are taken at a typical length; only the count is read.
constexpr size_t kExtraEntryBytes = 48;

size_t opt_size(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// The compact JSON's length, give or take: the strings' own lengths plus
// the fixed text around them. Reserving it once spares a large output the
// copy (and the fresh pages) of growing its buffer; the estimate errs
// high, and room never written costs no memory.
size_t compact_json_size_hint(const ParseResult& result) {
  size_t total = 64;
  for (const ParsedNode& n : result.nodes)
    total += 112 + n.name.size() + path_text(n.file_path).size() + n.language.size() + opt_size(n.parent_name) +
             opt_size(n.params) + opt_size(n.return_type) + opt_size(n.modifiers) + kExtraEntryBytes * n.extra.size();
  for (const ParsedEdge& e : result.edges)
    total += 64 + e.source.size() + e.target.size() + path_text(e.file_path).size() + kExtraEntryBytes * e.extra.size();
  return total + total / 8;
}

}  // namespace

const char* node_kind_name(NodeKind kind) { return kNodeKindNames[static_cast<size_t>(kind)]; }
const char* edge_kind_name(EdgeKind kind) { return kEdgeKindNames[static_cast<size_t>(kind)]; }

std::string qualified_name(std::string_view file_path, const std::optional<std::string>& parent,
                           std::string_view name) {
  std::string out;
  out.reserve(file_path.size() + name.size() + 3 + (parent ? parent->size() + 1 : 0));
  out.append(file_path);
  out += "::";
  if (parent && !parent->empty()) {
    out += *parent;
    out += '.';
  }
  out.append(name);
  return out;
}

std::string qualified_name_of(std::string_view file_path, const ParsedNode& node) {
  return qualified_name(file_path, node.parent_name, node.name);
}

bool has_callee_binding(const ParsedEdge& edge) {
  return edge.extra.is_object() && edge.extra.contains(kCalleeBindingKey);
}

int64_t line_count(std::string_view source) {
  // memchr skips the text between line feeds many bytes at a time.
  int64_t lines = 1;
  const char* p = source.data();
  const char* end = p + source.size();
  while (p != end) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!p) break;
    ++lines;
    ++p;
  }
  return lines;
}

ParsedNode make_file_node(const SharedPath& path, std::string_view source, std::string_view language,
                          bool is_test) {
  ParsedNode node;
  node.kind = NodeKind::File;
  node.name = path_text(path);
  node.file_path = path;
  node.line_start = 1;
  node.line_end = line_count(source);
  node.language = std::string(language);
  node.is_test = is_test;
  return node;
}

namespace {

// An extra that was never given a key is null in memory and {} in text.
void write_extra(JsonWriter& w, const JsonValue& extra) {
  if (extra.is_null()) {
    w.begin_object();
    w.end_object();
  } else {
    w.value(extra);
  }
}

JsonValue extra_value(JsonValue&& extra) {
  return extra.is_null() ? JsonValue::object() : std::move(extra);
}

void write_compact_node(JsonWriter& w, const ParsedNode& node) {
  w.begin_array();
  w.string(node_kind_name(node.kind));
  w.string(node.name);
  w.string(path_text(node.file_path));
  w.int64(node.line_start);
  w.int64(node.line_end);
  w.string(node.language);
  append_opt(w, node.parent_name);
  append_opt(w, node.params);
  append_opt(w, node.return_type);
  append_opt(w, node.modifiers);
  w.boolean(node.is_test);
  write_extra(w, node.extra);
  w.end_array();
}

void write_compact_edge(JsonWriter& w, const ParsedEdge& edge) {
  w.begin_array();
  w.string(edge_kind_name(edge.kind));
  w.string(edge.source);
  w.string(edge.target);
  w.string(path_text(edge.file_path));
  w.int64(edge.line);
  write_extra(w, edge.extra);
  w.end_array();
}

}  // namespace

void append_compact_node(std::string& out, const ParsedNode& node) {
  JsonWriter w(out);
  write_compact_node(w, node);
}

void append_compact_edge(std::string& out, const ParsedEdge& edge) {
  JsonWriter w(out);
  write_compact_edge(w, edge);
}

std::pair<std::vector<JsonValue>, std::vector<JsonValue>> parse_result_to_json_value(ParseResult&& result) {
  std::vector<JsonValue> nodes;
  nodes.reserve(result.nodes.size());
  for (ParsedNode& n : result.nodes) {
    JsonValue a = JsonValue::array();
    a.push_back(node_kind_name(n.kind));
    a.push_back(std::move(n.name));
    a.push_back(path_text(n.file_path));
    a.push_back(n.line_start);
    a.push_back(n.line_end);
    a.push_back(std::move(n.language));
    a.push_back(opt_value(std::move(n.parent_name)));
    a.push_back(opt_value(std::move(n.params)));
    a.push_back(opt_value(std::move(n.return_type)));
    a.push_back(opt_value(std::move(n.modifiers)));
    a.push_back(n.is_test);
    a.push_back(extra_value(std::move(n.extra)));
    nodes.push_back(std::move(a));
  }
  result.nodes.clear();
  std::vector<JsonValue> edges;
  edges.reserve(result.edges.size());
  for (ParsedEdge& e : result.edges) {
    JsonValue a = JsonValue::array();
    a.push_back(edge_kind_name(e.kind));
    a.push_back(std::move(e.source));
    a.push_back(std::move(e.target));
    a.push_back(path_text(e.file_path));
    a.push_back(e.line);
    a.push_back(extra_value(std::move(e.extra)));
    edges.push_back(std::move(a));
  }
  result.edges.clear();
  return {std::move(nodes), std::move(edges)};
}

std::string parse_result_to_compact_json(ParseResult&& result) {
  std::string out;
  out.reserve(compact_json_size_hint(result));
  // One writer for the whole text: its stacks are allocated once.
  JsonWriter w(out);
  w.begin_array();
  w.begin_array();
  for (const ParsedNode& node : result.nodes) write_compact_node(w, node);
  w.end_array();
  w.begin_array();
  for (const ParsedEdge& edge : result.edges) write_compact_edge(w, edge);
  w.end_array();
  w.end_array();
  result.nodes.clear();
  result.edges.clear();
  return out;
}

}  // namespace holvek::parser
