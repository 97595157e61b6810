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
// for every name (js_star_orders.h), so the first module on it that defines
// or names the name is looked up, not searched for, and the walk jumps
// there. The jump enters the pairs before it at once; it is taken only when
// none of them was entered earlier in the walk, which is when the search
// one by one would have met the same modules (otherwise the walk searches
// one by one). A name no module on the order provides leads nowhere from
// there, whatever the walk entered before.
//
// Answers are remembered per (module, name) for every pair a walk enters,
// not only the one it starts from, so walks that reach the same pairs
// share them. A pair's answer is remembered when nothing below it met a
// pair entered before it: a walk starting there would have gone the same
// way. It is used inside another walk only when nothing below it met any
// pair twice (JsReexportAnswer::alone); a walk that starts at the pair
// uses it either way.
//
// A jump stands for the search one by one, so it reports what that search
// would have met, not only what the provider's walk meets: when the search
// comes back, before the provider, to a module it has already met (two
// star exports leading to the same module, or one back up the order), the
// walk below the frame met a pair twice and its answer is not `alone`.
// Otherwise an answer found past such a run would be taken inside a walk
// that had entered one of the run's pairs already: searching one by one,
// that walk cuts the pair, goes on to the next star source and may find
// another provider or none, so the answer is not the walk's. Each order
// knows how many modules its search meets before it first comes back to
// one (JsStarOrderView::first_repeat), so a jump checks this with one
// comparison.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>

#include "parser/lang/javascript/js.h"
#include "parser/lang/javascript/js_star_orders.h"

namespace holvek::parser {

namespace {

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

std::string qualified_in(std::string_view module, std::string_view name) {
  std::string out(module);
  out += "::";
  out += name;
  return out;
}

std::string memo_key(bool need_definitions, const std::string& module, const std::string& name) {
  std::string key(1, need_definitions ? '1' : '0');
  key += module;
  key += '\0';
  key += name;
  return key;
}

// The (module, name) pairs one walk has entered, each with the number of
// its entry: one by one, and as runs of an order's first positions that a
// jump entered for one name.
class EnteredPairs {
 public:
  // When the pair was entered, or none.
  std::optional<uint64_t> entry(const std::string& module, const std::string& name) const {
    std::optional<uint64_t> found;
    auto earliest = [&](uint64_t at) { found = found ? std::min(*found, at) : at; };
    if (auto it = pairs_.find({name, module}); it != pairs_.end()) earliest(it->second);
    for (const Run& run : runs_) {
      if (run.name != name) continue;
      auto at = run.order.position(module);
      if (at && *at <= run.last) earliest(run.entry);
    }
    return found;
  }
  void enter(const std::string& module, const std::string& name, uint64_t entry) {
    pairs_.emplace(std::pair{name, module}, entry);
  }
  void enter_run(const JsStarOrderView& order, const std::string& name, uint32_t last, uint64_t entry) {
    runs_.push_back(Run{order, name, last, entry});
  }
  // The earliest entry of a module at positions 1 to `last` of `order`
  // with `name`, or none.
  std::optional<uint64_t> meets(const JsStarOrderView& order, const std::string& name, uint32_t last) const {
    std::optional<uint64_t> found;
    auto earliest = [&](uint64_t at) { found = found ? std::min(*found, at) : at; };
    auto on_order = [&](const std::string& module) {
      auto at = order.position(module);
      return at && *at >= 1 && *at <= last;
    };
    for (auto it = pairs_.lower_bound({name, std::string()}); it != pairs_.end() && it->first.first == name; ++it)
      if (on_order(it->first.second)) earliest(it->second);
    for (const Run& run : runs_) {
      if (run.name != name) continue;
      if (run.last < last) {
        for (uint32_t j = 0; j <= run.last; ++j)
          if (on_order(run.order.module_at(j))) {
            earliest(run.entry);
            break;
          }
      } else {
        for (uint32_t j = 1; j <= last; ++j) {
          auto at = run.order.position(order.module_at(j));
          if (at && *at <= run.last) {
            earliest(run.entry);
            break;
          }
        }
      }
    }
    return found;
  }

 private:
  struct Run {
    JsStarOrderView order;
    std::string name;
    uint32_t last;
    uint64_t entry;
  };
  std::map<std::pair<std::string, std::string>, uint64_t> pairs_;  // (name, module) -> entry
  std::vector<Run> runs_;
};

// The walk; it keeps its own stack of pending modules.
OptText walk_reexports(const JsResolver& r, const std::string& module_path, const std::string& name) {
  enum class State { Enter, Entered, AfterNamed, Stars, AfterJump };
  struct Frame {
    Frame(std::string m, std::string n, bool need) : module(std::move(m)), name(std::move(n)), need_definitions(need) {}
    std::string module;
    std::string name;
    bool need_definitions;  // a star export asks: the answer "nothing" matters
    State state = State::Enter;
    std::shared_ptr<const JsModuleExports> exports;
    size_t next_star = 0;
    std::string fallback;
    // When this frame's pair was entered (none: it was not), the earliest
    // entry of a pair entered before it that the walk below it met, and
    // whether the walk below it met a pair twice.
    uint64_t entry = kNone;
    uint64_t met_before = kNone;
    bool met_twice = false;
  };
  JsResolutionCaches* caches = r.caches;
  EnteredPairs entered;
  uint64_t entries = 0;
  std::vector<Frame> stack;
  stack.emplace_back(module_path, name, false);
  OptText result;
  // Ends the top frame with `result`, remembering its answer when nothing
  // entered before it mattered, and hands what it met to the frame below.
  auto finish = [&]() {
    Frame& f = stack.back();
    if (caches && f.entry != kNone && (f.met_before == kNone || f.met_before >= f.entry))
      caches->reexport_memo.try_emplace(memo_key(f.need_definitions, f.module, f.name),
                                        JsReexportAnswer{result, !f.met_twice});
    uint64_t met_before = f.met_before;
    bool met_twice = f.met_twice;
    stack.pop_back();
    if (!stack.empty()) {
      stack.back().met_before = std::min(stack.back().met_before, met_before);
      stack.back().met_twice = stack.back().met_twice || met_twice;
    }
  };
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.state == State::AfterNamed) {
      if (!result) result = f.fallback;
      finish();
      continue;
    }
    if (f.state == State::AfterJump) {
      finish();
      continue;
    }
    if (f.state == State::Stars) {
      if (f.next_star == 0 && caches && !f.exports->star_sources.empty()) {
        JsStarOrderView order = js_star_order(r, f.module, f.exports);
        std::optional<uint32_t> at = js_first_star_provider(r, order, f.name);
        if (!at) {
          // Nothing the search could meet provides the name.
          result.reset();
          finish();
          continue;
        }
        std::optional<uint64_t> met = entered.meets(order, f.name, *at);
        if (!met) {
          // The search one by one would have come to a module it met
          // before (the frame's own or one of the run's) on its way to the
          // provider: the walk below the frame met a pair twice.
          if (std::optional<uint32_t> repeat = order.first_repeat(); repeat && *repeat <= *at) f.met_twice = true;
          // The provider's own entry comes after the run's, so that what
          // the walk below it meets of the run counts as entered before it.
          entered.enter_run(order, f.name, *at, ++entries);
          Frame provider(order.module_at(*at), f.name, true);
          provider.state = State::Entered;
          provider.entry = ++entries;
          f.state = State::AfterJump;
          stack.push_back(std::move(provider));
          continue;
        }
        f.met_before = std::min(f.met_before, *met);
        f.met_twice = true;
      }
      if (f.next_star > 0 && result) {
        finish();
        continue;
      }
      if (f.next_star < f.exports->star_sources.size()) {
        Frame next(f.exports->star_sources[f.next_star++], f.name, true);
        stack.push_back(std::move(next));
        continue;
      }
      result.reset();
      finish();
      continue;
    }
    result.reset();
    if (f.state == State::Enter) {
      if (auto met = entered.entry(f.module, f.name)) {
        f.met_before = *met;
        f.met_twice = true;
        finish();
        continue;
      }
      if (caches) {
        auto known = caches->reexport_memo.find(memo_key(f.need_definitions, f.module, f.name));
        if (known != caches->reexport_memo.end() && known->second.alone) {
          result = known->second.target;
          finish();
          continue;
        }
      }
      f.entry = ++entries;
      entered.enter(f.module, f.name, f.entry);
    }
    auto exports = js_module_exports(r, f.module, f.need_definitions);
    if (!exports) {
      finish();
      continue;
    }
    // A module that cannot re-export answers with its own name; the
    // callers that do not ask for definitions fall back to that anyway.
    if (!exports->parsed || exports->definitions.contains(f.name)) {
      result = qualified_in(f.module, f.name);
      finish();
      continue;
    }
    if (auto named = exports->named_exports.find(f.name); named != exports->named_exports.end()) {
      const JsExportBinding& binding = named->second;
      if (!binding.source_module) {
        result = qualified_in(f.module, binding.source_name);
        finish();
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
  if (r.caches) {
    auto& memo = r.caches->reexport_memo;
    if (auto it = memo.find(memo_key(false, module_path, name)); it != memo.end()) return it->second.target;
  }
  return walk_reexports(r, module_path, name);
}

}  // namespace holvek::parser
