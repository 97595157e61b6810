// kotlin_library_supertypes.h: supertypes of the Kotlin and Java libraries
// whose members are known (Closeable declares close, Comparable compareTo,
// Any nothing of its own), for the Kotlin pass to tell where a class
// deriving from one may still inherit a function of a name from outside
// the repository, or a nested class: such a supertype supplies its own
// names only, and none of its classes.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace holvek {

// Whether the supertype written `written` (without type arguments: a
// simple name, or a full one, java.io.Closeable), resolved outside the
// repository in a file that imports it as `imported` (the full name of its
// explicit import; empty for none) and imports `stars` whole, is a library
// type whose members are known, none of them named `name`: neither one of
// its own, nor one of Any's, nor a standard-library function of any value
// or collection (use, forEach), which may extend it. False for a type not
// listed, or one the file may take from another package.
bool kotlin_library_supertype_lacks(std::string_view written, std::string_view imported,
                                    std::span<const std::string> stars, std::string_view name);

// The simple name of the library type listed that the supertype written
// `written` is, read as kotlin_library_supertype_lacks reads it (whose own
// supertypes are all listed too); empty for another. A class deriving from
// the repository's classes and such types only is of no other library
// class (String, List).
std::string_view kotlin_library_supertype_known(std::string_view written, std::string_view imported,
                                                std::span<const std::string> stars);

// Whether a value of the listed library type `listed` (a simple name
// kotlin_library_supertype_known gives) is one of the library class of the
// simple name `target`: the type itself, one of its supertypes, Any or
// Java's Object.
bool kotlin_library_supertype_reaches(std::string_view listed, std::string_view target);

}  // namespace holvek
