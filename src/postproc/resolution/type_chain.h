// type_chain.h: the walk along a type's supertypes shared by the passes that
// resolve calls by declared types (Java, C#, Kotlin): depth first, in the
// order the supertypes are written, each type once, ending at the first type
// the caller accepts. How a written supertype resolves is each language's
// own and comes in as a callback.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace holvek {

// How a walk along a type's chain ended: at the first type `visit`
// accepted, or having met a base the files do not decide, or one outside
// the repository.
struct ChainEnd {
  int32_t found = -1;
  bool undecided = false;
  bool outside_base = false;
};

// The most types one walk visits: a chain longer than any real one ends the
// walk undecided.
inline constexpr size_t kMaxChainTypes = 64;

// Walks the chain from `type`. `visit(t, own)` accepts type t or not (own:
// t is `type` itself, which with `bases_only` is not visited); `bases(t,
// add)` calls `add(ref)` for each supertype of t from the last written to
// the first, so that the walk meets them in the written order. A ref is the
// language's resolved type name: its `kind` Found (with `type`), Unknown
// (the files do not decide) or Outside (not in the repository).
template <typename Visit, typename Bases>
ChainEnd walk_type_chain(int32_t type, bool bases_only, Visit visit, Bases bases) {
  std::vector<std::pair<int32_t, bool>> stack = {{type, true}};
  std::vector<int32_t> seen;
  ChainEnd end;
  auto add = [&](const auto& ref) {
    using Kind = decltype(ref.kind);
    if (ref.kind == Kind::Found) stack.emplace_back(ref.type, false);
    else if (ref.kind == Kind::Unknown) end.undecided = true;
    else end.outside_base = true;
  };
  while (!stack.empty()) {
    auto [t, own] = stack.back();
    stack.pop_back();
    if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
    if (seen.size() == kMaxChainTypes) {
      end.undecided = true;
      return end;
    }
    seen.push_back(t);
    if (!(own && bases_only) && visit(t, own)) {
      end.found = t;
      return end;
    }
    bases(t, add);
  }
  return end;
}

}  // namespace holvek
