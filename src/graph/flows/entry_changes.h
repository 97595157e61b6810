// entry_changes.h: the nodes whose standing as an entry point may no longer
// match the stored flows.
//
// A node's callers can change without its own file changing: a changed or
// removed file stops or starts calling it. The incremental re-trace asks
// here, over the whole store, which nodes may have lost their last caller
// (they start no stored flow, yet call a stored node) and which stored
// entry points are called now. Both lists are candidates, to be decided on
// a flow graph that holds them with every edge into them.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

struct EntryChanges {
  // Uncalled Function or Test nodes outside test code that call another
  // stored node over CALLS or CROSS_ARTIFACT and start no stored flow.
  std::unordered_set<std::string> uncalled_without_flow;
  // Entry points of stored flows that are the target of a CALLS or
  // CROSS_ARTIFACT edge and that neither their name nor their decorators
  // mark as entry points whatever calls them.
  std::unordered_set<std::string> called_entries;
};

Result<EntryChanges> entry_changes(sql::Connection& conn);

// The same answers restricted to `candidates` (all nodes when null): the
// names whose standing can have changed since the flows were traced (the
// targets of call edges written or removed, and the callers of the changed
// files' nodes). In a store whose flows matched its edges before the
// change, the answers are those of the whole store.
Result<EntryChanges> entry_changes(sql::Connection& conn, const std::vector<std::string>* candidates);

}  // namespace holvek
