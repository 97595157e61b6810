// callee_order.cpp: sorting the callees of every node of a flow graph into
// their canonical order, in linear time.
#include "graph/flows/callee_order.h"

#include <algorithm>

namespace holvek {

namespace {

// One stable counting pass of `entries` by `digit` (below `buckets`),
// through `scratch`. A pass whose digit is the same for every entry moves
// nothing.
template <class Digit>
void counting_pass(std::vector<CalleeEntry>& entries, std::vector<CalleeEntry>& scratch, size_t buckets,
                   Digit digit) {
  std::vector<size_t> start(buckets + 1, 0);
  for (const CalleeEntry& e : entries) ++start[digit(e) + 1];
  if (std::any_of(start.begin() + 1, start.end(), [&](size_t n) { return n == entries.size(); })) return;
  for (size_t i = 0; i < buckets; ++i) start[i + 1] += start[i];
  scratch.resize(entries.size());
  for (const CalleeEntry& e : entries) scratch[start[digit(e)]++] = e;
  entries.swap(scratch);
}

}  // namespace

void order_callees(std::vector<CalleeEntry>& entries, size_t node_count,
                   const std::function<std::string_view(uint32_t)>& name_of) {
  if (entries.size() < 2) return;
  std::vector<CalleeEntry> scratch;
  // Least significant first: the key's bytes, the line's, then the node.
  for (unsigned shift = 0; shift < 64; shift += 8)
    counting_pass(entries, scratch, 256, [shift](const CalleeEntry& e) { return (e.key >> shift) & 0xff; });
  for (unsigned shift = 0; shift < 32; shift += 8)
    counting_pass(entries, scratch, 256, [shift](const CalleeEntry& e) { return (e.line >> shift) & 0xffu; });
  counting_pass(entries, scratch, node_count, [](const CalleeEntry& e) { return e.node; });

  // Two names of one hash on one line of one node: by name.
  auto same_place = [](const CalleeEntry& a, const CalleeEntry& b) {
    return a.node == b.node && a.line == b.line && a.key == b.key;
  };
  for (size_t i = 0; i + 1 < entries.size();) {
    size_t end = i + 1;
    while (end < entries.size() && same_place(entries[i], entries[end])) ++end;
    if (end - i > 1)
      std::sort(entries.begin() + static_cast<std::ptrdiff_t>(i), entries.begin() + static_cast<std::ptrdiff_t>(end),
                [&](const CalleeEntry& a, const CalleeEntry& b) { return name_of(a.callee) < name_of(b.callee); });
    i = end;
  }
}

}  // namespace holvek
