// node_kinds.h: the syntax node kinds and field names each extractor reads,
// per grammar. A test loads every grammar and looks each of them up, so a
// grammar upgrade that renames or drops one fails there rather than
// silently emptying an extractor's output. An extractor that starts reading
// another kind or field adds it to its grammar's row.
#pragma once

#include <initializer_list>

namespace holvek::parser {

// Declares, as plain data, which syntax node names and field names are expected to exist in each
// tree-sitter grammar; nothing here parses or has behaviour of its own. One row stands for one
// grammar, and a reader takes the row's grammar, then looks up its names column by column, since a
// named kind, an anonymous token and a field are three separate lookups. The struct stays an
// aggregate without constructors: the table fills it by position, and its lists only refer to
// arrays held elsewhere. In the table those arrays live as long as the table itself, but a row
// assigned from a temporary braced list would be left pointing at a dead array.
struct GrammarNodeKinds {
  // The spelling has to match the exported symbol exactly, underscores included: "c_sharp" stands
  // for tree_sitter_c_sharp, so "csharp" would name a different symbol. It is a bare pointer to a
  // literal, so compare it as text, through std::string_view or strcmp; == between two of these
  // pointers compares addresses, and equal text in two places need not share one.
  const char* grammar;  // the tree_sitter_<grammar> symbol's suffix
  // Kinds that the grammar defines as named rules. The column matters as much as the spelling,
  // because tree-sitter's lookup of a symbol by name also takes a flag for named or anonymous, and
  // one grammar may hold both under the same text. Which column a word belongs in differs by
  // grammar: "true" is a named kind in the python row but an anonymous token in the rust row.
  // Check the grammar before copying an entry from one row to another.
  std::initializer_list<const char*> named_kinds;
  // Tokens the grammar writes as literal text, whose kind is that text itself: "(" or "->" is the
  // whole name. They have to be looked up as anonymous symbols, as a lookup for named ones does
  // not find them. An empty list is a normal value, as in the bash and elixir rows, and a loop
  // over it simply runs zero times.
  std::initializer_list<const char*> anonymous_kinds;  // keywords and operators
  // Labels that a parent node puts on its children, not node kinds, so they are resolved through
  // the language's field table and not its symbol table. The same word can be both: in the ruby
  // row "method" is a named kind and also a field, and each entry is checked on its own, so
  // neither stands in for the other. This member has the same type as the two lists before it, so
  // the compiler accepts names put in the wrong one. An empty list means no field name is listed
  // for that grammar.
  std::initializer_list<const char*> fields;
};

// Being inline as well as const, the table is one object shared by every source file that includes
// this header; const alone would give each its own copy. The size comes from the rows, so a new
// row needs no count changed, and there is no end marker: loop over the array itself. Rows are not
// sorted by grammar, and some lists are not sorted either (in java "annotated_type" follows
// "variable_declarator"), so search them linearly. Columns are positional: without the {} in the c
// row, "declarator" and "name" would become anonymous kinds and fields would be empty. Keep every
// comma, since adjacent literals join: "(" ")" is the single name "()".
inline const GrammarNodeKinds kGrammarNodeKinds[] = {
    {"python",
     {
      "aliased_import", "argument_list", "assignment", "attribute", "augmented_assignment", "block", "call",
      "class_definition", "comment", "decorated_definition", "decorator", "default_parameter",
      "dictionary_splat_pattern", "dotted_name", "expression_list", "expression_statement", "false",
      "function_definition", "identifier", "import_from_statement", "import_statement", "interpolation",
      "keyword_argument", "list", "list_splat_pattern", "module", "pair", "parameters", "parenthesized_expression",
      "pattern_list", "relative_import", "return_statement", "set", "string", "string_content", "subscript",
      "true", "tuple", "type", "type_alias_statement", "typed_default_parameter", "typed_parameter",
      "with_clause", "with_item", "with_statement",
     },
     {
      "(", ")", ",", "->", ":", "=", "[", "]", "class", "for", "if", "import", "while", "{", "}",
     },
     {
      "alias", "body", "function", "left", "name", "return_type",
     }},
    {"rust",
     {
      "arguments", "attribute_item", "call_expression", "enum_item", "field_expression", "field_identifier",
      "function_item", "function_signature_item", "generic_type", "identifier", "impl_item",
      "inner_attribute_item", "let_declaration", "macro_invocation", "parameters", "pointer_type",
      "raw_string_literal", "reference_type", "scoped_identifier", "scoped_type_identifier", "self",
      "string_content", "string_literal", "struct_expression", "struct_item", "super", "trait_item",
      "type_identifier", "type_item", "use_declaration", "visibility_modifier",
     },
     {
      "enum", "extern", "false", "let", "pub", "struct", "trait", "true", "type", "use", "where",
     },
     {
      "alias", "field", "function", "pattern", "value",
     }},
    {"java",
     {
      "argument_list", "block", "catch_clause", "catch_formal_parameter", "class_declaration",
      "constructor_body", "constructor_declaration", "enhanced_for_statement", "enum_declaration",
      "extends_interfaces", "field_declaration", "for_statement", "formal_parameter", "formal_parameters",
      "generic_type", "identifier", "import_declaration", "interface_declaration", "lambda_expression",
      "local_variable_declaration", "method_declaration", "method_invocation", "modifiers",
      "object_creation_expression", "package_declaration", "record_declaration", "scoped_identifier",
      "scoped_type_identifier", "string_fragment", "string_literal", "super", "super_interfaces", "superclass",
      "switch_block", "this", "try_with_resources_statement", "type_identifier", "variable_declarator",
      "annotated_type", "annotation", "annotation_type_declaration", "annotation_type_element_declaration",
      "block_comment", "cast_expression", "class_body", "class_literal", "field_access", "instanceof_expression",
      "line_comment", "marker_annotation", "parenthesized_expression", "resource", "type_parameter",
     },
     {
      "abstract", "class", "enum", "extends", "implements", "import", "interface", "native", "record",
      "static", "private", "protected", "public",
     },
     {
      "name", "object", "parameters", "type", "arguments", "field", "right",
     }},
    {"c_sharp",
     {
      "argument", "argument_list", "array_type", "attribute", "attribute_list", "base_list",
      "class_declaration", "conditional_access_expression", "constructor_declaration",
      "element_access_expression", "enum_declaration", "expression", "field_declaration",
      "file_scoped_namespace_declaration", "generic_name", "identifier",
      "implicit_object_creation_expression", "implicit_type", "indexer_declaration", "interface_declaration",
      "invocation_expression", "local_function_statement", "member_access_expression", "method_declaration",
      "modifier", "namespace_declaration", "nullable_type", "object_creation_expression", "parameter",
      "pointer_type", "property_declaration", "qualified_name", "record_declaration", "ref_type",
      "string_literal", "string_literal_content", "struct_declaration", "type", "using_directive",
      "variable_declaration", "variable_declarator",
     },
     {
      "abstract", "alias", "base", "class", "enum", "global", "interface", "property", "record", "static",
      "struct", "this", "unsafe", "using",
     },
     {
      "body", "function", "name", "parameters", "returns",
     }},
    {"kotlin",
     {
      "call_expression", "call_suffix", "class_declaration", "function_declaration", "identifier",
      "import_header", "navigation_expression", "package_header", "simple_identifier", "string_content",
      "string_literal", "super_expression", "this_expression", "type_identifier", "value_argument",
      "value_arguments",
     },
     {
      "class", "data",
     },
     {}},
    {"scala",
     {
      "arguments", "call_expression", "class_definition", "enum_definition", "extends_clause",
      "field_expression", "function_declaration", "function_definition", "generic_function", "generic_type",
      "identifier", "import_declaration", "instance_expression", "object_definition", "package_clause",
      "package_identifier", "type_identifier", "parameters", "string", "trait_definition",
     },
     {
      "case", "class", "enum", "extends", "import", "trait", "val", "var", "with",
     },
     {
      "extra", "name", "return_type",
     }},
    {"javascript",
     {
      "arguments", "array", "arrow_function", "assignment_expression", "call_expression", "class",
      "class_body", "class_declaration", "export_clause", "export_specifier", "export_statement", "false",
      "field_definition", "formal_parameters", "function_declaration", "function_expression",
      "generator_function", "generator_function_declaration", "identifier", "import_clause",
      "import_specifier", "import_statement", "jsx_opening_element", "jsx_self_closing_element",
      "lexical_declaration", "member_expression", "method_definition", "named_imports", "namespace_export",
      "namespace_import", "new_expression", "null", "pair", "private_property_identifier",
      "property_identifier", "shorthand_property_identifier", "string", "string_fragment", "super",
      "template_string", "template_substitution", "this", "true", "undefined", "variable_declaration",
      "variable_declarator",
     },
     {
      "(", ")", "*", ",", ":", "[", "]", "extends", "from", "new", "{", "}",
     },
     {
      "constructor", "index", "object",
     }},
    {"typescript",
     {
      "abstract_class_declaration", "abstract_method_signature", "arguments", "array", "arrow_function",
      "assignment_expression", "call_expression", "class", "class_body", "class_declaration", "enum_declaration",
      "export_clause", "export_specifier", "export_statement", "extends_clause", "false",
      "formal_parameters", "function_declaration", "function_expression", "function_signature",
      "generator_function", "generator_function_declaration", "identifier", "implements_clause",
      "import_clause", "import_specifier", "import_statement", "interface_declaration",
      "lexical_declaration", "member_expression", "method_definition", "method_signature", "named_imports",
      "namespace_export", "namespace_import", "nested_identifier", "new_expression", "null", "object_type", "pair",
      "private_property_identifier", "property_identifier", "property_signature", "public_field_definition",
      "shorthand_property_identifier", "string", "string_fragment", "super", "template_string",
      "template_substitution", "this", "true", "type_alias_declaration", "type_annotation", "type_arguments",
      "type_identifier", "undefined", "variable_declaration", "variable_declarator",
     },
     {
      "(", ")", "*", ",", ":", "[", "]", "enum", "extends", "from", "implements", "interface", "new",
      "unknown", "{", "}",
     },
     {
      "constructor", "index", "object", "return_type",
     }},
    {"tsx",
     {
      "abstract_class_declaration", "abstract_method_signature", "arguments", "array", "arrow_function",
      "assignment_expression", "call_expression", "class", "class_body", "class_declaration", "enum_declaration",
      "export_clause", "export_specifier", "export_statement", "extends_clause", "false",
      "formal_parameters", "function_declaration", "function_expression", "function_signature",
      "generator_function", "generator_function_declaration", "identifier", "implements_clause",
      "import_clause", "import_specifier", "import_statement", "interface_declaration",
      "jsx_opening_element", "jsx_self_closing_element", "lexical_declaration", "member_expression",
      "method_definition", "method_signature", "named_imports", "namespace_export", "namespace_import",
      "nested_identifier", "new_expression", "null", "object_type", "pair", "private_property_identifier",
      "property_identifier", "property_signature", "public_field_definition",
      "shorthand_property_identifier", "string", "string_fragment", "super", "template_string",
      "template_substitution", "this", "true", "type_alias_declaration", "type_annotation", "type_arguments",
      "type_identifier", "undefined", "variable_declaration", "variable_declarator",
     },
     {
      "(", ")", "*", ",", ":", "[", "]", "enum", "extends", "from", "implements", "interface", "new",
      "unknown", "{", "}",
     },
     {
      "constructor", "index", "object", "return_type",
     }},
    {"vue",
     {
      "attribute", "attribute_name", "attribute_value", "raw_text", "script_element", "start_tag",
     },
     {},
     {}},
    {"svelte",
     {
      "attribute", "attribute_name", "attribute_value", "raw_text", "script_element", "start_tag",
     },
     {},
     {}},
    {"dart",
     {
      "abstract", "argument_part", "class_definition", "const_builtin", "enum_declaration",
      "formal_parameter_list", "function_body", "function_signature", "identifier", "import_or_export",
      "interfaces", "method_signature", "mixin_declaration", "mixins", "new_expression", "selector",
      "string_literal", "super", "superclass", "this", "type_arguments", "type_identifier",
      "unconditional_assignable_selector",
     },
     {
      "await", "class", "enum", "extends", "new", "return", "yield",
     },
     {
      "name",
     }},
    {"swift",
     {
      "call_expression", "call_suffix", "class_declaration", "function_declaration", "identifier",
      "import_declaration", "inheritance_specifier", "interpolated_expression", "line_string_literal",
      "navigation_expression", "protocol_declaration", "protocol_function_declaration", "simple_identifier",
      "type_arguments", "type_identifier", "value_argument", "value_arguments",
     },
     {
      "actor", "class", "enum", "extension", "protocol", "struct", "swift",
     },
     {
      "return_type",
     }},
    {"c",
     {
      "argument_list", "array_declarator", "call_expression", "field_expression", "field_identifier",
      "function_declarator", "function_definition", "identifier", "parenthesized_declarator",
      "pointer_declarator", "preproc_include", "string_literal", "struct_specifier", "system_lib_string",
      "type_definition", "type_identifier",
     },
     {},
     {
      "declarator", "name",
     }},
    {"cpp",
     {
      "argument_list", "array_declarator", "base_class_clause", "call_expression", "class_specifier",
      "destructor_name", "field_expression", "field_identifier", "function_declarator", "function_definition",
      "identifier", "operator_name", "parenthesized_declarator", "pointer_declarator", "preproc_include",
      "qualified_identifier", "reference_declarator", "string_literal", "struct_specifier",
      "system_lib_string", "template_function", "template_method", "template_type", "type_definition",
      "type_identifier",
     },
     {
      "class",
     },
     {
      "declarator", "name", "scope",
     }},
    {"objc",
     {
      "argument_list", "array_declarator", "call_expression", "class_implementation", "class_interface",
      "field_expression", "field_identifier", "function_declarator", "function_definition", "identifier",
      "message_expression", "method_definition", "parenthesized_declarator", "pointer_declarator",
      "preproc_include", "protocol_declaration", "string_literal", "struct_specifier", "system_lib_string",
      "type_definition", "type_identifier",
     },
     {
      ":", "[", "]", "class",
     },
     {
      "declarator", "name", "receiver",
     }},
    {"bash",
     {
      "command", "command_name", "function_definition", "raw_string", "string", "word",
     },
     {},
     {}},
    {"lua",
     {
      "arguments", "assignment_statement", "block", "dot_index_expression", "expression_list", "for_statement",
      "function_call", "function_declaration", "function_definition", "identifier", "method_index_expression",
      "parameters", "string", "string_content", "variable_declaration", "variable_list",
     },
     {
      "(", ")", ",",
     },
     {
      "clause", "name",
     }},
    {"luau",
     {
      "arguments", "assignment_statement", "block", "dot_index_expression", "expression_list", "for_statement",
      "function_call", "function_declaration", "function_definition", "identifier", "interpolation",
      "method_index_expression", "parameters", "string", "string_content", "type_definition",
      "variable_declaration", "variable_list",
     },
     {
      "(", ")", ",", "unknown",
     },
     {
      "clause", "name",
     }},
    {"perl",
     {
      "ambiguous_function_call_expression", "bareword", "class_statement", "escape_sequence", "function",
      "function_call_expression", "identifier", "interpolated_string_literal", "method", "method_call_expression",
      "method_declaration_statement", "package", "package_statement", "quoted_word_list", "require_expression",
      "role_statement", "string_content", "string_literal", "subroutine_declaration_statement", "use_statement",
     },
     {
      "class", "exec", "open", "system",
     },
     {
      "method",
     }},
    {"ruby",
     {
      "argument_list", "block", "call", "class", "constant", "do_block", "identifier", "interpolation", "line",
      "method", "module", "self", "singleton_method", "string", "string_content",
     },
     {
      "&.", "(", ")", ",", ".", "::",
     },
     {
      "method", "receiver",
     }},
    {"julia",
     {
      "abstract_definition", "argument_list", "assignment", "binary_expression", "call_expression",
      "content", "export_statement", "field_expression", "function_definition", "identifier",
      "import_statement", "macro_argument_list", "macro_definition", "macro_identifier",
      "macrocall_expression", "module_definition", "operator", "public_statement", "selected_import",
      "signature", "string_interpolation", "string_literal", "struct_definition", "type_head", "typed_expression",
      "using_statement",
     },
     {
      "struct",
     },
     {}},
    {"elixir",
     {
      "alias", "arguments", "call", "do_block", "dot", "identifier",
     },
     {},
     {}},
    {"gdscript",
     {
      "attribute_call", "body", "call", "class_body", "class_definition", "class_name_statement",
      "extends_statement", "function_definition", "identifier", "name", "parameters", "type",
     },
     {},
     {}},
    {"solidity",
     {
      "call_expression", "constant_variable_declaration", "constructor_definition", "contract_declaration",
      "emit_statement", "enum_declaration", "error_declaration", "event_definition", "expression",
      "fallback_receive_definition", "function_definition", "identifier", "immutable", "import_directive",
      "inheritance_specifier", "interface_declaration", "library_declaration", "member_expression",
      "modifier_definition", "modifier_invocation", "parameter", "return_type_definition",
      "state_variable_declaration", "string", "struct_declaration", "type_name",
      "user_defined_type_definition", "using_directive", "visibility",
     },
     {
      "(", ")", ",", "[", "]", "{", "}", "constant", "fallback", "receive",
     },
     {}},
    {"r",
     {
      "argument", "arguments", "binary_operator", "call", "function_definition", "identifier",
      "namespace_operator", "parameters", "string", "string_content",
     },
     {
      "<-", "=",
     },
     {}},
    {"php",
     {
      "argument", "arguments", "class_declaration", "encapsed_string", "formal_parameters",
      "function_call_expression", "function_definition", "interface_declaration", "member_call_expression",
      "method_declaration", "name", "namespace_definition", "namespace_name", "namespace_use_clause",
      "namespace_use_declaration", "namespace_use_group", "nullsafe_member_call_expression",
      "qualified_name", "relative_scope", "scoped_call_expression", "string", "string_content", "variable_name",
     },
     {
      "(", ")", ",",
     },
     {
      "function", "name", "object", "scope",
     }},
    {"go",
     {
      "argument_list", "block", "call_expression", "communication_case", "composite_literal", "const_spec",
      "default_case", "expression_case", "expression_switch_statement", "field_identifier", "for_statement",
      "func_literal", "function_declaration", "generic_type", "identifier", "if_statement", "import_declaration",
      "import_spec", "interface_type", "interpreted_string_literal", "method_declaration", "package_clause",
      "package_identifier", "parameter_declaration", "parameter_list", "parenthesized_expression",
      "parenthesized_type", "pointer_type", "range_clause", "raw_string_literal", "receive_statement",
      "select_statement", "selector_expression", "short_var_declaration", "struct_type", "type_arguments",
      "type_case", "type_declaration", "type_identifier", "type_parameter_declaration", "type_spec",
      "type_switch_statement", "unary_expression", "var_declaration", "var_spec", "var_spec_list",
      "variadic_parameter_declaration",
     },
     {
      "(", ")", ",", ":=", "&",
     },
     {
      "alias", "arguments", "field", "function", "left", "name", "operand", "operator", "parameters", "path",
      "receiver", "result", "right", "type", "type_parameters", "value",
     }},
};

}  // namespace holvek::parser
