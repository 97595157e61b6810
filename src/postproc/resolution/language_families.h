// language_families.h: which languages' definitions a call may be guessed
// to run.
//
// A call runs a definition of its own language, or of a language that
// shares one program with it and calls its definitions by their names:
// JavaScript, TypeScript and the scripts of Vue and Svelte files; C, C++
// and Objective-C with their headers; Java, Kotlin and Scala on one
// virtual machine; Lua and Luau. Every other language stands alone. The
// passes that guess a target from a name (bare_names.h, the chooser, the
// bases class_ancestry.h follows) take candidates of the caller's family
// only. Links between languages that a pass reads from the code base
// itself (manifest bridges, artifact references) are no guesses and are
// not bound by this.
#pragma once

#include <cstdint>
#include <string_view>

namespace holvek {

// A family's number; kAnyFamily for a file whose language its path does
// not tell (no known suffix, a notebook, which names its own language):
// such a file meets every family, as before families were told apart.
using LanguageFamily = uint8_t;
inline constexpr LanguageFamily kAnyFamily = 0;

// The family of the language a file's path names (parser/language.h).
LanguageFamily language_family_of_path(std::string_view path);

// Whether a call in a file of family `caller` may be guessed to run a
// definition in a file of family `target`.
inline bool families_meet(LanguageFamily caller, LanguageFamily target) {
  return caller == target || caller == kAnyFamily || target == kAnyFamily;
}

}  // namespace holvek
