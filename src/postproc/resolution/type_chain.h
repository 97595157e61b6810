// type_chain.h: the walk along a type's supertypes shared by the passes that
// resolve calls by declared types (Java, C#, Kotlin): depth first, in the
// order the supertypes are written, each type once, ending at the first type
// the caller accepts. How a written supertype resolves is each language's
// own and comes in as a callback.
#pragma once

#include <algorithm>
#include <array>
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

// The types a walk has yet to visit, the last added first: the first
// `kInPlace` in the walk's own frame, any beyond them on the heap. A pass
// walks a chain for every look-up it does not remember, and a real chain is
// a few types long, so most walks allocate nothing.
class ChainStack {
 public:
  bool empty() const { return count_ == 0 && spilled_.empty(); }
  void push(int32_t type, bool own) {
    if (count_ < kInPlace && spilled_.empty()) in_place_[count_++] = {type, own};
    else spilled_.emplace_back(type, own);
  }
  std::pair<int32_t, bool> pop() {
    if (!spilled_.empty()) {
      auto top = spilled_.back();
      spilled_.pop_back();
      return top;
    }
    return in_place_[--count_];
  }

 private:
  static constexpr size_t kInPlace = 16;
  std::array<std::pair<int32_t, bool>, kInPlace> in_place_;
  size_t count_ = 0;
  std::vector<std::pair<int32_t, bool>> spilled_;
};

// Walks the chain from `type`. `visit(t, own)` accepts type t or not (own:
// t is `type` itself, which with `bases_only` is not visited); `bases(t,
// add)` calls `add(ref)` for each supertype of t from the last written to
// the first, so that the walk meets them in the written order. A ref is the
// language's resolved type name: its `kind` Found (with `type`), Unknown
// (the files do not decide) or Outside (not in the repository).
template <typename Visit, typename Bases>
ChainEnd walk_type_chain(int32_t type, bool bases_only, Visit visit, Bases bases) {
  ChainStack stack;
  stack.push(type, true);
  // A walk visits at most kMaxChainTypes types, so the visited ones fit in
  // place.
  std::array<int32_t, kMaxChainTypes> seen;
  size_t seen_count = 0;
  ChainEnd end;
  auto add = [&](const auto& ref) {
    using Kind = decltype(ref.kind);
    if (ref.kind == Kind::Found) stack.push(ref.type, false);
    else if (ref.kind == Kind::Unknown) end.undecided = true;
    else end.outside_base = true;
  };
  while (!stack.empty()) {
    auto [t, own] = stack.pop();
    if (std::find(seen.begin(), seen.begin() + seen_count, t) != seen.begin() + seen_count) continue;
    if (seen_count == kMaxChainTypes) {
      end.undecided = true;
      return end;
    }
    seen[seen_count++] = t;
    if (!(own && bases_only) && visit(t, own)) {
      end.found = t;
      return end;
    }
    bases(t, add);
  }
  return end;
}

}  // namespace holvek
