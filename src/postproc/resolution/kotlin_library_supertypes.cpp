// kotlin_library_supertypes.cpp: the library supertypes whose members are
// known (kotlin_library_supertypes.h).
#include "postproc/resolution/kotlin_library_supertypes.h"

#include <algorithm>
#include <iterator>

#include "parser/lang/kotlin_types.h"

namespace holvek {

namespace {

// A library type, the packages it may be named from (the first one's
// imported by every file when `everywhere`), and its members' names (a
// Throwable's when `throwable`).
struct KnownSupertype {
  std::string_view name;
  std::string_view packages[2];
  bool everywhere;
  bool throwable;
  std::string_view members[6];
};

constexpr KnownSupertype kKnown[] = {
    {"Any", {"kotlin", {}}, true, false, {}},
    {"AutoCloseable", {"kotlin", "java.lang"}, true, false, {"close"}},
    {"Closeable", {"java.io", {}}, false, false, {"close"}},
    {"Flushable", {"java.io", {}}, false, false, {"flush"}},
    {"Serializable", {"java.io", {}}, false, false, {}},
    {"Comparable",
     {"kotlin", "java.lang"},
     true,
     false,
     {"compareTo", "coerceAtLeast", "coerceAtMost", "coerceIn", "rangeTo"}},
    {"Cloneable", {"kotlin", "java.lang"}, true, false, {"clone"}},
    {"Runnable", {"java.lang", {}}, true, false, {"run"}},
    {"Callable", {"java.util.concurrent", {}}, false, false, {"call"}},
    {"Iterable", {"kotlin.collections", "java.lang"}, true, false, {"iterator", "forEach", "spliterator"}},
    {"Iterator", {"kotlin.collections", "java.util"}, true, false, {"hasNext", "next", "remove", "forEachRemaining"}},
    {"ReadOnlyProperty", {"kotlin.properties", {}}, false, false, {"getValue"}},
    {"ReadWriteProperty", {"kotlin.properties", {}}, false, false, {"getValue", "setValue"}},
    {"Throwable", {"kotlin", "java.lang"}, true, true, {}},
    {"Exception", {"kotlin", "java.lang"}, true, true, {}},
    {"RuntimeException", {"kotlin", "java.lang"}, true, true, {}},
    {"IllegalStateException", {"kotlin", "java.lang"}, true, true, {}},
    {"IllegalArgumentException", {"kotlin", "java.lang"}, true, true, {}},
    {"UnsupportedOperationException", {"kotlin", "java.lang"}, true, true, {}},
    {"IOException", {"java.io", {}}, false, true, {}},
};

// Throwable's functions and properties, which its subclasses listed add
// none to.
constexpr std::string_view kThrowableMembers[] = {
    "addSuppressed",    "cause",         "fillInStackTrace", "getCause",   "getLocalizedMessage", "getMessage",
    "getStackTrace",    "getSuppressed", "initCause",        "localizedMessage", "message",       "printStackTrace",
    "setStackTrace",    "stackTrace",    "stackTraceToString", "suppressed"};

// Any's own functions, which every type has.
constexpr std::string_view kAnyMembers[] = {"equals", "hashCode", "toString"};

bool in_package(const KnownSupertype& known, std::string_view package) {
  return std::find(std::begin(known.packages), std::end(known.packages), package) != std::end(known.packages) &&
         !package.empty();
}

// The listed type the supertype written `written` means in a file that
// imports it as `imported` and imports `stars` whole; null for another.
const KnownSupertype* known_supertype(std::string_view written, std::string_view imported,
                                      std::span<const std::string> stars) {
  const size_t dot = written.rfind('.');
  const std::string_view simple = dot == std::string_view::npos ? written : written.substr(dot + 1);
  const KnownSupertype* known = nullptr;
  for (const KnownSupertype& k : kKnown)
    if (k.name == simple) known = &k;
  if (known == nullptr) return nullptr;
  // The type the name means: its full name as written or imported, else
  // one every file imports, else one of a package the file imports whole.
  if (dot != std::string_view::npos) {
    if (!in_package(*known, written.substr(0, dot))) return nullptr;
  } else if (!imported.empty()) {
    const size_t at = imported.rfind('.');
    if (at == std::string_view::npos || imported.substr(at + 1) != simple ||
        !in_package(*known, imported.substr(0, at)))
      return nullptr;
  } else if (!known->everywhere &&
             std::none_of(stars.begin(), stars.end(), [&](const std::string& p) { return in_package(*known, p); })) {
    return nullptr;
  }
  return known;
}

}  // namespace

std::string_view kotlin_library_supertype_known(std::string_view written, std::string_view imported,
                                                std::span<const std::string> stars) {
  const KnownSupertype* known = known_supertype(written, imported, stars);
  return known ? known->name : std::string_view();
}

bool kotlin_library_supertype_reaches(std::string_view listed, std::string_view target) {
  // Each listed type's own supertype among them (Any and Java's Object are
  // every type's).
  static constexpr std::pair<std::string_view, std::string_view> kBases[] = {
      {"Closeable", "AutoCloseable"},
      {"ReadWriteProperty", "ReadOnlyProperty"},
      {"Throwable", "Serializable"},
      {"Exception", "Throwable"},
      {"IOException", "Exception"},
      {"RuntimeException", "Exception"},
      {"IllegalStateException", "RuntimeException"},
      {"IllegalArgumentException", "RuntimeException"},
      {"UnsupportedOperationException", "RuntimeException"},
  };
  if (target == "Any" || target == "Object") return true;
  for (size_t steps = 0; steps < std::size(kBases) && !listed.empty(); ++steps) {
    if (listed == target) return true;
    const auto* base = std::find_if(std::begin(kBases), std::end(kBases), [&](const auto& b) { return b.first == listed; });
    listed = base == std::end(kBases) ? std::string_view() : base->second;
  }
  return false;
}

bool kotlin_library_supertype_lacks(std::string_view written, std::string_view imported,
                                    std::span<const std::string> stars, std::string_view name) {
  const KnownSupertype* known = known_supertype(written, imported, stars);
  if (known == nullptr) return false;
  if (std::find(std::begin(known->members), std::end(known->members), name) != std::end(known->members)) return false;
  if (known->throwable &&
      std::find(std::begin(kThrowableMembers), std::end(kThrowableMembers), name) != std::end(kThrowableMembers))
    return false;
  if (std::find(std::begin(kAnyMembers), std::end(kAnyMembers), name) != std::end(kAnyMembers)) return false;
  return !parser::is_kotlin_builtin_member(name);
}

}  // namespace holvek
