// js_star_orders.cpp: the order of a star export search, from a module's own
// JsStarOrder or from its place on a shared star path.
#include "parser/lang/javascript/js_star_orders.h"

#include "parser/lang/javascript/js_star_records.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace holvek::parser {

namespace {

// ---- a module's own order ----------------------------------------------------

JsStarOrder& own_order(JsResolutionCaches& caches, const std::string& module,
                       const std::shared_ptr<const JsModuleExports>& exports) {
  auto it = caches.star_orders.find(module);
  if (it != caches.star_orders.end()) return *it->second;
  auto order = std::make_shared<JsStarOrder>();
  order->modules.push_back(module);
  order->position.emplace(module, 0);
  order->open.push_back(JsStarOrder::Open{exports, 0});
  return *caches.star_orders.emplace(module, std::move(order)).first->second;
}

// Meets the next module of the order, or closes the deepest open one.
void meet_next(const JsResolver& r, JsStarOrder& order) {
  JsStarOrder::Open& deepest = order.open.back();
  if (deepest.next_star == deepest.exports->star_sources.size()) {
    order.open.pop_back();
    return;
  }
  std::string module = deepest.exports->star_sources[deepest.next_star++];
  if (order.position.contains(module)) {
    if (!order.first_repeat) order.first_repeat = static_cast<uint32_t>(order.modules.size());
    return;
  }
  auto at = static_cast<uint32_t>(order.modules.size());
  order.modules.push_back(module);
  order.position.emplace(module, at);
  auto exports = js_module_exports(r, module, true);
  if (!exports) return;
  if (!exports->parsed) {
    if (!order.first_unparsed) order.first_unparsed = at;
    return;
  }
  for (const std::string& name : exports->definitions) order.first_provider.try_emplace(name, at);
  for (const auto& [name, binding] : exports->named_exports) order.first_provider.try_emplace(name, at);
  order.open.push_back(JsStarOrder::Open{std::move(exports), 0});
}

std::optional<uint32_t> own_first_provider(const JsResolver& r, JsStarOrder& order, const std::string& name) {
  auto found = [&]() -> std::optional<uint32_t> {
    auto it = order.first_provider.find(name);
    std::optional<uint32_t> at = it == order.first_provider.end() ? std::nullopt : std::optional(it->second);
    if (order.first_unparsed && (!at || *order.first_unparsed < *at)) at = order.first_unparsed;
    return at;
  };
  while (!found() && !order.open.empty()) meet_next(r, order);
  return found();
}

// ---- star paths ----------------------------------------------------------------

bool single_star(const std::shared_ptr<const JsModuleExports>& exports) {
  return exports && exports->parsed && exports->star_sources.size() == 1;
}

// Adds the names `exports` provides to the path, for the module at `index`
// (the highest index so far, so the lists stay ascending).
void add_providers(JsStarPath& path, uint32_t index, const std::shared_ptr<const JsModuleExports>& exports) {
  if (!exports || !exports->parsed) return;
  auto add = [&](const std::string& name) {
    std::vector<uint32_t>& at = path.providers[name];
    if (at.empty() || at.back() != index) at.push_back(index);
  };
  for (const std::string& name : exports->definitions) add(name);
  for (const auto& [name, binding] : exports->named_exports) add(name);
}

// Puts `run` (modules in search order, each but the last re-exporting the
// next by its one star export) above the path's head, and records where
// each module lies.
void push_run(JsResolutionCaches& caches, uint32_t path_id, const std::vector<std::string>& run,
              const std::vector<std::shared_ptr<const JsModuleExports>>& exports) {
  JsStarPath& path = caches.star_paths[path_id];
  for (size_t j = run.size(); j-- > 0;) {
    auto index = static_cast<uint32_t>(path.modules.size());
    path.modules.push_back(run[j]);
    add_providers(path, index, exports[j]);
    caches.star_path_of.insert_or_assign(run[j], JsStarPathPlace{path_id, index});
  }
}

// The place of `module` (a module of one star export) on a star path, made
// as far as the run from it needs; none when the run reaches a module of
// several star exports or the middle of a known path, whose order is not
// the rest of the run's.
std::optional<JsStarPathPlace> star_path_place(const JsResolver& r, JsResolutionCaches& caches,
                                               const std::string& module,
                                               const std::shared_ptr<const JsModuleExports>& exports) {
  if (auto it = caches.star_path_of.find(module); it != caches.star_path_of.end()) return it->second;
  if (caches.off_star_paths.contains(module)) return std::nullopt;
  std::vector<std::string> run{module};
  // A run that cannot be placed is remembered whole, so that a search from
  // any module of it gives up at once.
  auto give_up = [&]() -> std::optional<JsStarPathPlace> {
    for (std::string& m : run) caches.off_star_paths.insert(std::move(m));
    return std::nullopt;
  };
  std::vector<std::shared_ptr<const JsModuleExports>> run_exports{exports};
  StringMap<uint32_t> in_run{{module, 0}};
  for (;;) {
    const std::string next = run_exports.back()->star_sources[0];
    if (auto seen = in_run.find(next); seen != in_run.end()) {
      // Back to a module of the run: a cycle, closed by the run's last.
      auto id = static_cast<uint32_t>(caches.star_paths.size());
      caches.star_paths.emplace_back().cycle = static_cast<uint32_t>(run.size() - 1 - seen->second);
      push_run(caches, id, run, run_exports);
      break;
    }
    if (auto known = caches.star_path_of.find(next); known != caches.star_path_of.end()) {
      JsStarPathPlace place = known->second;
      if (place.index + 1 != caches.star_paths[place.path].modules.size()) return give_up();
      push_run(caches, place.path, run, run_exports);
      break;
    }
    if (caches.off_star_paths.contains(next)) return give_up();
    auto next_exports = js_module_exports(r, next, true);
    if (single_star(next_exports)) {
      in_run.emplace(next, static_cast<uint32_t>(run.size()));
      run.push_back(next);
      run_exports.push_back(std::move(next_exports));
      continue;
    }
    if (next_exports && next_exports->parsed && !next_exports->star_sources.empty()) return give_up();
    // The run ends at a module without star exports (or unreadable, or
    // unparsed); it is not placed, as other runs may end there too.
    auto id = static_cast<uint32_t>(caches.star_paths.size());
    JsStarPath& path = caches.star_paths.emplace_back();
    path.modules.push_back(next);
    path.end_unparsed = next_exports && !next_exports->parsed;
    add_providers(path, 0, next_exports);
    push_run(caches, id, run, run_exports);
    break;
  }
  return caches.star_path_of.at(module);
}

}  // namespace

// On a path the search from modules[head] meets modules[head] down to
// modules[0], then, on a cycle the head lies on, modules[cycle] down to
// modules[head + 1].
std::optional<uint32_t> JsStarOrderView::position(const std::string& module) const {
  if (record) {
    auto at = js_record_position(*record, module);
    if (!at || *at < lo || *at >= hi) return std::nullopt;
    return static_cast<uint32_t>(*at - lo);
  }
  if (cycle) return js_cycle_position(*cycle, member, module);
  if (general) {
    auto it = general->position.find(module);
    if (it == general->position.end()) return std::nullopt;
    return it->second;
  }
  uint32_t index = 0;
  if (auto it = places->find(module); it != places->end() && it->second.path == path_id) {
    index = it->second.index;
  } else if (!path->cycle && module == path->modules[0]) {
    index = 0;
  } else {
    return std::nullopt;
  }
  if (index <= head) return head - index;
  if (path->cycle && head <= *path->cycle && index <= *path->cycle) return head + 1 + (*path->cycle - index);
  return std::nullopt;
}

const std::string& JsStarOrderView::module_at(uint32_t at) const {
  if (record) return js_record_module_at(*record, lo + at);
  if (cycle) return js_cycle_module_at(*cycle, member, at);
  if (general) return general->modules[at];
  if (at <= head) return path->modules[head - at];
  return path->modules[*path->cycle - (at - head - 1)];
}

// A path's search meets every module of its order before it comes to one
// again: the end of a run has no star export, and on a cycle the one met
// again is the first one met after the whole cycle.
std::optional<uint32_t> JsStarOrderView::first_repeat() const {
  if (record || cycle) return place_repeat;
  if (general) return general->first_repeat;
  return std::nullopt;
}

JsStarOrderView js_star_order(const JsResolver& r, const std::string& module,
                              const std::shared_ptr<const JsModuleExports>& exports) {
  JsResolutionCaches& caches = *r.caches;
  JsStarOrderView view;
  if (single_star(exports)) {
    if (auto place = star_path_place(r, caches, module, exports)) {
      view.path = &caches.star_paths[place->path];
      view.path_id = place->path;
      view.head = place->index;
      view.places = &caches.star_path_of;
      return view;
    }
  }
  if (auto place = js_star_record_place(r, module, exports)) {
    view.place_repeat = place->first_repeat;
    if (place->cycle) {
      view.cycle = &caches.star_cycles[place->id];
      view.member = place->member;
    } else {
      view.record = &caches.star_records[place->id];
      view.lo = place->lo;
      view.hi = place->hi;
    }
    return view;
  }
  view.general = &own_order(caches, module, exports);
  return view;
}

std::optional<uint32_t> js_first_star_provider(const JsResolver& r, JsStarOrderView& order, const std::string& name) {
  if (order.record) {
    std::optional<int64_t> at = js_record_first(*order.record, &name, order.lo + 1, order.hi);
    std::optional<int64_t> unparsed = js_record_first(*order.record, nullptr, order.lo + 1, order.hi);
    if (unparsed && (!at || *unparsed < *at)) at = unparsed;
    if (!at) return std::nullopt;
    return static_cast<uint32_t>(*at - order.lo);
  }
  if (order.cycle) return js_cycle_first_provider(*order.cycle, order.member, name);
  if (order.general) return own_first_provider(r, *order.general, name);
  const JsStarPath& path = *order.path;
  const uint32_t head = order.head;
  if (auto it = path.providers.find(name); it != path.providers.end()) {
    const std::vector<uint32_t>& at = it->second;
    // The nearest below the head, then on a cycle the highest above it.
    auto below = std::lower_bound(at.begin(), at.end(), head);
    if (below != at.begin()) return head - *std::prev(below);
    if (path.cycle && head <= *path.cycle) {
      auto above = std::upper_bound(at.begin(), at.end(), *path.cycle);
      if (above != at.begin() && *std::prev(above) > head) return head + 1 + (*path.cycle - *std::prev(above));
    }
  }
  if (path.end_unparsed) return head;
  return std::nullopt;
}

}  // namespace holvek::parser
