// java_overloads.h: whether a Java method's parameter types take a call's
// argument types, by the language's three phases (strict: identity and
// widening; loose: boxing too; varargs), and which of several applicable
// overloads is the most specific.
//
// Types are names as parser::java_parameter_types writes them ("int",
// "String[]", "Object...", "Map.Entry"); an argument whose type the call's text
// does not give is "?". Whether a class is a subclass of another is asked
// of the caller, which knows the repository's classes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace holvek {

// How a parameter list takes the arguments: not at all, in one of the
// phases (the earlier the better), or maybe (a type not known).
enum class JavaFit : uint8_t { Strict, Loose, Varargs, Maybe, No };

// Strict when class `arg` is `param` or a subclass of it, No when it is
// surely not, Maybe when the classes do not tell.
using JavaSubclass = std::function<JavaFit(std::string_view arg, std::string_view param)>;

// The types of a list ("int,Object..." -> "int", "Object..."); none for an
// empty list. The functions below take lists so split, or their text.
std::vector<std::string_view> java_split_types(std::string_view list);

// Whether a type as written is one of Java's primitive types.
bool java_is_primitive(std::string_view type);

using JavaTypes = std::span<const std::string_view>;

// How `params` ("int,Object...") takes `args` ("int,?,String").
JavaFit java_signature_fit(JavaTypes params, JavaTypes args, const JavaSubclass& subclass);
JavaFit java_signature_fit(std::string_view params, std::string_view args, const JavaSubclass& subclass);

// Whether two parameter lists may be the same once a base's type
// parameters are bound (Object against V): an override rather than an
// overload.
bool java_same_parameters(JavaTypes a, JavaTypes b);
bool java_same_parameters(std::string_view a, std::string_view b);

// Whether every parameter of `a` is taken by the one of `b` at its place:
// a's overload is then at least as specific as b's.
bool java_more_specific(JavaTypes a, JavaTypes b, const JavaSubclass& subclass);
bool java_more_specific(std::string_view a, std::string_view b, const JavaSubclass& subclass);

}  // namespace holvek
