// js_builtins.cpp: the objects and methods every JavaScript runtime
// provides, which a member call on a receiver of unknown type most likely
// means (`JSON.parse`, `Object.keys`, `map.get`, `list.push`, `p.then`).
//
// A call of one is given no guess among the repository's members of the
// same name: `JSON.parse(text)` inside a `parse` of the file runs the
// runtime's parse, not the caller.
#include <algorithm>
#include <array>

#include "parser/lang/javascript/js.h"

namespace holvek::parser {

namespace {

// Both tables are sorted, for binary search.
constexpr std::array<std::string_view, 42> kGlobalObjects = {
    "Array", "ArrayBuffer", "Atomics", "BigInt", "Boolean", "Buffer", "DataView", "Date", "Error", "Function",
    "Intl", "JSON", "Map", "Math", "Number", "Object", "Promise", "Proxy", "Reflect", "RegExp", "Set", "String",
    "Symbol", "URL", "URLSearchParams", "WeakMap", "WeakRef", "WeakSet", "WebAssembly", "console", "crypto",
    "customElements", "document", "globalThis", "history", "localStorage", "location", "navigator",
    "performance", "process", "sessionStorage", "window",
};
static_assert(std::ranges::is_sorted(kGlobalObjects));

// Methods of the built-in prototypes (Object, Function, Array, String,
// Map, Set, Promise, RegExp, Date, iterators, EventTarget) whose names a
// repository class seldom gives a method of its own meaning.
constexpr std::array<std::string_view, 96> kBuiltinMethods = {
    "add", "addEventListener", "apply", "at", "bind", "call", "catch", "charAt", "charCodeAt", "clear",
    "codePointAt", "concat", "copyWithin", "delete", "dispatchEvent", "endsWith", "entries", "every", "exec",
    "fill", "filter", "finally", "find", "findIndex", "findLast", "findLastIndex", "flat", "flatMap", "forEach",
    "get", "getDate", "getDay", "getFullYear", "getHours", "getMilliseconds", "getMinutes", "getMonth",
    "getSeconds", "getTime", "has", "hasOwnProperty", "includes", "indexOf", "isPrototypeOf", "join", "keys",
    "lastIndexOf", "localeCompare", "map", "match", "matchAll", "next", "normalize", "padEnd", "padStart",
    "pop", "propertyIsEnumerable", "push", "reduce", "reduceRight", "removeEventListener", "repeat", "replace",
    "replaceAll", "resolve", "reverse", "search", "set", "shift", "slice", "some", "sort", "splice", "split",
    "startsWith", "substr", "substring", "test", "then", "toFixed", "toISOString", "toJSON", "toLocaleString",
    "toLowerCase", "toPrecision", "toReversed", "toSorted", "toSpliced", "toString", "toUpperCase", "trim",
    "trimEnd", "trimStart", "unshift", "valueOf", "values",
};
static_assert(std::ranges::is_sorted(kBuiltinMethods));

bool contains_sorted(const auto& table, std::string_view name) {
  return std::binary_search(table.begin(), table.end(), name);
}

}  // namespace

bool is_js_global_object(std::string_view name) { return contains_sorted(kGlobalObjects, name); }

bool is_js_builtin_method(std::string_view name) { return contains_sorted(kBuiltinMethods, name); }

}  // namespace holvek::parser
