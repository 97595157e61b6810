// type_ref.h: what the passes that resolve calls by declared types (Java,
// C#, Kotlin) find when they look a type name up in their language's type
// index.
#pragma once

#include <cstdint>

namespace holvek {

// What a look-up found: a definition of the repository, something that is
// surely none of the repository's, or nothing the files decide.
enum class TypeLookup : uint8_t { Unknown, Outside, Found };

struct TypeRef {
  TypeLookup kind = TypeLookup::Unknown;
  int32_t type = -1;  // when Found
  // Written with type arguments ("List<>"); for Kotlin also a call's result
  // outside the repository.
  bool generic = false;
  // Unknown: a Java method result of a class outside the repository written
  // with type arguments, so possibly of one of them.
  bool outside_argument = false;
  // Found (C#): named through a using or alias that only some
  // configurations of the file's #if groups declare, so only likely meant.
  bool likely = false;
};

}  // namespace holvek
