// language.h: the language of a file to parse, from its path (and, for a
// file without an extension, its "#!" first line).
#pragma once

#include <cstdint>
#include <string_view>

namespace holvek::parser {

enum class Language : uint8_t {
  Markdown,
  Terraform,
  Rust,
  Python,
  Notebook,
  JavaScript,
  TypeScript,
  Tsx,
  Bash,
  Go,
  Java,
  Ruby,
  CSharp,
  Php,
  Kotlin,
  Scala,
  Solidity,
  Dart,
  Lua,
  Luau,
  C,
  Cpp,
  ObjC,
  Elixir,
  GDScript,
  R,
  Julia,
  Perl,
  Vue,
  Svelte,
  Zig,
  PowerShell,
  Swift,
  Unsupported,
};

inline constexpr int kParserSlotCount = 32;

// The name written into the nodes' `language` ("rust", "csharp", ...);
// empty for Notebook (a notebook names its own language) and Unsupported.
std::string_view language_name(Language lang);

// The ParserCache slot of the language's grammar (notebooks share the
// python slot); -1 for Unsupported.
int parser_slot(Language lang);

// The suffix table (ASCII case ignored, whole path tested, first row
// wins); failing that, a file name without an extension is decided by its
// "#!" line; anything else is Unsupported.
Language language_for_path(std::string_view path, std::string_view source);

}  // namespace holvek::parser
