// type_arguments.h: what a generic base's type parameter stands for on a
// value of a class deriving from it, read up the supertype clauses between
// them (`class A : Base<X>`: Base's `fun get(): T` gives an X on an A). The
// walk is shared by the passes whose walkers record each class's type
// parameters and each supertype's type arguments as written (Java, Kotlin);
// how a written argument resolves stays each language's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "postproc/resolution/type_chain.h"

namespace holvek {

// A type argument as written, with the class whose supertype clause
// writes it (where it is resolved).
struct BoundTypeArgument {
  std::string_view text;
  int32_t scope = -1;
};

// What `owner`'s type parameter `parameter` stands for on a value of class
// `receiver` (owner itself or a class deriving from it): the argument the
// clauses from `receiver` up to `owner` give it; none when no clause gives
// it a written type (a wildcard "?", a receiver of owner's class itself, a
// chain the clauses do not link). `types` answers, for a class t:
//   parameters(t)       its type parameters in order (a range of texts);
//   supers(t)           how many supertypes it names;
//   base(t, i)          the class of the i-th (-1 when none of the repository's);
//   arguments(t, i)     that supertype's type arguments as written, "X,List,?";
//   reaches(t, owner)   whether owner lies along t's supertypes (t included).
// `given`, when not empty, is what the receiver's own type parameters
// stand for (the type arguments its variable's declared type writes).
template <typename Types>
std::optional<BoundTypeArgument> bound_type_argument(Types& types, int32_t receiver, int32_t owner,
                                                     std::string_view parameter,
                                                     std::vector<std::optional<BoundTypeArgument>> given = {}) {
  // What each type parameter of the class `at` stands for, by its place.
  std::vector<std::optional<BoundTypeArgument>> bound = std::move(given);
  int32_t at = receiver;
  for (size_t steps = 0; at >= 0 && steps < kMaxChainTypes; ++steps) {
    if (at == owner) {
      size_t i = 0;
      for (std::string_view p : types.parameters(at)) {
        if (p == parameter) return i < bound.size() ? bound[i] : std::nullopt;
        ++i;
      }
      return std::nullopt;
    }
    // The first supertype, as written, along which owner lies.
    int32_t next = -1;
    size_t via = 0;
    for (size_t i = 0; i < types.supers(at) && next < 0; ++i) {
      const int32_t base = types.base(at, i);
      if (base >= 0 && types.reaches(base, owner)) {
        next = base;
        via = i;
      }
    }
    if (next < 0) return std::nullopt;
    std::vector<std::optional<BoundTypeArgument>> up;
    std::string_view list = types.arguments(at, via);
    while (!list.empty()) {
      const size_t comma = list.find(',');
      const std::string_view argument = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      std::optional<BoundTypeArgument> b = BoundTypeArgument{argument, at};
      // One of this class's own type parameters: what it stands for.
      size_t p = 0;
      for (std::string_view own : types.parameters(at)) {
        if (own == argument) b = p < bound.size() ? bound[p] : std::nullopt;
        ++p;
      }
      if (argument == "?") b.reset();
      up.push_back(b);
    }
    bound = std::move(up);
    at = next;
  }
  return std::nullopt;
}

}  // namespace holvek
