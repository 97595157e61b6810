// csharp.h: the C# extractor's pre-passes and walk.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

#include "core/name_set.h"
#include "parser/records.h"
#include "parser/text.h"
#include "parser/type_bindings.h"

namespace holvek::parser {

// The state of one file's walk.
struct CSharpWalkContext {
  std::string_view source;
  SharedPath path;
  StringSet interfaces;   // names of the file's interface declarations
  TypeBindings bindings;  // known types: the file's types and using aliases
};

// Names of every interface declared in the file.
void collect_csharp_interfaces(TSNode root, std::string_view source, StringSet& interfaces);
// Names of the file's classes, structs, records, interfaces, enums and
// using aliases.
void collect_csharp_type_names(TSNode root, std::string_view source, NameSet& known_types);

// Appends the file's types, members, usings, calls and bridges (the node
// list already holds the File node). Never fails.
void walk_csharp_node(TSNode root, CSharpWalkContext& ctx, std::vector<ParsedNode>& nodes,
                      std::vector<ParsedEdge>& edges);

}  // namespace holvek::parser
