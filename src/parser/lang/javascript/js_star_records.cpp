// js_star_records.cpp: shared star search orders, as records of nested
// ranges and as cycles (see js_star_records.h).
#include "parser/lang/javascript/js_star_records.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace holvek::parser {

namespace {

using Exports = std::shared_ptr<const JsModuleExports>;

// A record reads another through its base at most this deep; a module that
// would go deeper keeps an order of its own, so a look-up costs a bounded
// number of steps.
constexpr uint32_t kMaxRecordDepth = 16;

bool has_stars(const Exports& exports) { return exports && exports->parsed && !exports->star_sources.empty(); }

int64_t lowest(const JsStarRecord& record) { return -static_cast<int64_t>(record.front.size()); }
int64_t end_of(const JsStarRecord& record) { return record.base_size + static_cast<int64_t>(record.back.size()); }

// Puts a met module in front of the record or after it, with the names it
// provides.
void add_record_module(JsStarRecord& record, const std::string& module, const Exports& exports, bool in_front) {
  int64_t at = 0;
  if (in_front) {
    record.front.push_back(module);
    at = lowest(record);
  } else {
    at = end_of(record);
    record.back.push_back(module);
  }
  record.position.emplace(module, at);
  if (!exports) return;
  auto add = [&](JsStarRecord::Positions& positions) {
    std::vector<int64_t>& list = in_front ? positions.front : positions.back;
    if (list.empty() || list.back() != at) list.push_back(at);
  };
  if (!exports->parsed) {
    add(record.unparsed);
    return;
  }
  for (const std::string& name : exports->definitions) add(record.providers[name]);
  for (const auto& [name, binding] : exports->named_exports) add(record.providers[name]);
}

// Meets, depth first, what the star sources of `exports` from index `first`
// on lead to, passing over the modules `met` already holds; `meet` takes
// each new module with its exports (null when unreadable) and says whether
// the search goes on (false stops it, and the whole search). The order is
// the one JsStarOrder meets.
template <class Met, class Meet>
bool search_stars(const JsResolver& r, const Exports& exports, size_t first, Met&& met, Meet&& meet) {
  struct Open {
    Exports exports;
    size_t next_star;
  };
  std::vector<Open> open{Open{exports, first}};
  while (!open.empty()) {
    Open& deepest = open.back();
    if (deepest.next_star >= deepest.exports->star_sources.size()) {
      open.pop_back();
      continue;
    }
    std::string module = deepest.exports->star_sources[deepest.next_star++];
    if (met(module)) continue;
    Exports found = js_module_exports(r, module, true);
    if (!meet(module, found)) return false;
    if (found && found->parsed) open.push_back(Open{std::move(found), 0});
  }
  return true;
}

// Ends the order of `module` (whose first star source's order is `below`)
// in a record: the record of `below` when that range is all of it, else a
// new record reading `below` as its base. None when `module` lies below
// itself (a cycle through its other star exports) or the base would be too
// deep.
std::optional<JsStarRecordPlace> extend_record(const JsResolver& r, JsResolutionCaches& caches,
                                               const std::string& module, const Exports& exports,
                                               const JsStarRecordPlace& below) {
  JsStarRecord& under = caches.star_records[below.id];
  if (auto at = js_record_position(under, module); at && *at >= below.lo && *at < below.hi) return std::nullopt;
  uint32_t id = below.id;
  if (below.lo != lowest(under) || below.hi != end_of(under)) {
    if (under.depth + 1 > kMaxRecordDepth) return std::nullopt;
    id = static_cast<uint32_t>(caches.star_records.size());
    JsStarRecord& record = caches.star_records.emplace_back();
    record.base = &under;
    record.base_from = below.lo;
    record.base_size = below.hi - below.lo;
    record.depth = under.depth + 1;
  }
  JsStarRecord& record = caches.star_records[id];
  add_record_module(record, module, exports, true);
  const int64_t lo = lowest(record);
  // The search from `module` first meets a module again where the search
  // below does, one later; else, if at all, in the tail.
  std::optional<uint32_t> first_repeat;
  if (below.first_repeat) first_repeat = *below.first_repeat + 1;
  search_stars(
      r, exports, 1,
      [&](const std::string& m) {
        if (!js_record_position(record, m)) return false;
        if (!first_repeat) first_repeat = static_cast<uint32_t>(end_of(record) - lo);
        return true;
      },
      [&](const std::string& m, const Exports& found) {
        add_record_module(record, m, found, false);
        return true;
      });
  return JsStarRecordPlace{false, id, lo, end_of(record), 0, first_repeat};
}

// The cycle record of `members` (each one's first star source the next's,
// the last one's the first), or none when the side orders of two members
// overlap.
std::optional<uint32_t> make_cycle(const JsResolver& r, JsResolutionCaches& caches,
                                   const std::vector<std::string>& members, const std::vector<Exports>& exports) {
  JsStarCycle cycle;
  const auto k = static_cast<uint32_t>(members.size());
  cycle.members = members;
  auto add = [](JsStarCycle::Indices& indices, bool side, uint32_t at) {
    std::vector<uint32_t>& list = side ? indices.sides : indices.members;
    if (list.empty() || list.back() != at) list.push_back(at);
  };
  auto add_names = [&](const Exports& found, bool side, uint32_t at) {
    if (!found) return;
    if (!found->parsed) {
      add(cycle.unparsed, side, at);
      return;
    }
    for (const std::string& name : found->definitions) add(cycle.providers[name], side, at);
    for (const auto& [name, binding] : found->named_exports) add(cycle.providers[name], side, at);
  };
  for (uint32_t j = 0; j < k; ++j) {
    cycle.member_index.emplace(members[j], j);
    add_names(exports[j], false, j);
  }
  cycle.side_start.assign(k, 0);
  bool overlap = false;
  for (uint32_t j = k; j-- > 0;) {
    const auto start = static_cast<uint32_t>(cycle.sides.size());
    cycle.side_start[j] = start;
    bool whole = search_stars(
        r, exports[j], 1,
        [&](const std::string& m) {
          if (cycle.member_index.contains(m)) return true;
          auto it = cycle.side_index.find(m);
          if (it == cycle.side_index.end()) return false;
          if (it->second < start) overlap = true;
          return true;
        },
        [&](const std::string& m, const Exports& found) {
          const auto at = static_cast<uint32_t>(cycle.sides.size());
          cycle.sides.push_back(m);
          cycle.side_index.emplace(m, at);
          add_names(found, true, at);
          return true;
        });
    if (!whole || overlap) return std::nullopt;
  }
  caches.star_cycles.push_back(std::move(cycle));
  return static_cast<uint32_t>(caches.star_cycles.size() - 1);
}

// The smallest entry of an ascending list at or after `from` taken round
// from there (the list read from `from` to its end, then from its start).
std::optional<uint32_t> first_round_from(const std::vector<uint32_t>& list, uint32_t from) {
  if (list.empty()) return std::nullopt;
  auto it = std::lower_bound(list.begin(), list.end(), from);
  return it != list.end() ? *it : list.front();
}

}  // namespace

std::optional<JsStarRecordPlace> js_star_record_place(const JsResolver& r, const std::string& module,
                                                      const std::shared_ptr<const JsModuleExports>& exports) {
  JsResolutionCaches& caches = *r.caches;
  if (auto it = caches.star_record_of.find(module); it != caches.star_record_of.end()) return it->second;
  if (caches.off_star_records.contains(module) || !has_stars(exports)) return std::nullopt;
  // The chain of first star sources down from the module, to a module
  // already placed, to one without star exports, or back to a module of
  // the chain.
  std::vector<std::string> chain{module};
  std::vector<Exports> chain_exports{exports};
  StringMap<size_t> on_chain{{module, 0}};
  std::optional<JsStarRecordPlace> below;
  std::optional<size_t> cycle_from;
  for (;;) {
    const std::string next = chain_exports.back()->star_sources[0];
    if (auto seen = on_chain.find(next); seen != on_chain.end()) {
      cycle_from = seen->second;
      break;
    }
    if (auto known = caches.star_record_of.find(next); known != caches.star_record_of.end()) {
      below = known->second;
      break;
    }
    if (caches.off_star_records.contains(next)) break;
    Exports next_exports = js_module_exports(r, next, true);
    if (has_stars(next_exports)) {
      on_chain.emplace(next, chain.size());
      chain.push_back(next);
      chain_exports.push_back(std::move(next_exports));
      continue;
    }
    // The module's first star source ends the chain at once: its own order
    // serves it as well.
    if (chain.size() == 1) return std::nullopt;
    auto id = static_cast<uint32_t>(caches.star_records.size());
    add_record_module(caches.star_records.emplace_back(), next, next_exports, false);
    below = JsStarRecordPlace{false, id, 0, 1, 0, std::nullopt};
    break;
  }
  // The modules of the chain from `from` up are served by none.
  auto give_up = [&](size_t from) -> std::optional<JsStarRecordPlace> {
    for (size_t j = 0; j < from; ++j) caches.off_star_records.insert(chain[j]);
    return std::nullopt;
  };
  size_t unplaced = chain.size();
  if (cycle_from) {
    std::vector<std::string> members(chain.begin() + static_cast<ptrdiff_t>(*cycle_from), chain.end());
    std::vector<Exports> member_exports(chain_exports.begin() + static_cast<ptrdiff_t>(*cycle_from),
                                        chain_exports.end());
    std::optional<uint32_t> id = make_cycle(r, caches, members, member_exports);
    if (!id) return give_up(chain.size());
    // A member's search meets every member, then comes back to itself.
    const auto k = static_cast<uint32_t>(members.size());
    for (size_t j = 0; j < members.size(); ++j)
      caches.star_record_of.insert_or_assign(members[j],
                                             JsStarRecordPlace{true, *id, 0, 0, static_cast<uint32_t>(j), k});
    if (*cycle_from == 0) return caches.star_record_of.at(module);
    // A module above a cycle would read it as its base, which a record
    // cannot.
    return give_up(*cycle_from);
  }
  if (!below || below->cycle) return give_up(unplaced);
  for (; unplaced-- > 0;) {
    below = extend_record(r, caches, chain[unplaced], chain_exports[unplaced], *below);
    if (!below) return give_up(unplaced + 1);
    caches.star_record_of.insert_or_assign(chain[unplaced], *below);
  }
  return below;
}

std::optional<int64_t> js_record_position(const JsStarRecord& record, const std::string& module) {
  // Positions of the record below map to this one's by `shift`, and count
  // only inside [from, to) (in the numbering of the record looked at).
  const JsStarRecord* at = &record;
  int64_t shift = 0;
  int64_t from = INT64_MIN, to = INT64_MAX;
  while (at) {
    if (auto it = at->position.find(module); it != at->position.end()) {
      if (it->second < from || it->second >= to) return std::nullopt;
      return it->second + shift;
    }
    if (!at->base) return std::nullopt;
    from = std::max<int64_t>(from, 0);
    to = std::min(to, at->base_size);
    if (from >= to) return std::nullopt;
    from += at->base_from;
    to += at->base_from;
    shift -= at->base_from;
    at = at->base;
  }
  return std::nullopt;
}

const std::string& js_record_module_at(const JsStarRecord& record, int64_t at) {
  const JsStarRecord* in = &record;
  for (;;) {
    if (at < 0) return in->front[static_cast<size_t>(-at - 1)];
    if (at >= in->base_size) return in->back[static_cast<size_t>(at - in->base_size)];
    at += in->base_from;
    in = in->base;
  }
}

std::optional<int64_t> js_record_first(const JsStarRecord& record, const std::string* name, int64_t from, int64_t to) {
  // Front positions come before the base's, the base's before the back's:
  // a front hit answers at once; a back hit counts when nothing below it
  // answers, the deepest one first.
  std::optional<int64_t> after;  // the hit in a back list above, in `record`'s numbering
  const JsStarRecord* at = &record;
  int64_t shift = 0;
  while (at && from < to) {
    const JsStarRecord::Positions* positions = nullptr;
    if (name) {
      auto it = at->providers.find(*name);
      if (it != at->providers.end()) positions = &it->second;
    } else {
      positions = &at->unparsed;
    }
    if (positions) {
      // Front positions are held in descending order: those at or after
      // `from` come first, the last of them is the earliest.
      const std::vector<int64_t>& front = positions->front;
      auto past = std::partition_point(front.begin(), front.end(), [&](int64_t p) { return p >= from; });
      if (past != front.begin() && *std::prev(past) < std::min<int64_t>(to, 0)) return *std::prev(past) + shift;
      const std::vector<int64_t>& back = positions->back;
      auto hit = std::lower_bound(back.begin(), back.end(), std::max(from, at->base_size));
      if (hit != back.end() && *hit < to) after = *hit + shift;
    }
    if (!at->base) break;
    int64_t base_from = std::max<int64_t>(from, 0), base_to = std::min(to, at->base_size);
    from = base_from + at->base_from;
    to = base_to + at->base_from;
    shift -= at->base_from;
    at = at->base;
  }
  return after;
}

std::optional<uint32_t> js_cycle_position(const JsStarCycle& cycle, uint32_t member, const std::string& module) {
  const auto k = static_cast<uint32_t>(cycle.members.size());
  if (auto it = cycle.member_index.find(module); it != cycle.member_index.end())
    return (it->second + k - member) % k;
  if (auto it = cycle.side_index.find(module); it != cycle.side_index.end()) {
    const auto total = static_cast<uint32_t>(cycle.sides.size());
    const uint32_t start = cycle.side_start[(member + k - 1) % k];
    return k + (it->second + total - start) % total;
  }
  return std::nullopt;
}

const std::string& js_cycle_module_at(const JsStarCycle& cycle, uint32_t member, uint32_t at) {
  const auto k = static_cast<uint32_t>(cycle.members.size());
  if (at < k) return cycle.members[(member + at) % k];
  const auto total = static_cast<uint32_t>(cycle.sides.size());
  const uint32_t start = cycle.side_start[(member + k - 1) % k];
  return cycle.sides[(start + (at - k)) % total];
}

std::optional<uint32_t> js_cycle_first_provider(const JsStarCycle& cycle, uint32_t member, const std::string& name) {
  const auto k = static_cast<uint32_t>(cycle.members.size());
  const auto total = static_cast<uint32_t>(cycle.sides.size());
  const uint32_t start = cycle.side_start[(member + k - 1) % k];
  std::optional<uint32_t> best;
  auto consider = [&](const JsStarCycle::Indices& indices) {
    // Members after this one, round the cycle (the member itself is
    // position 0, left out).
    if (auto m = first_round_from(indices.members, (member + 1) % k); m && *m != member) {
      uint32_t at = (*m + k - member) % k;
      if (!best || at < *best) best = at;
    }
    if (auto s = first_round_from(indices.sides, start)) {
      uint32_t at = k + (*s + total - start) % total;
      if (!best || at < *best) best = at;
    }
  };
  if (auto it = cycle.providers.find(name); it != cycle.providers.end()) consider(it->second);
  consider(cycle.unparsed);
  return best;
}

}  // namespace holvek::parser
