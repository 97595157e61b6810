// language_families.cpp: the family of a file's language.
#include "postproc/resolution/language_families.h"

#include "parser/language.h"

namespace holvek {

namespace {

using parser::Language;

// The language that stands for its family.
Language family_head(Language lang) {
  switch (lang) {
    case Language::JavaScript:
    case Language::TypeScript:
    case Language::Tsx:
    case Language::Vue:
    case Language::Svelte: return Language::JavaScript;
    case Language::C:
    case Language::Cpp:
    case Language::ObjC: return Language::C;
    case Language::Java:
    case Language::Kotlin:
    case Language::Scala: return Language::Java;
    case Language::Lua:
    case Language::Luau: return Language::Lua;
    // A language with no case above is its own head, so an enumerator added later stands alone
    // until it is listed here.
    default: return lang;
  }
}

}  // namespace

LanguageFamily language_family_of_path(std::string_view path) {
  const Language lang = parser::language_for_path(path, {});
  if (lang == Language::Unsupported || lang == Language::Notebook) return kAnyFamily;
  // The added 1 keeps 0 free for kAnyFamily: an enumerator of value 0 becomes family 1. The result
  // must fit uint8_t, since 255 + 1 would wrap to 0 and meet every family.
  return static_cast<LanguageFamily>(static_cast<uint8_t>(family_head(lang)) + 1);
}

}  // namespace holvek
