// scala.h: the Scala walker.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "parser/records.h"

namespace holvek::parser {

// Appends the Scala file's types, functions, imports, calls and bridges
// (the node list already holds the File node). Never fails.
void walk_scala_node(TSNode root, std::string_view source, const SharedPath& path, std::vector<ParsedNode>& nodes,
                     std::vector<ParsedEdge>& edges);

// The targets of one import declaration's text, in order.
std::vector<std::string> scala_import_targets(std::string_view declaration_text);

}  // namespace holvek::parser
