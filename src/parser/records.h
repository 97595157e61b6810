// records.h: the parser's node and edge records and a file's parse result.
//
// Every extractor reports one parsed file as a ParseResult: ParsedNode and
// ParsedEdge records in the order it produced them. All records of one
// result share one immutable, reference-counted copy of the file path
// (SharedPath); it becomes owned text only when a record leaves the parser.
// The compact JSON form written here is the one every caller of the parser
// reads: [[node arrays], [edge arrays]], 12 elements per node, 6 per edge.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_value.h"

namespace holvek::parser {

enum class NodeKind : uint8_t { File, Function, Class, Type, Test, DocSection, DocBody };

enum class EdgeKind : uint8_t {
  Calls,
  Contains,
  ImportsFrom,
  TestedBy,
  CrossArtifact,
  References,
  Inherits,
  Implements,
  DependsOn,
};

// "File", "Function", ...; "CALLS", "CONTAINS", ...
const char* node_kind_name(NodeKind kind);
const char* edge_kind_name(EdgeKind kind);

// The one path text shared by the records of a parse result.
using SharedPath = std::shared_ptr<const std::string>;

inline SharedPath make_shared_path(std::string_view path) {
  return std::make_shared<const std::string>(path);
}

struct ParsedNode {
  NodeKind kind = NodeKind::File;
  std::string name;
  SharedPath file_path;
  int64_t line_start = 0;
  int64_t line_end = 0;
  std::string language;
  std::optional<std::string> parent_name;
  std::optional<std::string> params;
  std::optional<std::string> return_type;
  std::optional<std::string> modifiers;
  bool is_test = false;
  // Null until a key is set (operator[] makes it an object): most records
  // carry no extra, and an empty object would cost an allocation each. It
  // is written as {} either way.
  JsonValue extra;
  // Byte columns where the node's syntax begins on line_start and ends on
  // line_end, when the extractor took it from a tree (-1: not known). Only
  // the shared-line pass (shared_line_spans.h) reads them; they are not
  // stored.
  int64_t column_start = -1;
  int64_t column_end = -1;
};

struct ParsedEdge {
  EdgeKind kind = EdgeKind::Calls;
  std::string source;
  std::string target;
  SharedPath file_path;
  int64_t line = 0;
  JsonValue extra;  // null until a key is set, as a node's
};

// Whether a record's extra can be given keys: an object, or null (no key
// yet).
inline bool takes_extra_keys(const JsonValue& extra) { return extra.is_object() || extra.is_null(); }

// The key of a CALLS edge's extra that says what the callee's name is bound
// to where the call is made, when that rules out every definition of the
// name: "module" for a member of a module or package the receiver names
// through an import that no file of the repository holds, "parameter" for
// a parameter of the calling function. The edge keeps the name as written
// and is resolved neither to a definition of its own file nor by bare name.
inline constexpr std::string_view kCalleeBindingKey = "callee_binding";

// The key of a Python IMPORTS_FROM edge's extra marking the import of a
// package's module by its name (`from . import types`): the module is bound
// as a namespace, so the bare-name passes do not count its definitions
// among the names the importing file sees (resolution/visibility.h).
inline constexpr std::string_view kPythonModuleImportKey = "python_module_import";

// True for an edge whose extra holds kCalleeBindingKey.
bool has_callee_binding(const ParsedEdge& edge);

// The key of a Python File node's extra that lists the module-level names
// holding an instance of a class outside the repository, as the module's
// annotations or constructor calls state it: a call another module makes on
// such a name (`from m import cv; cv.get()`) is guessed to no definition of
// the repository by its member's name.
inline constexpr const char* kOutsideValuesKey = "outside_values";

struct ParseResult {
  std::vector<ParsedNode> nodes;
  std::vector<ParsedEdge> edges;
};

// The qualified name of a definition: path::name, or path::parent.name for
// a member. An empty parent counts as no parent, so every caller in the
// parser forms the same name for the same node.
std::string qualified_name(std::string_view file_path, const std::optional<std::string>& parent,
                           std::string_view name);
std::string qualified_name_of(std::string_view file_path, const ParsedNode& node);

// The File node of a parsed file: lines 1 to (line feeds + 1), no optional
// texts, empty extra. `is_test` is the caller's (as a rule is_test_path).
ParsedNode make_file_node(const SharedPath& path, std::string_view source, std::string_view language,
                          bool is_test);

// Number of line-feed bytes in `source` plus one.
int64_t line_count(std::string_view source);

// Node and edge arrays as JSON values (12 and 6 elements).
std::pair<std::vector<JsonValue>, std::vector<JsonValue>> parse_result_to_json_value(ParseResult&& result);

// The compact text [[nodes],[edges]]: no blanks, sorted extra keys,
// shortest floats. Written directly, without building JSON values first.
std::string parse_result_to_compact_json(ParseResult&& result);
void append_compact_node(std::string& out, const ParsedNode& node);
void append_compact_edge(std::string& out, const ParsedEdge& edge);

}  // namespace holvek::parser
