// js_star_records.h: star search orders shared by modules whose first star
// export leads to a module with star exports of its own.
//
// A search of star exports from module m meets m, then, depth first, what
// the search from its first star source meets, then what its other star
// sources add. When no module met below the first star source leads back
// to m, that middle part is exactly the first star source's own order, so
// the order of m is the order below with m in front and a tail after it:
// a run of such modules (a tower of barrels, each re-exporting the next and
// a few others) shares one JsStarRecord, each module's order a range of it,
// and a module whose first star source is already inside someone else's
// range reads that range through a record of its own (JsStarRecord::base).
// A cycle of modules linked by their first star exports shares one
// JsStarCycle whatever their other star exports reach: each member's order
// is the members round from it, then the members' side orders in the turn
// its search comes to them, each less what an earlier one met (a module
// several members reach counts in the first). Both give the order the
// search one by one would meet (js_resolution_caches.h, JsStarOrder); a
// module none of them can serve keeps a JsStarOrder of its own.
//
// Building a module's record meets every module its order holds beyond its
// first star source's, once per module and call, and a cycle's meets each
// member's side order once; the chain of first star sources is followed on
// an explicit list, not by recursion. A cycle's look-ups cost a binary
// search and a pass over the modules several members reach.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "parser/lang/javascript/js.h"

namespace holvek::parser {

// Where the order of `module` (parsed, with star exports `exports`) lies
// in the call's records, made as far as needed; none when its first star
// source has no star exports of its own (its own JsStarOrder costs no more)
// or no record can serve it.
std::optional<JsStarRecordPlace> js_star_record_place(const JsResolver& r, const std::string& module,
                                                      const std::shared_ptr<const JsModuleExports>& exports);

// The position of `module` in `record`, in the record's own numbering
// (its base read through); none when the record does not hold it.
std::optional<int64_t> js_record_position(const JsStarRecord& record, const std::string& module);
// The module at a position of `record`.
const std::string& js_record_module_at(const JsStarRecord& record, int64_t at);
// The first position in [from, to) whose module provides `name` (defines
// it or exports it by name), or, with a null `name`, came back unparsed.
std::optional<int64_t> js_record_first(const JsStarRecord& record, const std::string* name, int64_t from, int64_t to);

// The same for the order of member `member` of a cycle, positions counted
// from the member (position 0).
std::optional<uint32_t> js_cycle_position(const JsStarCycle& cycle, uint32_t member, const std::string& module);
const std::string& js_cycle_module_at(const JsStarCycle& cycle, uint32_t member, uint32_t at);
// The first position after 0 that provides `name` or came back unparsed.
std::optional<uint32_t> js_cycle_first_provider(const JsStarCycle& cycle, uint32_t member, const std::string& name);

}  // namespace holvek::parser
