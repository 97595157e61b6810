// python_builtins.cpp: the names Python itself defines, which a call can
// mean without any definition of the repository: the builtin functions and
// classes a bare name falls back to, and the methods of the built-in types
// (list, dict, set, str, bytes, int, float, file objects) that a member
// call on a value of unknown type most often means, and what makes a value
// of those types (a literal, a call of a builtin class).
#include <algorithm>
#include <array>

#include "parser/lang/python.h"

namespace holvek::parser {

namespace {

// Sorted, for binary search.
constexpr std::array<std::string_view, 70> kBuiltinFunctions = {
    "abs",       "aiter",      "all",        "anext",     "any",          "ascii",       "bin",
    "bool",      "breakpoint", "bytearray",  "bytes",     "callable",     "chr",         "classmethod",
    "compile",   "complex",    "delattr",    "dict",      "dir",          "divmod",      "enumerate",
    "eval",      "exec",       "filter",     "float",     "format",       "frozenset",   "getattr",
    "globals",   "hasattr",    "hash",       "help",      "hex",          "id",          "input",
    "int",       "isinstance", "issubclass", "iter",      "len",          "list",        "locals",
    "map",       "max",        "memoryview", "min",       "next",         "object",      "oct",
    "open",      "ord",        "pow",        "print",     "property",     "range",       "repr",
    "reversed",  "round",      "set",        "setattr",   "slice",        "sorted",      "staticmethod",
    "str",       "sum",        "super",      "tuple",     "type",         "vars",        "zip",
};

// Methods of list, dict, set, str, bytes, int, float and io's file objects,
// sorted.
constexpr std::array<std::string_view, 120> kBuiltinMembers = {
    "__contains__", "__delitem__", "__enter__", "__eq__", "__exit__", "__getitem__", "__hash__", "__iter__",
    "__len__", "__ne__", "__next__", "__repr__", "__setitem__", "__str__", "add", "append", "as_integer_ratio",
    "bit_count", "bit_length", "capitalize", "casefold", "center", "clear", "close", "conjugate", "copy",
    "count", "decode", "detach", "difference", "difference_update", "discard", "encode", "endswith",
    "expandtabs", "extend", "fileno", "find", "flush", "format", "format_map", "from_bytes", "fromhex",
    "fromkeys", "get", "hex", "index", "insert", "intersection", "intersection_update", "is_integer", "isalnum",
    "isalpha", "isascii", "isatty", "isdecimal", "isdigit", "isdisjoint", "isidentifier", "islower",
    "isnumeric", "isprintable", "isspace", "issubset", "issuperset", "istitle", "isupper", "items", "join",
    "keys", "ljust", "lower", "lstrip", "maketrans", "partition", "peek", "pop", "popitem", "read", "read1",
    "readable", "readall", "readinto", "readline", "readlines", "remove", "removeprefix", "removesuffix",
    "replace", "reverse", "rfind", "rindex", "rjust", "rpartition", "rsplit", "rstrip", "seek", "seekable",
    "setdefault", "sort", "split", "splitlines", "startswith", "strip", "swapcase", "symmetric_difference",
    "symmetric_difference_update", "tell", "title", "to_bytes", "translate", "truncate", "union", "update",
    "upper", "values", "writable", "write", "writelines", "zfill",
};

// The builtin classes a call makes a value of (and `open`, whose file
// objects are io's), sorted.
constexpr std::array<std::string_view, 15> kBuiltinClasses = {
    "bool", "bytearray", "bytes", "complex", "dict", "float", "frozenset", "int",
    "list", "memoryview", "open", "range", "set", "str", "tuple",
};

// The syntax nodes whose value is of a builtin type: literals, displays
// and comprehensions, sorted.
constexpr std::array<std::string_view, 11> kBuiltinValueKinds = {
    "concatenated_string", "dictionary", "dictionary_comprehension", "float", "integer", "list",
    "list_comprehension", "set", "set_comprehension", "string", "tuple",
};

bool sorted_contains(auto const& table, std::string_view name) {
  return std::binary_search(table.begin(), table.end(), name);
}

}  // namespace

bool is_python_builtin_function(std::string_view name) { return sorted_contains(kBuiltinFunctions, name); }

bool is_python_builtin_member(std::string_view name) {
  return sorted_contains(kBuiltinMembers, name);
}

bool is_python_builtin_exception(std::string_view name) {
  constexpr std::string_view kOthers[] = {"BaseException", "GeneratorExit", "KeyboardInterrupt", "StopAsyncIteration",
                                          "StopIteration", "SystemExit"};
  for (std::string_view other : kOthers)
    if (name == other) return true;
  return name.ends_with("Error") || name.ends_with("Exception") || name.ends_with("Warning");
}

bool is_python_builtin_class(std::string_view name) { return sorted_contains(kBuiltinClasses, name); }

bool is_python_builtin_value_kind(std::string_view kind) { return sorted_contains(kBuiltinValueKinds, kind); }

}  // namespace holvek::parser
