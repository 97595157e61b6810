// csharp_library_names.cpp: the library's method names on its common
// types (csharp_library_names.h).
#include "postproc/resolution/csharp_library_names.h"

#include <algorithm>
#include <iterator>

namespace holvek {

namespace {

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// These count for a value of whatever type, so the functions below test them apart from the type's
// own list.
constexpr std::string_view kObject[] = {"Equals", "GetHashCode", "GetType", "ToString"};

// System.Linq.Enumerable's extension methods.
constexpr std::string_view kEnumerable[] = {
    "Aggregate", "All", "Any", "Append", "AsEnumerable", "Average", "Cast", "Chunk", "Concat", "Contains", "Count",
    "DefaultIfEmpty", "Distinct", "DistinctBy", "ElementAt", "ElementAtOrDefault", "Except", "ExceptBy", "First",
    "FirstOrDefault", "GroupBy", "GroupJoin", "Intersect", "IntersectBy", "Join", "Last", "LastOrDefault",
    "LongCount", "Max", "MaxBy", "Min", "MinBy", "OfType", "Order", "OrderBy", "OrderByDescending",
    "OrderDescending", "Prepend", "Reverse", "Select", "SelectMany", "SequenceEqual", "Single", "SingleOrDefault",
    "Skip", "SkipLast", "SkipWhile", "Sum", "Take", "TakeLast", "TakeWhile", "ToArray", "ToDictionary",
    "ToHashSet", "ToList", "ToLookup", "TryGetNonEnumeratedCount", "Union", "UnionBy", "Where", "Zip"};

// System.String's instance methods.
constexpr std::string_view kString[] = {
    "Clone", "CompareTo", "Contains", "CopyTo", "EndsWith", "EnumerateRunes", "GetEnumerator", "GetTypeCode",
    "IndexOf", "IndexOfAny", "Insert", "IsNormalized", "LastIndexOf", "LastIndexOfAny", "Normalize", "PadLeft",
    "PadRight", "Remove", "Replace", "ReplaceLineEndings", "Split", "StartsWith", "Substring", "ToCharArray",
    "ToLower", "ToLowerInvariant", "ToUpper", "ToUpperInvariant", "Trim", "TrimEnd", "TrimStart", "TryCopyTo"};

bool is_string(std::string_view type) { return type == "string" || type == "String" || type == "System.String"; }

// Interfaces of the library each with the names of its methods.
struct KnownInterface {
  std::string_view name;
  // Unused places hold an empty name, which equals no method's name.
  std::string_view members[2];
};
// A row must list the interface's methods in full: csharp_library_interface_lacks takes a name
// missing from it as proof that the interface does not give it.
constexpr KnownInterface kInterfaces[] = {
    {"IDisposable", {"Dispose", {}}},      {"IAsyncDisposable", {"DisposeAsync", {}}},
    {"IEnumerable", {"GetEnumerator", {}}}, {"IComparable", {"CompareTo", {}}},
    {"IEquatable", {"Equals", {}}},         {"ICloneable", {"Clone", {}}},
    {"IFormattable", {"ToString", {}}},     {"ISerializable", {"GetObjectData", {}}},
};

// A library interface's name without its namespace.
std::string_view interface_name(std::string_view type) {
  if (type.starts_with("global::")) type.remove_prefix(8);
  if (type.starts_with("System.")) type.remove_prefix(7);
  // The longer prefix is tested first, because Collections. also matches it and would leave
  // Generic.IEnumerable, which equals no row. With it,
  // global::System.Collections.Generic.IEnumerable ends as IEnumerable.
  if (type.starts_with("Collections.Generic.")) type.remove_prefix(20);
  else if (type.starts_with("Collections.")) type.remove_prefix(12);
  else if (type.starts_with("Runtime.Serialization.")) type.remove_prefix(22);
  return type;
}

}  // namespace

// For IDisposable, Close gives true, while Dispose and ToString give false. An interface without a
// row also gives false, which there means not known.
bool csharp_library_interface_lacks(std::string_view type, std::string_view name) {
  type = interface_name(type);
  for (const KnownInterface& known : kInterfaces)
    if (known.name == type) return name != known.members[0] && name != known.members[1] && !listed(kObject, name);
  return false;
}

// The name comes without type arguments, so IEnumerable and its generic form look alike and the
// whole Enumerable list counts for both.
bool csharp_library_extends_interface(std::string_view type, std::string_view name) {
  type = interface_name(type);
  if (type == "IEnumerable") return listed(kEnumerable, name);
  return type == "IAsyncDisposable" && name == "ConfigureAwait";
}

// A string is a sequence of chars, so Enumerable's names count for it whatever `generic` says.
// Another type needs `generic`: List with Select gives true, Guid with Select and no type
// arguments gives false.
bool csharp_library_may_declare(std::string_view type, bool generic, std::string_view name) {
  if (listed(kObject, name)) return true;
  if (is_string(type)) return listed(kString, name) || listed(kEnumerable, name);
  return generic && listed(kEnumerable, name);
}

// A name in this list turns undecided guesses into weak ones in the call deciding and in
// CSharpCallReach::weak_guess, so adding one affects both.
bool csharp_library_sequence_name(std::string_view name) { return listed(kEnumerable, name); }

// An unknown count is taken as fitting. Equals matches with -1 or 1 but not 2, the static form's
// count; ToString matches with -1 or 0, so ToString("x") does not. CSharpCallReach::reaches
// rejects a candidate on true.
bool csharp_library_object_call(std::string_view name, int arguments) {
  if (name == "Equals") return arguments < 0 || arguments == 1;
  return (arguments <= 0) && (name == "ToString" || name == "GetHashCode" || name == "GetType");
}

// Enumerable's names are left out because they are extension methods, which do not come before
// others of their kind: on a string, Contains gives true and Select false.
bool csharp_library_declares_own(std::string_view type, std::string_view name) {
  return listed(kObject, name) || (is_string(type) && listed(kString, name));
}

}  // namespace holvek
