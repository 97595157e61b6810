// grammars.h: the tree-sitter languages linked into the module and the
// parser constructor every grammar shares.
#pragma once

#include <tree_sitter/api.h>

#include "parser/tree_util.h"

extern "C" {
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_bash(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_kotlin(void);
const TSLanguage* tree_sitter_scala(void);
const TSLanguage* tree_sitter_solidity(void);
const TSLanguage* tree_sitter_dart(void);
const TSLanguage* tree_sitter_lua(void);
const TSLanguage* tree_sitter_luau(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_objc(void);
const TSLanguage* tree_sitter_elixir(void);
const TSLanguage* tree_sitter_gdscript(void);
const TSLanguage* tree_sitter_r(void);
const TSLanguage* tree_sitter_julia(void);
const TSLanguage* tree_sitter_perl(void);
const TSLanguage* tree_sitter_vue(void);
const TSLanguage* tree_sitter_svelte(void);
const TSLanguage* tree_sitter_zig(void);
const TSLanguage* tree_sitter_powershell(void);
const TSLanguage* tree_sitter_swift(void);
}

namespace holvek::parser {

// A new parser set to `language` when its ABI version is 13 to 15;
// otherwise (or for a null language) none.
ParserPtr new_parser_for(const TSLanguage* language);

// tree_sitter_swift() and tree_sitter_svelte() with their scanners'
// faults mended (patched_languages.cpp); the parsers use these.
const TSLanguage* swift_language();
const TSLanguage* svelte_language();

ParserPtr new_rust_parser();
ParserPtr new_python_parser();
ParserPtr new_javascript_parser();
ParserPtr new_typescript_parser();
ParserPtr new_tsx_parser();
ParserPtr new_bash_parser();
ParserPtr new_go_parser();
ParserPtr new_java_parser();
ParserPtr new_ruby_parser();
ParserPtr new_csharp_parser();
ParserPtr new_php_parser();
ParserPtr new_kotlin_parser();
ParserPtr new_scala_parser();
ParserPtr new_solidity_parser();
ParserPtr new_dart_parser();
ParserPtr new_lua_parser();
ParserPtr new_luau_parser();
ParserPtr new_c_parser();
ParserPtr new_cpp_parser();
ParserPtr new_objc_parser();
ParserPtr new_elixir_parser();
ParserPtr new_gdscript_parser();
ParserPtr new_r_parser();
ParserPtr new_julia_parser();
ParserPtr new_perl_parser();
ParserPtr new_vue_parser();
ParserPtr new_svelte_parser();
ParserPtr new_zig_parser();
ParserPtr new_powershell_parser();
ParserPtr new_swift_parser();

// The system's own Markdown and Terraform grammars.
ParserPtr new_markdown_parser();
ParserPtr new_terraform_parser();

}  // namespace holvek::parser
