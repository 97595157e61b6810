// qualified_types.h: the rules the Java and Kotlin type indexes share for a
// dotted type name: the member classes along a path, the class a table of
// full names holds once, an import's class, and a written name whose first
// segment the language's own rules resolve, or else a fully qualified one.
// An index gives its member classes by simple name (kRepeated for a name
// two share) either as a vector of types, each with a table `nested`, or as
// one NameTable keyed by the enclosing type; its full names either as a
// StringMap or as a NameTable under owner 0.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/name_table.h"
#include "parser/text.h"
#include "postproc/resolution/dotted_names.h"
#include "postproc/resolution/type_ref.h"

namespace holvek {

// What a table of names holds for a name: none, two, or one type.
enum class NameHit : uint8_t { Missing, Repeated, Found };

inline NameHit find_unique(const parser::StringMap<int32_t>& table, std::string_view name, int32_t& type) {
  auto it = table.find(name);
  if (it == table.end()) return NameHit::Missing;
  if (it->second < 0) return NameHit::Repeated;
  type = it->second;
  return NameHit::Found;
}

inline NameHit find_unique(const NameTable<int32_t>& table, std::string_view name, int32_t& type) {
  const int32_t* found = table.find(0, name);
  if (!found) return NameHit::Missing;
  if (*found < 0) return NameHit::Repeated;
  type = *found;
  return NameHit::Found;
}

// The entry for the member class `name` of `type`; null when none.
template <typename Type>
const int32_t* nested_class_of(const std::vector<Type>& types, int32_t type, std::string_view name) {
  auto it = types[type].nested.find(name);
  return it == types[type].nested.end() ? nullptr : &it->second;
}

inline const int32_t* nested_class_of(const NameTable<int32_t>& nested, int32_t type, std::string_view name) {
  return nested.find(static_cast<uint32_t>(type), name);
}

// The class "Inner.Deeper" names inside `type`; undecided when a segment
// is no member class of its own (it may be one of a base's).
template <typename Types>
TypeRef nested_type_path(const Types& types, int32_t type, std::string_view rest) {
  while (!rest.empty()) {
    size_t dot = rest.find('.');
    std::string_view segment = rest.substr(0, dot);
    const int32_t* member = nested_class_of(types, type, segment);
    if (!member || *member < 0) return {};
    type = *member;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return {TypeLookup::Found, type};
}

// The class a single-class import "a.b.C" names, in the repository or not
// (Outside); "a.b.Outer.Inner" where `by_fqn` keeps Outer under a.b too.
template <typename Types, typename Fqn>
TypeRef imported_type(const Types& types, const Fqn& by_fqn, std::string_view dotted) {
  int32_t type = -1;
  switch (find_unique(by_fqn, dotted, type)) {
    case NameHit::Found: return {TypeLookup::Found, type};
    case NameHit::Repeated: return {};
    case NameHit::Missing: break;
  }
  for (std::string_view head = before_last_segment(dotted); !head.empty(); head = before_last_segment(head)) {
    if (find_unique(by_fqn, head, type) != NameHit::Found) continue;
    return nested_type_path(types, type, dotted.substr(head.size() + 1));
  }
  return {TypeLookup::Outside, -1};
}

// The class a written name ("Foo", "Outer.Inner", "a.b.Foo") names:
// `first(segment)` resolves its first segment by the language's rules, the
// rest are member classes; a first segment resolving to no class of the
// repository makes it a fully qualified name, of the longest head `by_fqn`
// holds. A member class some base declares is not followed here, so a
// first segment some class of the repository nests (`nested_names`) is
// left undecided.
template <typename Types, typename Fqn, typename Names, typename First>
TypeRef written_type(const Types& types, const Fqn& by_fqn, const Names& nested_names, std::string_view written,
                     First first) {
  if (written.empty()) return {};
  const size_t dot = written.find('.');
  std::string_view head_name = written.substr(0, dot);
  std::string_view rest = dot == std::string_view::npos ? std::string_view() : written.substr(dot + 1);
  TypeRef head = first(head_name);
  if (head.kind == TypeLookup::Found) return nested_type_path(types, head.type, rest);
  if (head.kind == TypeLookup::Unknown) return head;
  int32_t type = -1;
  for (std::string_view prefix = written; prefix.size() > head_name.size(); prefix = before_last_segment(prefix)) {
    switch (find_unique(by_fqn, prefix, type)) {
      case NameHit::Found:
        return prefix.size() == written.size() ? TypeRef{TypeLookup::Found, type}
                                               : nested_type_path(types, type, written.substr(prefix.size() + 1));
      case NameHit::Repeated: return {};
      case NameHit::Missing: break;
    }
  }
  if (nested_names.contains(head_name)) return {};
  return head;
}

}  // namespace holvek
