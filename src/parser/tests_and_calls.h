// tests_and_calls.h: what every language's extraction shares about tests and
// calls: test files and test functions, the rewrite of call targets that
// name a definition of the same file, and TESTED_BY edges from tests.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "parser/records.h"

namespace holvek::parser {

// True for paths under a test/ or tests/ directory, starting with test/,
// tests/ or test_, or ending in _test.md, .test.md, _test.py, .test.py or
// .spec.py (ASCII case ignored).
bool is_test_path(std::string_view path);

// True when the name starts with "test" (case ignored), the path lies under
// a test/ or tests/ directory, or an attribute written right before the
// node (or a child attribute of it) contains "test".
bool is_test_function(std::string_view name, std::string_view file_path, TSNode node, std::string_view source);

// The same, with `attributes` the answer of grammar_has_attributes for the
// node's grammar: a walker that asks for many definitions looks the
// grammar's symbols up once instead of for each.
bool is_test_function(std::string_view name, std::string_view file_path, TSNode node, std::string_view source,
                      bool attributes);

// True when the grammar has an attribute kind at all. Only then can a
// sibling or child of a definition be one.
bool grammar_has_attributes(const TSLanguage* language);

// Rewrites the targets of CALLS and REFERENCES edges that name a definition
// of this file into its qualified name. Order and everything else kept;
// an edge marked with kCalleeBindingKey keeps its target.
std::vector<ParsedEdge> resolve_call_targets(std::vector<ParsedEdge> edges, const std::vector<ParsedNode>& nodes,
                                             std::string_view file_path);

// Appends a TESTED_BY edge (callee -> test) for every CALLS edge whose
// source is the qualified name of a node with is_test set, with the call's
// file and line: post-processing moves it after its call when a pass binds
// the call across files (postproc/resolution/tested_by.h).
void derive_tested_by(const std::vector<ParsedNode>& nodes, std::vector<ParsedEdge>& edges);

}  // namespace holvek::parser
