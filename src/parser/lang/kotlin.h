// kotlin.h: the Kotlin walker.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

#include "parser/records.h"

namespace holvek::parser {

// Appends the Kotlin file's classes, functions, imports, calls and bridges
// (the node list already holds the File node). Never fails.
void walk_kotlin_node(TSNode root, std::string_view source, const SharedPath& path, std::vector<ParsedNode>& nodes,
                      std::vector<ParsedEdge>& edges);

}  // namespace holvek::parser
