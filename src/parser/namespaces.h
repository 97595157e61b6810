// namespaces.h: the namespace or package names of a file, gathered from its
// syntax tree (or its Class nodes) into the File node's extra "namespaces".
#pragma once

#include <tree_sitter/api.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "parser/records.h"

namespace holvek::parser {

// The trimmed text of the child of `decl` in field `name_field` (when given
// and present), else of its first direct child of one of `name_kinds`,
// appended to `names`; nothing when it has neither. A walker that visits
// every node anyway gathers the names with it instead of a walk of its own.
void append_namespace_name(TSNode decl, std::string_view source, std::string_view name_field,
                           std::initializer_list<std::string_view> name_kinds, std::vector<std::string>& names);

// For every descendant of `root` (pre-order, nested ones after their
// enclosing one) whose kind is one of `decl_kinds`: append_namespace_name.
void collect_namespace_names(TSNode root, std::string_view source, std::initializer_list<std::string_view> decl_kinds,
                             std::string_view name_field, std::initializer_list<std::string_view> name_kinds,
                             std::vector<std::string>& names);

// Removes all white space from each name, drops empty and repeated ones
// (first kept) and stores the rest as extra["namespaces"] of the first
// node, when any is left and that extra is an object.
void set_file_namespaces(std::vector<ParsedNode>& nodes, const std::vector<std::string>& names);

// The names of the Class nodes, in order, as the file's namespaces.
void class_names_as_namespaces(std::vector<ParsedNode>& nodes);

}  // namespace holvek::parser
