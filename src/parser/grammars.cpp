// grammars.cpp: the parser constructors of the public grammars.
#include "parser/grammars.h"

namespace holvek::parser {

// Turns a linked tree-sitter language into a ready parser, or into a null ParserPtr when any step
// fails. The per-language constructors below hold no logic of their own: each picks a language and
// passes it here, so a check changed here applies to them all. Nothing is cached or shared between
// calls, and a caller has to test the result before using it.
ParserPtr new_parser_for(const TSLanguage* language) {
  ParserPtr parser(ts_parser_new());
  // The null test on the language has to come before the version query, which reads through the
  // pointer.
  if (!parser || language == nullptr) return nullptr;
  uint32_t abi = ts_language_abi_version(language);
  // Both bounds are accepted: 13 and 15 pass, 12 and 16 give null.
  if (abi < 13 || abi > 15) return nullptr;
  // The library applies its own version range and returns false outside it. Without this test the
  // caller would get a parser with no language set, whose parses yield no tree.
  if (!ts_parser_set_language(parser.get(), language)) return nullptr;
  return parser;
}

ParserPtr new_rust_parser() { return new_parser_for(tree_sitter_rust()); }
ParserPtr new_python_parser() { return new_parser_for(tree_sitter_python()); }
ParserPtr new_javascript_parser() { return new_parser_for(tree_sitter_javascript()); }
ParserPtr new_typescript_parser() { return new_parser_for(tree_sitter_typescript()); }
ParserPtr new_tsx_parser() { return new_parser_for(tree_sitter_tsx()); }
ParserPtr new_bash_parser() { return new_parser_for(tree_sitter_bash()); }
ParserPtr new_go_parser() { return new_parser_for(tree_sitter_go()); }
ParserPtr new_java_parser() { return new_parser_for(tree_sitter_java()); }
ParserPtr new_ruby_parser() { return new_parser_for(tree_sitter_ruby()); }
ParserPtr new_csharp_parser() { return new_parser_for(tree_sitter_c_sharp()); }
ParserPtr new_php_parser() { return new_parser_for(tree_sitter_php()); }
ParserPtr new_kotlin_parser() { return new_parser_for(tree_sitter_kotlin()); }
ParserPtr new_scala_parser() { return new_parser_for(tree_sitter_scala()); }
ParserPtr new_solidity_parser() { return new_parser_for(tree_sitter_solidity()); }
ParserPtr new_dart_parser() { return new_parser_for(tree_sitter_dart()); }
ParserPtr new_lua_parser() { return new_parser_for(tree_sitter_lua()); }
ParserPtr new_luau_parser() { return new_parser_for(tree_sitter_luau()); }
ParserPtr new_c_parser() { return new_parser_for(tree_sitter_c()); }
ParserPtr new_cpp_parser() { return new_parser_for(tree_sitter_cpp()); }
ParserPtr new_objc_parser() { return new_parser_for(tree_sitter_objc()); }
ParserPtr new_elixir_parser() { return new_parser_for(tree_sitter_elixir()); }
ParserPtr new_gdscript_parser() { return new_parser_for(tree_sitter_gdscript()); }
ParserPtr new_r_parser() { return new_parser_for(tree_sitter_r()); }
ParserPtr new_julia_parser() { return new_parser_for(tree_sitter_julia()); }
ParserPtr new_perl_parser() { return new_parser_for(tree_sitter_perl()); }
ParserPtr new_vue_parser() { return new_parser_for(tree_sitter_vue()); }
// grammars.h also declares tree_sitter_svelte(), so calling that here would compile but lose the
// mended scanner.
ParserPtr new_svelte_parser() { return new_parser_for(svelte_language()); }
ParserPtr new_zig_parser() { return new_parser_for(tree_sitter_zig()); }
ParserPtr new_powershell_parser() { return new_parser_for(tree_sitter_powershell()); }
// As for Svelte, the language comes from the mended variant, not from tree_sitter_swift().
ParserPtr new_swift_parser() { return new_parser_for(swift_language()); }

}  // namespace holvek::parser
