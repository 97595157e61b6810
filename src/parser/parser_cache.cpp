// parser_cache.cpp: lazy creation of a call's parsers.
#include "parser/parser_cache.h"

#include "parser/grammars.h"

namespace holvek::parser {

ParserPtr new_parser_for_slot(int slot) {
  using Ctor = ParserPtr (*)();
  // Indexed by slot number, so the order must match what parser_slot returns: slot 0 makes the
  // Markdown parser, slot 3 the Python one. An entry left out at the end still compiles, as a null
  // pointer that the call below would jump through.
  static constexpr Ctor kCtors[kParserSlotCount] = {
      new_markdown_parser, new_terraform_parser, new_rust_parser,   new_python_parser,     new_javascript_parser,
      new_typescript_parser, new_tsx_parser,   new_bash_parser,     new_go_parser,         new_java_parser,
      new_ruby_parser,     new_csharp_parser,    new_php_parser,    new_kotlin_parser,     new_scala_parser,
      new_solidity_parser, new_dart_parser,      new_lua_parser,    new_luau_parser,       new_c_parser,
      new_cpp_parser,      new_objc_parser,      new_elixir_parser, new_gdscript_parser,   new_r_parser,
      new_julia_parser,    new_perl_parser,      new_vue_parser,    new_svelte_parser,     new_zig_parser,
      new_powershell_parser, new_swift_parser,
  };
  if (slot < 0 || slot >= kParserSlotCount) return nullptr;
  return kCtors[slot]();
}

TSParser* cached_parser(ParserCache& cache, Language lang) {
  int slot = parser_slot(lang);
  // Tested before the cast below, which would turn -1 into a huge index.
  if (slot < 0) return nullptr;
  // A reference, so that a parser made here stays in the cache for later calls.
  ParserPtr& p = cache.slots[static_cast<size_t>(slot)];
  if (!p) p = new_parser_for_slot(slot);
  // The cache keeps ownership: callers must not delete the parser or use it after the cache is
  // gone.
  return p.get();
}

}  // namespace holvek::parser
