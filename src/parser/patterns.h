// patterns.h: the extractors' shared regular expressions (directive lines,
// notebook cells, Markdown links, Terraform references and commands).
// Each compiles on first use; see core/regex_registry.h for matching.
#pragma once

#include "core/regex_registry.h"

namespace holvek::parser {

// Documentation directives: group 1 the verb, group 2 the target.
extern const SharedRegex DIRECTIVE_PATTERN;
// The same up to the target: the keyword, group 1 the verb, the blanks
// after it.
extern const SharedRegex DIRECTIVE_HEAD_PATTERN;

// Notebook cells.
extern const SharedRegex SQL_TABLE_REFERENCE_PATTERN;    // 1: dotted table name
extern const SharedRegex CELL_CALL_PATTERN;              // 1: called name
extern const SharedRegex R_FUNCTION_DEFINITION_PATTERN;  // 1: name, 2: (params)

// Markdown notebooks.
extern const SharedRegex CELL_ATTRIBUTE_PATTERN;  // 1: name, 2: value
extern const SharedRegex MARKDOWN_WORD_PATTERN;
extern const SharedRegex SQL_WORD_PATTERN;
extern const SharedRegex MARIMO_BRACES_PATTERN;
extern const SharedRegex SQL_BRACES_PATTERN;
extern const SharedRegex PYTHON_BRACES_PATTERN;

// Markdown.
extern const SharedRegex DOTTED_IDENTIFIER_PATTERN;
extern const SharedRegex CODE_SPAN_PATTERN;          // 1: span text
extern const SharedRegex INLINE_LINK_PATTERN;        // 1: destination
extern const SharedRegex TRAILING_TITLE_PATTERN;
extern const SharedRegex REFERENCE_DEFINITION_PATTERN;

// Terraform.
extern const SharedRegex MODULE_SOURCE_PATTERN;        // 1: quoted value
extern const SharedRegex TERRAFORM_REFERENCE_PATTERN;  // 1-3 data, 4-5 module/var/..., 6-7 resource
extern const SharedRegex TERRAFORM_CALL_PATTERN;       // 1: function name
extern const SharedRegex HANDLER_ASSIGNMENT_PATTERN;   // 1: attribute, 2: quoted value
extern const SharedRegex ARTIFACT_PATH_PATTERN;
extern const SharedRegex COMMAND_ASSIGNMENT_PATTERN;   // 1: quoted value
extern const SharedRegex LOCAL_EXEC_PATTERN;
extern const SharedRegex ASSIGNMENT_LINE_PATTERN;      // 1: name, 2: rest of line
extern const SharedRegex LABEL_TOKEN_PATTERN;          // 1: "x", 2: 'x', 3: bare

// Every pattern above, for a test that they all compile.
const SharedRegex* const* all_shared_patterns(size_t& count);

}  // namespace holvek::parser
