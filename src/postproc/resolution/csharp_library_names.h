// csharp_library_names.h: names the .NET library itself declares on
// values of its common types, for the C# pass to tell where a call on such
// a value may run the library's method rather than an extension method of
// the repository written on the same type (a repository Concat(this
// IEnumerable<T>, T) beside the library's Enumerable.Concat).
#pragma once

#include <string_view>

namespace holvek {

// Whether the library may declare a method `name` on a value of the
// outside type written `type` (without type arguments; `generic` when it
// was written with some, or is an array): object's members on any value,
// System.Linq's on a sequence, a string's own and the sequence's on a
// string.
bool csharp_library_may_declare(std::string_view type, bool generic, std::string_view name);

// Whether the outside type written `type` declares an instance method
// `name` itself (a string's Contains), which comes before an extension
// method on another type it converts to.
bool csharp_library_declares_own(std::string_view type, std::string_view name);

// Whether the library interface written `type` (without type arguments;
// a last segment, IDisposable or System.IDisposable) is one whose members
// are known, none of them named `name` (IDisposable declares Dispose
// only): a type implementing it has no method `name` from it. False for an
// interface not listed.
bool csharp_library_interface_lacks(std::string_view type, std::string_view name);

// Whether the library declares an extension method `name` on the library
// interface written `type` (as above): System.Linq's on IEnumerable,
// ConfigureAwait on IAsyncDisposable. A value of a type implementing it may
// run that method in place of an extension method of the repository.
bool csharp_library_extends_interface(std::string_view type, std::string_view name);

// Whether System.Linq's Enumerable declares an extension method `name`
// on sequences (Select, Concat, ToList).
bool csharp_library_sequence_name(std::string_view name);

// Whether a call of `name` with `arguments` (negative: not known) is one
// of object's own instance methods (x.ToString(), x.Equals(y)), which
// every value has.
bool csharp_library_object_call(std::string_view name, int arguments);

}  // namespace holvek
