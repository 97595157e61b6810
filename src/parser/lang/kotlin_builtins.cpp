// kotlin_builtins.cpp: the functions Kotlin's standard library gives every
// value of its collections, strings and of any class (members of Any, the
// scope functions), which a member call on a value of unknown class most
// often means, and those of them whose lambda gets no receiver.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "parser/lang/kotlin_types.h"

namespace holvek::parser {

namespace {

// Sorted, for binary search.
constexpr std::array<std::string_view, 165> kBuiltinMembers = {
    "addAll", "all", "also", "any", "apply", "asIterable", "asList", "asReversed", "asSequence", "associate",
    "associateBy", "associateWith", "average", "chunked", "clear", "compareTo", "containsAll", "containsKey",
    "containsValue", "copyOf", "copyOfRange", "count", "distinct", "distinctBy", "drop", "dropLast", "dropWhile",
    "elementAt", "endsWith", "equals", "filter", "filterIndexed", "filterIsInstance", "filterKeys", "filterNot",
    "filterNotNull", "filterValues", "find", "findLast", "first", "firstOrNull", "flatMap", "flatten", "fold",
    "forEach", "forEachIndexed", "getOrDefault", "getOrElse", "getOrNull", "getOrPut", "groupBy", "hashCode",
    "ifBlank", "ifEmpty", "indexOf", "indexOfFirst", "indexOfLast", "intersect", "isBlank", "isEmpty", "isNotBlank",
    "isNotEmpty", "isNullOrBlank", "isNullOrEmpty", "iterator", "joinTo", "joinToString", "last", "lastIndexOf",
    "lastOrNull", "let", "lines", "lowercase", "map", "mapIndexed", "mapKeys", "mapNotNull", "mapTo", "mapValues",
    "max", "maxByOrNull", "maxOf", "maxOrNull", "min", "minByOrNull", "minOf", "minOrNull", "minus", "none",
    "onEach", "orEmpty", "padEnd", "padStart", "partition", "plus", "putAll", "reduce", "removeAll", "removeAt",
    "removeFirst", "removeIf", "removeLast", "removePrefix", "removeSuffix", "removeSurrounding", "replaceFirst",
    "retainAll", "reversed", "shuffled", "single", "singleOrNull", "slice", "sortBy", "sortByDescending", "sorted",
    "sortedBy", "sortedByDescending", "sortedDescending", "sortedWith", "split", "startsWith", "subList",
    "subSequence", "substring", "substringAfter", "substringAfterLast", "substringBefore", "substringBeforeLast",
    "sum", "sumOf", "take", "takeIf", "takeLast", "takeUnless", "takeWhile", "toBigDecimal", "toBoolean",
    "toByteArray", "toCharArray", "toDouble", "toFloat", "toHashSet", "toInt", "toIntOrNull", "toList", "toLong",
    "toLongOrNull", "toMap", "toMutableList", "toMutableMap", "toMutableSet", "toSet", "toSortedMap", "toString",
    "toTypedArray", "trim", "trimEnd", "trimIndent", "trimMargin", "trimStart", "union", "uppercase", "use",
    "withIndex", "zip",
};

// Functions of the standard library whose lambda gets no receiver (its
// value is `it` or a parameter), sorted.
constexpr std::array<std::string_view, 63> kPlainLambdaFunctions = {
    "all", "also", "any", "associate", "associateBy", "associateWith", "check", "checkNotNull", "count",
    "distinctBy", "dropLastWhile", "dropWhile", "filter", "filterIndexed", "filterKeys", "filterNot", "filterValues", "find",
    "first", "firstOrNull", "flatMap", "fold", "forEach", "forEachIndexed", "getOrElse", "getOrPut", "groupBy",
    "ifEmpty", "indexOfFirst", "indexOfLast", "last", "lastOrNull", "lazy", "let", "map", "mapIndexed", "mapKeys",
    "mapNotNull", "mapValues", "maxByOrNull", "maxOf", "minByOrNull", "minOf", "none", "onEach", "partition",
    "reduce", "removeIf", "repeat", "require", "requireNotNull", "single", "singleOrNull", "sortedBy",
    "sortedByDescending", "sumOf", "synchronized", "takeIf", "takeLastWhile", "takeUnless", "takeWhile", "thread",
    "use",
};

// The scope functions, which take a lambda (or a function), sorted.
constexpr std::array<std::string_view, 7> kScopeFunctions = {
    "also", "apply", "let", "run", "takeIf", "takeUnless", "use",
};

}  // namespace

bool is_kotlin_scope_function(std::string_view name) {
  return std::binary_search(kScopeFunctions.begin(), kScopeFunctions.end(), name);
}

bool is_kotlin_builtin_member(std::string_view name) {
  return std::binary_search(kBuiltinMembers.begin(), kBuiltinMembers.end(), name);
}

// The standard library's infix functions, sorted.
constexpr std::array<std::string_view, 14> kLibraryInfix = {
    "and", "contentEquals", "downTo", "matches", "or", "rangeUntil", "shl",
    "shr", "step", "subtract", "to", "until", "ushr", "xor",
};

bool is_kotlin_library_infix(std::string_view name) {
  return std::binary_search(kLibraryInfix.begin(), kLibraryInfix.end(), name);
}

bool is_kotlin_plain_lambda_function(std::string_view name) {
  return std::binary_search(kPlainLambdaFunctions.begin(), kPlainLambdaFunctions.end(), name);
}

// Of the plain lambda functions, those declared only at the top level,
// sorted.
constexpr std::array<std::string_view, 8> kTopLevelLambdaFunctions = {
    "check", "checkNotNull", "lazy", "repeat", "require", "requireNotNull", "synchronized", "thread",
};

bool is_kotlin_top_level_lambda_function(std::string_view name) {
  return std::binary_search(kTopLevelLambdaFunctions.begin(), kTopLevelLambdaFunctions.end(), name);
}

// Of the plain lambda functions, those whose lambda gets the value called
// on, and those whose lambda gets each element of it, sorted.
constexpr std::array<std::string_view, 5> kSelfLambdaFunctions = {"also", "let", "takeIf", "takeUnless", "use"};
constexpr std::array<std::string_view, 35> kElementLambdaFunctions = {
    "all", "any", "associate", "associateBy", "associateWith", "count", "distinctBy", "dropLastWhile", "dropWhile",
    "filter", "filterNot", "find", "first", "firstOrNull", "flatMap", "forEach", "groupBy", "indexOfFirst",
    "indexOfLast", "last", "lastOrNull", "map", "mapNotNull", "maxByOrNull", "minByOrNull", "none", "onEach",
    "partition", "single", "singleOrNull", "sortedBy", "sortedByDescending", "sumOf", "takeLastWhile", "takeWhile",
};
// Collection classes of one type argument, their elements', sorted.
constexpr std::array<std::string_view, 13> kCollectionClasses = {
    "Array", "ArrayList", "Collection", "HashSet", "Iterable", "LinkedHashSet", "List", "MutableCollection",
    "MutableIterable", "MutableList", "MutableSet", "Sequence", "Set",
};


namespace {

// Classes of the standard library and the supertypes they are declared
// with, sorted by class; the last of every line is an ancestor of all.
struct LibraryClass {
  std::string_view name;
  std::array<std::string_view, 3> supertypes;
};
constexpr std::array<LibraryClass, 19> kLibraryClasses = {{
    {"ArrayList", {"MutableList"}},
    {"CharSequence", {}},
    {"Collection", {"Iterable"}},
    {"HashMap", {"MutableMap"}},
    {"HashSet", {"MutableSet"}},
    {"Iterable", {}},
    {"LinkedHashMap", {"HashMap"}},
    {"LinkedHashSet", {"HashSet"}},
    {"List", {"Collection"}},
    {"Map", {}},
    {"MutableCollection", {"Collection", "MutableIterable"}},
    {"MutableIterable", {"Iterable"}},
    {"MutableList", {"List", "MutableCollection"}},
    {"MutableMap", {"Map"}},
    {"MutableSet", {"Set", "MutableCollection"}},
    {"Sequence", {}},
    {"Set", {"Collection"}},
    {"String", {"CharSequence", "Comparable"}},
    {"StringBuilder", {"CharSequence", "Appendable"}},
}};

}  // namespace

std::vector<std::string_view> kotlin_library_ancestors(std::string_view name) {
  // Breadth first: a nearer supertype comes before a farther one. The
  // table is small and acyclic, so the list is short.
  std::vector<std::string_view> out{name};
  for (size_t at = 0; at < out.size(); ++at) {
    auto it = std::lower_bound(kLibraryClasses.begin(), kLibraryClasses.end(), out[at],
                               [](const LibraryClass& c, std::string_view n) { return c.name < n; });
    if (it == kLibraryClasses.end() || it->name != out[at]) continue;
    for (std::string_view s : it->supertypes)
      if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  out.push_back("Any");
  return out;
}

std::string_view kotlin_builder_class(std::string_view builder) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 37> kBuilt = {{
      {"arrayListOf", "ArrayList"}, {"arrayOf", "Array"}, {"booleanArrayOf", "BooleanArray"},
      {"buildList", "List"}, {"buildMap", "Map"}, {"buildSet", "Set"},
      {"byteArrayOf", "ByteArray"}, {"charArrayOf", "CharArray"}, {"doubleArrayOf", "DoubleArray"},
      {"emptyArray", "Array"}, {"emptyList", "List"}, {"emptyMap", "Map"},
      {"emptySequence", "Sequence"}, {"emptySet", "Set"}, {"floatArrayOf", "FloatArray"},
      {"hashMapOf", "HashMap"}, {"hashSetOf", "HashSet"}, {"intArrayOf", "IntArray"},
      {"linkedMapOf", "LinkedHashMap"}, {"linkedSetOf", "LinkedHashSet"}, {"listOf", "List"},
      {"listOfNotNull", "List"}, {"longArrayOf", "LongArray"}, {"mapOf", "Map"},
      {"mutableListOf", "MutableList"}, {"mutableMapOf", "MutableMap"}, {"mutableSetOf", "MutableSet"},
      {"sequenceOf", "Sequence"}, {"setOf", "Set"}, {"setOfNotNull", "Set"},
      {"shortArrayOf", "ShortArray"}, {"sortedMapOf", "SortedMap"}, {"sortedSetOf", "TreeSet"},
      {"ubyteArrayOf", "UByteArray"}, {"uintArrayOf", "UIntArray"}, {"ulongArrayOf", "ULongArray"},
      {"ushortArrayOf", "UShortArray"},
  }};
  auto it = std::lower_bound(kBuilt.begin(), kBuilt.end(), builder,
                             [](const auto& e, std::string_view n) { return e.first < n; });
  return it != kBuilt.end() && it->first == builder ? it->second : std::string_view();
}

bool is_kotlin_self_lambda_function(std::string_view name) {
  return std::binary_search(kSelfLambdaFunctions.begin(), kSelfLambdaFunctions.end(), name);
}

bool is_kotlin_element_lambda_function(std::string_view name) {
  return std::binary_search(kElementLambdaFunctions.begin(), kElementLambdaFunctions.end(), name);
}

// Classes of the standard library that declare no invoke operator,
// besides the collections, sorted.
constexpr std::array<std::string_view, 18> kUninvokedClasses = {
    "Any",    "Boolean", "Byte",   "Char",  "CharSequence", "Double", "Float",  "Int",  "Long",
    "Nothing", "Number", "Short", "String", "UByte",        "UInt",   "ULong", "UShort", "Unit",
};

bool is_kotlin_uninvoked_class(std::string_view written) {
  if (written.starts_with("kotlin.")) written.remove_prefix(7);
  if (written.find('.') != std::string_view::npos) return false;
  if (written.ends_with("<>")) return is_kotlin_collection_class(written.substr(0, written.size() - 2));
  return std::binary_search(kUninvokedClasses.begin(), kUninvokedClasses.end(), written);
}

bool is_kotlin_collection_class(std::string_view name) {
  return std::binary_search(kCollectionClasses.begin(), kCollectionClasses.end(), name);
}

bool is_kotlin_collection_builder(std::string_view name) { return !kotlin_builder_class(name).empty(); }

// Functions whose result, on a value of a standard-library class, is a
// copy, view or conversion of it or a text made of it, sorted.
constexpr std::array<std::string_view, 37> kLibraryValueFunctions = {
    "asIterable",   "asList",      "asReversed",   "asSequence",      "contentToString", "copyOf",
    "copyOfRange",  "distinct",    "filter",       "filterNot",       "filterNotNull", "joinToString",
    "lines",        "lowercase",   "map",          "mapNotNull",      "orEmpty",      "sorted",
    "sortedBy",     "sortedDescending", "sortedWith", "split",        "substring",    "toCharArray",
    "toHashSet",    "toList",      "toMap",        "toMutableList",   "toMutableMap", "toMutableSet",
    "toRegex",      "toSet",       "toString",     "toTypedArray",    "trim",         "trimIndent",
    "uppercase",
};

// Functions whose result, on a collection or text, holds elements of it,
// sorted.
constexpr std::array<std::string_view, 33> kElementKeepingFunctions = {
    "asIterable",  "asList",       "asReversed", "asSequence",       "distinct",     "distinctBy",    "drop",
    "dropLast",    "dropLastWhile", "dropWhile", "filter",           "filterNot",    "filterNotNull", "onEach",
    "orEmpty",     "reversed",     "shuffled",   "sorted",           "sortedBy",     "sortedByDescending",
    "sortedDescending", "sortedWith", "take",    "takeLast",         "takeLastWhile", "takeWhile",    "toHashSet",
    "toList",      "toMutableList", "toMutableSet", "toSet",         "toSortedSet",  "toTypedArray",
};

bool keeps_kotlin_elements(std::string_view name) {
  return std::binary_search(kElementKeepingFunctions.begin(), kElementKeepingFunctions.end(), name);
}

bool gives_kotlin_library_value(std::string_view name) {
  return std::binary_search(kLibraryValueFunctions.begin(), kLibraryValueFunctions.end(), name);
}

}  // namespace holvek::parser
