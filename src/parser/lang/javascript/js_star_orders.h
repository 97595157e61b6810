// js_star_orders.h: the order in which a search of star exports from one
// module meets the modules below it, and the first of them that provides a
// name.
//
// A module of one star export whose run of single star exports ends at a
// module without star exports, or comes back to itself, is searched along
// a shared JsStarPath: every module of a barrel chain reads the same record
// instead of making an order of its own, so a chain of n levels costs n
// however many levels a search starts from. A module whose first star
// source has star exports of its own reads its order from a shared record
// or cycle (js_star_records.h). Any other module has its own JsStarOrder,
// met lazily. All give the same order (js_resolution_caches.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "parser/lang/javascript/js.h"

namespace holvek::parser {

// The order of one module's star search: either its own JsStarOrder or
// its place on a star path. Position 0 is the module itself.
struct JsStarOrderView {
  JsStarOrder* general = nullptr;
  const JsStarPath* path = nullptr;
  uint32_t path_id = 0;
  uint32_t head = 0;  // the module's index in path->modules
  const StringMap<JsStarPathPlace>* places = nullptr;
  // Or a range [lo, hi) of a record, lo the module itself.
  const JsStarRecord* record = nullptr;
  int64_t lo = 0, hi = 0;
  // Or a member of a cycle.
  const JsStarCycle* cycle = nullptr;
  uint32_t member = 0;
  // The record's or cycle's JsStarRecordPlace::first_repeat.
  std::optional<uint32_t> place_repeat;

  // The module's position in the order, or none when the search does not
  // meet it; for a JsStarOrder only modules already met are known.
  std::optional<uint32_t> position(const std::string& module) const;
  // The module at a position already met.
  const std::string& module_at(uint32_t at) const;
  // How many modules the search meets before it first comes to a module it
  // has met already (none: it never does); for a JsStarOrder, known once
  // the search has met as far as the position it is compared with.
  std::optional<uint32_t> first_repeat() const;
};

// The order of `module`, whose parsed exports are `exports` (with star
// sources), made or found in the call's caches.
JsStarOrderView js_star_order(const JsResolver& r, const std::string& module,
                              const std::shared_ptr<const JsModuleExports>& exports);

// The first position after 0 whose module provides `name` (defines it,
// exports it by name, or came back unparsed); none when no module of the
// order does.
std::optional<uint32_t> js_first_star_provider(const JsResolver& r, JsStarOrderView& order, const std::string& name);

}  // namespace holvek::parser
