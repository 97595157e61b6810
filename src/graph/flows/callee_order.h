// callee_order.h: the order in which a flow node's callees are listed.
//
// Tracing stops at a flow's node bound, so which nodes a capped flow holds
// follows the order of each node's callees. That order is taken from what
// the stored graph says, never from row ids or the order rows were read in:
// by the line of the call (the first, when the node calls the callee more
// than once), then by a fixed hash of the callee's qualified name, then by
// the name itself. A full build and an update that loads only part of the
// graph therefore list the same callees alike, and trace the same flows.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace holvek {

// One callee of one node: node and callee are node indexes of the graph.
struct CalleeEntry {
  uint64_t key = 0;  // fnv1a_64 of the callee's qualified name (core/fnv1a.h)
  uint32_t node = 0;
  uint32_t callee = 0;
  uint32_t line = 0;
};

// Sorts `entries` by node, line, key and then the callee's name
// (`name_of(callee)`), in time linear in their number and node_count:
// stable radix passes over the key and line bytes and the node, then a sort
// of the runs whose node, line and key are all equal (two names of one
// hash).
void order_callees(std::vector<CalleeEntry>& entries, size_t node_count,
                   const std::function<std::string_view(uint32_t)>& name_of);

}  // namespace holvek
