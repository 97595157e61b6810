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
// the last one's the first). Each member's side order is met in full, so
// making it costs the side orders' sizes together.
uint32_t make_cycle(const JsResolver& r, JsResolutionCaches& caches, const std::vector<std::string>& members,
                    const std::vector<Exports>& exports) {
  JsStarCycle cycle;
  const auto k = static_cast<uint32_t>(members.size());
  cycle.members = members;
  auto add_member = [](JsStarCycle::Providers& providers, uint32_t j) {
    if (providers.members.empty() || providers.members.back() != j) providers.members.push_back(j);
  };
  auto add_side = [](JsStarCycle::Providers& providers, uint32_t member, uint32_t at) {
    if (providers.sides.empty() || providers.sides.back().member != member) providers.sides.push_back({member, at});
  };
  for (uint32_t j = 0; j < k; ++j) {
    cycle.member_index.emplace(members[j], j);
    const Exports& found = exports[j];
    for (const std::string& name : found->definitions) add_member(cycle.providers[name], j);
    for (const auto& [name, binding] : found->named_exports) add_member(cycle.providers[name], j);
  }
  cycle.side_start.assign(k + 1, 0);
  for (uint32_t i = 0; i < k; ++i) {
    const auto start = static_cast<uint32_t>(cycle.sides.size());
    cycle.side_start[i] = start;
    search_stars(
        r, exports[i], 1,
        [&](const std::string& m) {
          if (cycle.member_index.contains(m)) return true;
          auto it = cycle.side_place.find(m);
          return it != cycle.side_place.end() && cycle.places[it->second].back().member == i;
        },
        [&](const std::string& m, const Exports& found) {
          const auto at = static_cast<uint32_t>(cycle.sides.size()) - start;
          auto [it, added] = cycle.side_place.try_emplace(m, static_cast<uint32_t>(cycle.places.size()));
          if (added) cycle.places.emplace_back();
          cycle.places[it->second].push_back({i, at});
          cycle.sides.push_back(m);
          if (!found) return true;
          if (!found->parsed) {
            add_side(cycle.unparsed, i, at);
            return true;
          }
          for (const std::string& name : found->definitions) add_side(cycle.providers[name], i, at);
          for (const auto& [name, binding] : found->named_exports) add_side(cycle.providers[name], i, at);
          return true;
        });
  }
  cycle.side_start[k] = static_cast<uint32_t>(cycle.sides.size());
  for (uint32_t place = 0; place < cycle.places.size(); ++place)
    if (cycle.places[place].size() > 1) cycle.shared.push_back(place);
  cycle.shared_in.resize(k);
  cycle.private_before.assign(k + 1, 0);
  for (uint32_t i = 0; i < k; ++i) {
    for (uint32_t at = 0; at < cycle.side_start[i + 1] - cycle.side_start[i]; ++at) {
      const uint32_t place = cycle.side_place.find(cycle.sides[cycle.side_start[i] + at])->second;
      if (cycle.places[place].size() > 1) cycle.shared_in[i].push_back({at, place});
    }
    cycle.private_before[i + 1] = cycle.private_before[i] + (cycle.side_start[i + 1] - cycle.side_start[i]) -
                                  static_cast<uint32_t>(cycle.shared_in[i].size());
  }
  caches.star_cycles.push_back(std::move(cycle));
  return static_cast<uint32_t>(caches.star_cycles.size() - 1);
}

// How far member i's side order lies from the start of member j's sides:
// 0 for member j - 1, k - 1 for j itself.
uint32_t turn(uint32_t k, uint32_t j, uint32_t i) { return (j + k - 1 - i) % k; }

// Of an ascending list of members, the one whose side order member j's
// search comes to first: the largest below j, else the largest.
template <class T, class Member>
const T& first_turn(const std::vector<T>& list, uint32_t j, Member member) {
  auto past = std::partition_point(list.begin(), list.end(), [&](const T& e) { return member(e) < j; });
  return past == list.begin() ? list.back() : *std::prev(past);
}

uint32_t place_turn(const JsStarCycle& cycle, uint32_t j, uint32_t place) {
  const auto k = static_cast<uint32_t>(cycle.members.size());
  const auto& p = first_turn(cycle.places[place], j, [](const JsStarCycle::Place& e) { return e.member; });
  return turn(k, j, p.member);
}

// How many modules of member i's side order before index `before` member
// j's search met in an earlier side order.
uint32_t met_earlier(const JsStarCycle& cycle, uint32_t j, uint32_t i, uint32_t before) {
  const auto k = static_cast<uint32_t>(cycle.members.size());
  const uint32_t own = turn(k, j, i);
  uint32_t n = 0;
  for (const JsStarCycle::Shared& s : cycle.shared_in[i]) {
    if (s.at >= before) break;
    if (place_turn(cycle, j, s.place) < own) ++n;
  }
  return n;
}

// Where member i's side order, less what was met earlier, begins among
// member j's side modules: the modules of the side orders before it.
uint32_t side_offset(const JsStarCycle& cycle, uint32_t j, uint32_t i) {
  const auto k = static_cast<uint32_t>(cycle.members.size());
  const uint32_t own = turn(k, j, i);
  if (own == 0) return 0;
  // The members i + 1 to j - 1, round the cycle.
  const std::vector<uint32_t>& before = cycle.private_before;
  uint32_t n = i < j ? before[j] - before[i + 1] : (before[k] - before[i + 1]) + before[j];
  for (uint32_t place : cycle.shared)
    if (place_turn(cycle, j, place) < own) ++n;
  return n;
}

uint32_t side_position(const JsStarCycle& cycle, uint32_t j, uint32_t i, uint32_t at) {
  const auto k = static_cast<uint32_t>(cycle.members.size());
  return k + side_offset(cycle, j, i) + at - met_earlier(cycle, j, i, at);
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
    const uint32_t id = make_cycle(r, caches, members, member_exports);
    // A member's search meets every member, then comes back to itself.
    const auto k = static_cast<uint32_t>(members.size());
    for (size_t j = 0; j < members.size(); ++j)
      caches.star_record_of.insert_or_assign(members[j],
                                             JsStarRecordPlace{true, id, 0, 0, static_cast<uint32_t>(j), k});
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
  auto it = cycle.side_place.find(module);
  if (it == cycle.side_place.end()) return std::nullopt;
  const auto& p = first_turn(cycle.places[it->second], member, [](const JsStarCycle::Place& e) { return e.member; });
  return side_position(cycle, member, p.member, p.at);
}

const std::string& js_cycle_module_at(const JsStarCycle& cycle, uint32_t member, uint32_t at) {
  const auto k = static_cast<uint32_t>(cycle.members.size());
  if (at < k) return cycle.members[(member + at) % k];
  const uint32_t side = at - k;
  // The last side order, in the search's turn, that begins at or before
  // `side` (an empty one begins where the next does).
  uint32_t lo = 0, hi = k - 1;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo + 1) / 2;
    if (side_offset(cycle, member, (member + 2 * k - 1 - mid) % k) <= side)
      lo = mid;
    else
      hi = mid - 1;
  }
  const uint32_t i = (member + 2 * k - 1 - lo) % k;
  const uint32_t own = turn(k, member, i);
  // The index in member i's side order of the kept module `side - offset`.
  uint32_t index = side - side_offset(cycle, member, i);
  for (const JsStarCycle::Shared& s : cycle.shared_in[i]) {
    if (s.at > index) break;
    if (place_turn(cycle, member, s.place) < own) ++index;
  }
  return cycle.sides[cycle.side_start[i] + index];
}

std::optional<uint32_t> js_cycle_first_provider(const JsStarCycle& cycle, uint32_t member, const std::string& name) {
  const auto k = static_cast<uint32_t>(cycle.members.size());
  std::optional<uint32_t> best;
  auto consider = [&](const JsStarCycle::Providers& providers) {
    // Members after this one, round the cycle (the member itself is
    // position 0, left out); they come before every side module.
    if (auto m = first_round_from(providers.members, (member + 1) % k); m && *m != member) {
      uint32_t at = (*m + k - member) % k;
      if (!best || at < *best) best = at;
      return;
    }
    if (providers.sides.empty()) return;
    // The side order the search comes to first among those holding one;
    // its first is met there, as no earlier side order holds it.
    const auto& p = first_turn(providers.sides, member, [](const JsStarCycle::Place& e) { return e.member; });
    uint32_t at = side_position(cycle, member, p.member, p.at);
    if (!best || at < *best) best = at;
  };
  if (auto it = cycle.providers.find(name); it != cycle.providers.end()) consider(it->second);
  consider(cycle.unparsed);
  return best;
}

}  // namespace holvek::parser
