// csharp_conversions.cpp: implicit conversions between C#'s predefined
// types (csharp_conversions.h).
#include "postproc/resolution/csharp_conversions.h"

#include <algorithm>
#include <iterator>

namespace holvek {

namespace {

// The bound of nine fits the longest row, byte's; shorter rows are padded with empty names.
// value_converts searches a row only after finding that the target has a row of its own, so the
// padding never matches. A longer row needs a larger bound.
struct Widening {
  std::string_view from;
  std::string_view to[9];
};

// The implicit numeric conversions, each type to the wider ones.
constexpr Widening kWidenings[] = {
    {"sbyte", {"short", "int", "long", "float", "double", "decimal"}},
    {"byte", {"short", "ushort", "int", "uint", "long", "ulong", "float", "double", "decimal"}},
    {"short", {"int", "long", "float", "double", "decimal"}},
    {"ushort", {"int", "uint", "long", "ulong", "float", "double", "decimal"}},
    {"int", {"long", "float", "double", "decimal"}},
    {"uint", {"long", "ulong", "float", "double", "decimal"}},
    {"long", {"float", "double", "decimal"}},
    {"ulong", {"float", "double", "decimal"}},
    {"char", {"ushort", "int", "uint", "long", "ulong", "float", "double", "decimal"}},
    {"float", {"double"}},
    {"double", {}},
    {"decimal", {}},
};

// Null means the type has no row (bool, nint, an array), which value_converts reads as undecided.
// That is why double and decimal keep empty rows: they are known numbers that widen to nothing.
const Widening* widening_of(std::string_view type) {
  auto it = std::find_if(std::begin(kWidenings), std::end(kWidenings), [&](const Widening& w) { return w.from == type; });
  return it == std::end(kWidenings) ? nullptr : &*it;
}

// A constant of the type converts to these where its value fits.
bool constant_may_convert(std::string_view from, std::string_view to) {
  // char is left out because no int constant converts to it implicitly.
  constexpr std::string_view kFromInt[] = {"sbyte", "byte", "short", "ushort", "uint", "ulong"};
  if (from == "int") return std::find(std::begin(kFromInt), std::end(kFromInt), to) != std::end(kFromInt);
  return from == "long" && to == "ulong";
}

// Between two value types without "?": 1, 0 or -1 as above.
int value_converts(std::string_view from, std::string_view to) {
  // Equality comes first so that a type without a row, such as nint, still converts to itself.
  if (from == to) return 1;
  // bool has no row either; without this test it would come out undecided below instead of surely
  // not.
  if (from == "bool" || to == "bool") return 0;
  const Widening* w = widening_of(from);
  if (!w || !widening_of(to)) return -1;
  // From int: long is in the row and gives 1, byte takes only a fitting constant and gives -1.
  // From long, int is neither and gives 0.
  if (std::find(std::begin(w->to), std::end(w->to), to) != std::end(w->to)) return 1;
  return constant_may_convert(from, to) ? -1 : 0;
}

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// A library type's name without global:: and System. before it.
std::string_view in_system(std::string_view type) {
  // The order matters: global::System.Int32 loses eight characters, then seven, and leaves Int32.
  // Deeper namespaces stay, so System.Text.StringBuilder becomes Text.StringBuilder.
  if (type.starts_with("global::")) type.remove_prefix(8);
  if (type.starts_with("System.")) type.remove_prefix(7);
  return type;
}

}  // namespace

bool csharp_is_predefined(std::string_view name) {
  // The size test keeps a lone "?" from becoming an empty name.
  if (name.size() > 1 && name.ends_with('?')) name.remove_suffix(1);
  constexpr std::string_view kNames[] = {"bool",  "byte",   "sbyte",  "char", "decimal", "double", "float",
                                         "int",   "uint",   "nint",   "nuint", "long",   "ulong",  "short",
                                         "ushort", "object", "string", "void", "[]"};
  return listed(kNames, name);
}

bool csharp_may_name_predefined(std::string_view type) {
  if (type.ends_with('?')) type.remove_suffix(1);
  constexpr std::string_view kNames[] = {"Boolean", "Byte",   "SByte",   "Char",   "Decimal", "Double", "Single",
                                         "Int32",   "UInt32", "IntPtr",  "UIntPtr", "Int64",  "UInt64", "Int16",
                                         "UInt16",  "Object", "String",  "Void",    "Nullable"};
  return listed(kNames, in_system(type));
}

bool csharp_library_type_takes_no_predefined(std::string_view type) {
  // StringBuilder and CultureInfo are listed twice because in_system leaves the rest of their
  // namespace on a fully written name.
  constexpr std::string_view kTypes[] = {"DateTime", "DateTimeOffset", "TimeSpan", "Guid", "Uri", "Type", "Version",
                                         "Text.StringBuilder", "StringBuilder", "Globalization.CultureInfo",
                                         "CultureInfo", "Exception"};
  return listed(kTypes, in_system(type));
}

int csharp_predefined_converts(std::string_view from, std::string_view to) {
  // Compared before any "?" is removed, so int? to int? is settled here; object takes the rest by
  // boxing.
  if (from == to || to == "object") return 1;
  if (from == "object") return 0;
  if (from == "string" || to == "string") return 0;
  const bool from_nullable = from.ends_with('?');
  const bool to_nullable = to.ends_with('?');
  if (from_nullable) from.remove_suffix(1);
  if (to_nullable) to.remove_suffix(1);
  // A nullable value converts to no plain one; a plain or nullable one to
  // a nullable one as the plain types convert.
  const int plain = value_converts(from, to);
  // int? to long gives 0 although int to long gives 1. Only a source without a row stays
  // undecided: nint? to long gives -1.
  if (from_nullable && !to_nullable) return plain == -1 && !widening_of(from) ? -1 : 0;
  // int? to byte? gives 0, since the -1 from value_converts stood for a constant; nint? to long?
  // keeps its -1.
  if (from_nullable && plain == -1) return constant_may_convert(from, to) ? 0 : -1;  // no nullable constants
  // What is left is a plain source, or a nullable pair the plain types decide: int to long? gives
  // 1, int to byte? gives -1.
  return plain;
}

}  // namespace holvek
