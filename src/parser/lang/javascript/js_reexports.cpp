// js_reexports.cpp: following an exported name through the modules that
// re-export it.
//
// (module, name) leads to the module itself when it defines the name or
// cannot re-export, through a named re-export to the name it renames in
// its source module, and otherwise through the star exports in their
// order: depth first, the first star source that leads anywhere wins. One
// walk keeps the (module, name) pairs it has entered, and a pair entered
// again leads nowhere, which ends every cycle.
//
// Without caches the walk enters the star sources one by one. With the
// call's caches it costs what the answer needs rather than what lies before
// it: a star search from a module meets the same modules in the same order
// for every name (JsStarOrder), so the first module on it that defines or
// names the name is looked up, not searched for, and the walk jumps there.
// The jump enters the pairs before it at once; it is taken only when none
// of them was entered earlier in the walk, which is when the search one by
// one would have met the same modules (otherwise the walk searches one by
// one). A name no module on the order provides leads nowhere from there,
// whatever the walk entered before. Whole answers are remembered per
// (module, name): a walk starts with nothing entered, so its answer does
// not depend on when it is asked.
#include <set>
#include <utility>

#include "parser/lang/javascript/js.h"

namespace holvek::parser {

namespace {

std::string qualified_in(std::string_view module, std::string_view name) {
  std::string out(module);
  out += "::";
  out += name;
  return out;
}

// The order of `module` (whose parsed exports are `exports`), made on first use.
JsStarOrder& star_order(JsResolutionCaches& caches, const std::string& module,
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
  if (order.position.contains(module)) return;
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

// The first position after 0 whose module provides `name`, meeting
// modules as far as that takes; none when no module of the order does.
std::optional<uint32_t> first_provider(const JsResolver& r, JsStarOrder& order, const std::string& name) {
  auto found = [&]() -> std::optional<uint32_t> {
    auto it = order.first_provider.find(name);
    std::optional<uint32_t> at = it == order.first_provider.end() ? std::nullopt : std::optional(it->second);
    if (order.first_unparsed && (!at || *order.first_unparsed < *at)) at = order.first_unparsed;
    return at;
  };
  while (!found() && !order.open.empty()) meet_next(r, order);
  return found();
}

// The (module, name) pairs one walk has entered: one by one, and as runs
// of an order's first positions that a jump entered for one name.
class EnteredPairs {
 public:
  bool contains(const std::string& module, const std::string& name) const {
    if (pairs_.contains({name, module})) return true;
    for (const Run& run : runs_) {
      if (run.name != name) continue;
      auto it = run.order->position.find(module);
      if (it != run.order->position.end() && it->second <= run.last) return true;
    }
    return false;
  }
  void enter(const std::string& module, const std::string& name) { pairs_.emplace(name, module); }
  void enter_run(const JsStarOrder& order, const std::string& name, uint32_t last) {
    runs_.push_back(Run{&order, name, last});
  }
  // Whether a module at positions 1 to `last` of `order` was entered with `name`.
  bool meets(const JsStarOrder& order, const std::string& name, uint32_t last) const {
    auto on_order = [&](const std::string& module) {
      auto it = order.position.find(module);
      return it != order.position.end() && it->second >= 1 && it->second <= last;
    };
    for (auto it = pairs_.lower_bound({name, std::string()}); it != pairs_.end() && it->first == name; ++it)
      if (on_order(it->second)) return true;
    for (const Run& run : runs_) {
      if (run.name != name) continue;
      if (run.last < last) {
        for (uint32_t j = 0; j <= run.last; ++j)
          if (on_order(run.order->modules[j])) return true;
      } else {
        for (uint32_t j = 1; j <= last; ++j) {
          auto it = run.order->position.find(order.modules[j]);
          if (it != run.order->position.end() && it->second <= run.last) return true;
        }
      }
    }
    return false;
  }

 private:
  struct Run {
    const JsStarOrder* order;
    std::string name;
    uint32_t last;
  };
  std::set<std::pair<std::string, std::string>> pairs_;  // (name, module)
  std::vector<Run> runs_;
};

// The walk; it keeps its own stack of pending modules.
OptText walk_reexports(const JsResolver& r, const std::string& module_path, const std::string& name) {
  enum class State { Enter, Entered, AfterNamed, Stars };
  struct Frame {
    Frame(std::string m, std::string n, bool need) : module(std::move(m)), name(std::move(n)), need_definitions(need) {}
    std::string module;
    std::string name;
    bool need_definitions;  // a star export asks: the answer "nothing" matters
    State state = State::Enter;
    std::shared_ptr<const JsModuleExports> exports;
    size_t next_star = 0;
    std::string fallback;
  };
  EnteredPairs entered;
  std::vector<Frame> stack;
  stack.emplace_back(module_path, name, false);
  OptText result;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.state == State::AfterNamed) {
      if (!result) result = f.fallback;
      stack.pop_back();
      continue;
    }
    if (f.state == State::Stars) {
      if (f.next_star == 0 && r.caches && !f.exports->star_sources.empty()) {
        JsStarOrder& order = star_order(*r.caches, f.module, f.exports);
        std::optional<uint32_t> at = first_provider(r, order, f.name);
        if (!at) {
          // Nothing the search could meet provides the name.
          result.reset();
          stack.pop_back();
          continue;
        }
        if (!entered.meets(order, f.name, *at)) {
          entered.enter_run(order, f.name, *at);
          Frame provider(order.modules[*at], f.name, true);
          provider.state = State::Entered;
          stack.pop_back();
          stack.push_back(std::move(provider));
          continue;
        }
      }
      if (f.next_star > 0 && result) {
        stack.pop_back();
        continue;
      }
      if (f.next_star < f.exports->star_sources.size()) {
        Frame next(f.exports->star_sources[f.next_star++], f.name, true);
        stack.push_back(std::move(next));
        continue;
      }
      result.reset();
      stack.pop_back();
      continue;
    }
    result.reset();
    if (f.state == State::Enter) {
      if (entered.contains(f.module, f.name)) {
        stack.pop_back();
        continue;
      }
      entered.enter(f.module, f.name);
    }
    auto exports = js_module_exports(r, f.module, f.need_definitions);
    if (!exports) {
      stack.pop_back();
      continue;
    }
    // A module that cannot re-export answers with its own name; the
    // callers that do not ask for definitions fall back to that anyway.
    if (!exports->parsed || exports->definitions.contains(f.name)) {
      result = qualified_in(f.module, f.name);
      stack.pop_back();
      continue;
    }
    if (auto named = exports->named_exports.find(f.name); named != exports->named_exports.end()) {
      const JsExportBinding& binding = named->second;
      if (!binding.source_module) {
        result = qualified_in(f.module, binding.source_name);
        stack.pop_back();
        continue;
      }
      f.state = State::AfterNamed;
      f.fallback = qualified_in(*binding.source_module, binding.source_name);
      Frame next(*binding.source_module, binding.source_name, false);
      stack.push_back(std::move(next));
      continue;
    }
    f.state = State::Stars;
    f.exports = std::move(exports);
  }
  return result;
}

}  // namespace

OptText follow_js_reexports(const JsResolver& r, const std::string& module_path, const std::string& name) {
  if (!r.caches) return walk_reexports(r, module_path, name);
  std::string key = module_path;
  key += '\0';
  key += name;
  auto& memo = r.caches->reexport_memo;
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  OptText answer = walk_reexports(r, module_path, name);
  memo.emplace(std::move(key), answer);
  return answer;
}

}  // namespace holvek::parser
