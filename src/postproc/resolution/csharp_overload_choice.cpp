// csharp_overload_choice.cpp: which of the overloads of a name along a C#
// type's base list a call binds, by the types of its arguments
// (CSharpTypeIndex::bound_overload, csharp_type_index.h).
//
// The language looks for the methods that take the arguments in the most
// derived type that declares any, an override counting as its base's
// declaration: `w.WriteValue(b)` with a `byte?` b, on a writer whose type
// overrides WriteValue(int) and WriteValue(byte) of its base and no other,
// binds the base's WriteValue(byte?), which the type does not override.
// Of the methods found, the one better for every argument wins.
#include <algorithm>
#include <vector>

#include "parser/text.h"
#include "postproc/resolution/csharp_conversions.h"
#include "postproc/resolution/csharp_type_index.h"
#include "postproc/resolution/dotted_names.h"
#include "postproc/resolution/java_overloads.h"

namespace holvek {

namespace {

std::string_view without_default(std::string_view param) {
  if (param.ends_with('=')) param.remove_suffix(1);
  return param;
}

// Whether the parameter list is one a call with `count` arguments reaches
// without a params array or a default value: each argument then meets
// its own parameter.
bool plain_for(const std::vector<std::string_view>& params, size_t count) {
  if (params.size() != count) return false;
  return std::none_of(params.begin(), params.end(), [](std::string_view p) { return p.ends_with('*') || p.ends_with('='); });
}

// Whether `param` (a parameter read as an argument) is the argument's own
// type: the same type of the repository, or an outside type written alike
// that is neither an array nor written with type arguments (of any
// elements or arguments alike).
bool exact_argument(const CSharpArgument& arg, const CSharpArgument& param) {
  if (arg.type.kind != param.type.kind) return false;
  if (param.type.kind == TypeLookup::Found) return arg.type.type == param.type.type;
  return param.type.kind == TypeLookup::Outside && !arg.outside.empty() && arg.outside == param.outside &&
         !arg.outside.ends_with("<>") && arg.outside != "[]";
}

}  // namespace

CSharpArgument CSharpTypeIndex::parameter_as_argument(std::string_view param, uint32_t file, int32_t owner) {
  param = without_default(param);
  CSharpArgument out;
  if (param == "?" || param.ends_with('*')) return out;
  TypeRef t = resolve(file, owner, param);
  if (t.kind == TypeLookup::Found) out.type = t;
  else if (t.kind == TypeLookup::Outside) out = {t, param};
  return out;
}

bool CSharpTypeIndex::exact_overload(const Overload& o, std::span<const CSharpArgument> args) {
  const std::vector<std::string_view> params = java_split_types(o.parameters);
  if (!plain_for(params, args.size())) return false;
  for (size_t i = 0; i < args.size(); ++i)
    if (!exact_argument(args[i], parameter_as_argument(params[i], o.file, o.owner))) return false;
  return true;
}

bool CSharpTypeIndex::better_overload(const Overload& a, const Overload& b, std::span<const CSharpArgument> args) {
  const std::vector<std::string_view> pa = java_split_types(a.parameters);
  const std::vector<std::string_view> pb = java_split_types(b.parameters);
  if (!plain_for(pa, args.size()) || !plain_for(pb, args.size())) return false;
  bool better = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const CSharpArgument x = parameter_as_argument(pa[i], a.file, a.owner);
    const CSharpArgument y = parameter_as_argument(pb[i], b.file, b.owner);
    if (x.type.kind == TypeLookup::Unknown || y.type.kind == TypeLookup::Unknown) return false;
    // A type written with type arguments is not compared: List<int> and
    // List<string> are written alike.
    if (x.outside.ends_with("<>") || y.outside.ends_with("<>") || x.outside == "[]" || y.outside == "[]") return false;
    const bool same = x.type.kind == y.type.kind && (x.type.kind == TypeLookup::Found ? x.type.type == y.type.type
                                                                                       : x.outside == y.outside);
    if (same) continue;
    // The better target of two: the one that converts to the other and not
    // back (a derived class over its base, int over long).
    const int to_b = converts(x, pb[i], b.file, b.owner);
    const int to_a = converts(y, pa[i], a.file, a.owner);
    if (to_b == 1 && to_a == 0) {
      better = true;
      continue;
    }
    // The argument's own type is the best target of all.
    if (exact_argument(args[i], x)) {
      better = true;
      continue;
    }
    return false;
  }
  return better;
}

int CSharpTypeIndex::same_parameters(const Overload& a, const Overload& b) {
  const std::vector<std::string_view> pa = java_split_types(a.parameters);
  const std::vector<std::string_view> pb = java_split_types(b.parameters);
  if (pa.size() != pb.size()) return 0;
  int answer = 1;
  for (size_t i = 0; i < pa.size(); ++i) {
    std::string_view x = without_default(pa[i]);
    std::string_view y = without_default(pb[i]);
    if (x == y) {
      // Arrays of any element, and one type with other type arguments, are
      // written alike.
      if (x == "?" || x == "[]" || x.ends_with("<>")) answer = -1;
      continue;
    }
    if (x == "?" || y == "?" || x.ends_with('*') != y.ends_with('*')) {
      answer = x.ends_with('*') != y.ends_with('*') ? 0 : -1;
      if (answer == 0) return 0;
      continue;
    }
    const TypeRef tx = resolve(a.file, a.owner, x);
    const TypeRef ty = resolve(b.file, b.owner, y);
    if (tx.kind == TypeLookup::Found && ty.kind == TypeLookup::Found) {
      if (tx.type != ty.type) return 0;
    } else if (tx.kind == TypeLookup::Outside && ty.kind == TypeLookup::Outside) {
      // Outside types written otherwise: two predefined keywords differ, as
      // do names of different last segments; a name and a keyword differ
      // unless the name is the keyword's type's (Int32 and int).
      const bool px = csharp_is_predefined(x);
      const bool py = csharp_is_predefined(y);
      if (px && py) return 0;
      if (px != py) {
        if (!csharp_may_name_predefined(px ? y : x)) return 0;
      } else if (last_segment(x) != last_segment(y)) {
        return 0;
      }
      answer = -1;
    } else if (tx.kind != ty.kind && tx.kind != TypeLookup::Unknown && ty.kind != TypeLookup::Unknown) {
      return 0;
    } else {
      answer = -1;
    }
  }
  return answer;
}

bool CSharpTypeIndex::may_bind_other_overload(const CSharpMethodRef& m, std::string_view name, int arguments,
                                              int32_t from) {
  if (m.kind != TypeLookup::Found || m.owner < 0 || arguments <= 0) return false;
  const bool from_inside = from >= 0 && is_nested_in(from, m.owner);
  auto key_of = [&](std::string& key) {
    key.clear();
    append_key_bytes(key, m.owner);
    append_key_bytes(key, arguments);
    key += static_cast<char>(from_inside ? 1 : 0);
    key.append(name);
    return std::string_view(key);
  };
  return remembered(other_overloads_, key_of,
                    [&] { return other_overload_uncached(m.owner, name, arguments, from_inside); });
}

bool CSharpTypeIndex::other_overload_uncached(int32_t owner, std::string_view name, int arguments,
                                              bool from_inside) {
  // Comparing every overload of the type's with every one of a base's
  // costs their product: past this many comparisons the answer is "may".
  constexpr size_t kMostComparisons = 4096;
  size_t comparisons = 0;
  std::vector<Overload> own;  // the type's overloads of the count
  parser::StringMap<bool> own_lists;
  bool other = false;  // a base's overload of the count none of them is
  walk_chain(owner, false, [&](int32_t t, bool first) {
    const MethodRun* run = type_methods_.find(t, name);
    if (!run) return false;
    for (uint32_t at = run->first; at != kNoMethod && !other; at = methods_declared_[at].next) {
      const Method& method = methods_declared_[at];
      if (method.is_private && !(first && from_inside)) continue;
      for (const std::string& list : method.parameters) {
        const Overload o{list, method.file, t, &method};
        std::vector<std::string_view> params = java_split_types(list);
        const size_t required = static_cast<size_t>(std::count_if(
            params.begin(), params.end(), [](std::string_view p) { return !p.ends_with('=') && !p.ends_with('*'); }));
        const bool varargs = !params.empty() && params.back().ends_with('*');
        const size_t count = static_cast<size_t>(arguments);
        if (count < required || (!varargs && count > params.size())) continue;
        if (first) {
          own.push_back(o);
          own_lists.insert_or_assign(list, true);
          continue;
        }
        // A list written alike is the one the type overrides (arrays and
        // type arguments are not told apart, but an override repeats them).
        if (own_lists.contains(list)) continue;
        comparisons += own.size();
        if (comparisons > kMostComparisons ||
            std::none_of(own.begin(), own.end(), [&](const Overload& mine) { return same_parameters(mine, o) == 1; }))
          other = true;
        if (other) break;
      }
    }
    return other;
  });
  return other;
}

CSharpMethodRef CSharpTypeIndex::bound_overload(int32_t type, std::string_view name, int32_t from,
                                                std::span<const CSharpArgument> args, int type_arguments,
                                                bool bases_only) {
  if (args.empty()) return {};
  for (const CSharpArgument& a : args)
    if (a.type.kind == TypeLookup::Unknown) return {};
  const bool from_inside = from >= 0 && is_nested_in(from, type);
  auto key_of = [&](std::string& key) {
    key.clear();
    append_key_bytes(key, type);
    append_key_bytes(key, type_arguments);
    key += static_cast<char>((bases_only ? 1 : 0) | (from_inside ? 2 : 0));
    for (const CSharpArgument& a : args) {
      append_key_bytes(key, a.type.kind);
      append_key_bytes(key, a.type.type);
      append_key_bytes(key, static_cast<uint32_t>(a.outside.size()));
      key.append(a.outside);
    }
    key.append(name);
    return std::string_view(key);
  };
  return remembered(bound_, key_of, [&] {
    return bound_overload_uncached(type, name, from_inside, args, type_arguments, bases_only);
  });
}

CSharpMethodRef CSharpTypeIndex::bound_overload_uncached(int32_t type, std::string_view name, bool from_inside,
                                                         std::span<const CSharpArgument> args, int type_arguments,
                                                         bool bases_only) {
  std::vector<Overload> applicable;
  std::vector<Overload> overrides;  // of the types walked before the one that decides
  bool undecided = false;
  bool maybe = false;  // an overload of the deciding type may take the arguments
  bool leaves = false;  // a base class walked before it is not the repository's
  ChainEnd end = walk_chain(type, bases_only, [&](int32_t t, bool own) {
    if (const MethodRun* run = type_methods_.find(t, name)) {
      for (uint32_t at = run->first; at != kNoMethod; at = methods_declared_[at].next) {
        const Method& method = methods_declared_[at];
        if (method.is_private && !(own && from_inside)) continue;
        if (method.parameters.empty()) {
          // A single method without parameters takes no arguments.
          continue;
        }
        const bool generics_known = method.generics.size() == method.parameters.size();
        for (size_t i = 0; i < method.parameters.size(); ++i) {
          const Overload o{method.parameters[i], method.file, t, &method};
          if (i < method.overrides.size() && method.overrides[i] == '1') {
            overrides.push_back(o);
            continue;
          }
          if (type_arguments > 0) {
            if (!generics_known) {
              undecided = true;
              continue;
            }
            if (method.generics[i] != type_arguments) continue;
          }
          const int takes = overload_takes(o.parameters, 0, method.file, t, args, nullptr);
          if (takes == 1) applicable.push_back(o);
          else if (takes < 0) maybe = true;
        }
      }
    }
    if (undecided || maybe || !applicable.empty()) return true;
    // A base outside the repository, or one the files do not decide, may
    // declare an overload that takes the arguments before any further base.
    for (const Base& b : types_[t].bases)
      if (!b.implements && resolve(b.file, t, b.written).kind != TypeLookup::Found) leaves = true;
    return false;
  });
  // Comparing each applicable overload with each other costs the square
  // of their number: past a few dozen the choice is left undecided.
  constexpr size_t kMostApplicable = 64;
  if (undecided || leaves || applicable.empty() || end.found < 0 || applicable.size() > kMostApplicable) return {};
  // The one better than every other; beside one that may take the
  // arguments (an int constant a byte parameter), only the one whose
  // parameters are the arguments' own types, which is better than any.
  const Overload* chosen = nullptr;
  if (maybe) {
    for (const Overload& a : applicable)
      if (exact_overload(a, args)) {
        if (chosen) return {};
        chosen = &a;
      }
    applicable.clear();
  }
  for (const Overload& a : applicable) {
    bool best = true;
    for (const Overload& b : applicable)
      if (&a != &b && !better_overload(a, b, args)) best = false;
    if (best) {
      chosen = &a;
      break;
    }
  }
  if (!chosen) return {};
  // The node: the nearest type's from the receiver's that overrides it;
  // one that may override it before that one leaves it undecided.
  const Method* node = chosen->method;
  int32_t owner = chosen->owner;
  int32_t overriding = -1;  // the first type that may override it
  for (const Overload& o : overrides) {
    const int same = same_parameters(o, *chosen);
    if (same < 0 && overriding < 0) overriding = o.owner;
    if (same == 1) {
      if (overriding >= 0 && overriding != o.owner) return {};
      node = o.method;
      owner = o.owner;
      overriding = -1;
      break;
    }
  }
  if (overriding >= 0) return {};
  CSharpMethodRef out{TypeLookup::Found, owner, &node->qualified, &node->result, node->file};
  out.parameters = &node->parameters;
  return out;
}

}  // namespace holvek
