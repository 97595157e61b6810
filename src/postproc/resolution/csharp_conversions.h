// csharp_conversions.h: the implicit conversions between C#'s predefined
// types, for the C# pass to tell which overload takes an argument of a
// number, a char, a bool or a string, plain or nullable ("int?").
#pragma once

#include <string_view>

namespace holvek {

// Whether `name` is one of C#'s predefined types (System's, none of the
// repository's) or an array ("[]"), a nullable value type ("int?") too.
bool csharp_is_predefined(std::string_view name);

// Whether the name `type` written (not a keyword) may be a predefined
// type's: System's Int32 is int ("Int32", "System.Int32", "Int32?").
bool csharp_may_name_predefined(std::string_view type);

// Whether a value of the predefined type `from` converts implicitly to the
// predefined type `to` (each the language's keyword, "?" after it for a
// nullable value type): 1 surely, 0 surely not, -1 where only a constant
// does (an int constant in range converts to a byte; the pass does not
// know a value's constancy) or where a type is not one of those read here.
int csharp_predefined_converts(std::string_view from, std::string_view to);

// Whether the library type written `type` (without type arguments; a
// last segment, or after System.) is one of the common ones no value of a
// predefined type converts to (DateTime, Guid, Uri: no conversion
// operator from a number, a string or a bool, and no interface of theirs).
bool csharp_library_type_takes_no_predefined(std::string_view type);

}  // namespace holvek
