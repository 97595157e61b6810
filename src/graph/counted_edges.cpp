// counted_edges.cpp: which loaded edge rows count (counted_edges.h).
#include "graph/counted_edges.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "graph/edge_identity.h"

namespace holvek {

namespace {

batch_rows::EdgeKey key_of(const EdgeRow& e) {
  return {e.kind, e.source_qualified, e.target_qualified, e.file_path, e.line};
}

}  // namespace

std::vector<bool> counted_edge_rows(std::span<const EdgeRow> edges) {
  std::vector<bool> counted(edges.size(), true);
  // The rows by the hash of their key and then their place: rows of one
  // key lie together, the first of them first. Sorting 16-byte pairs keeps
  // memory at that much per row, where a set of keys would hold several
  // words of each.
  std::vector<std::pair<size_t, size_t>> order;
  order.reserve(edges.size());
  batch_rows::EdgeKeyHash hash;
  for (size_t i = 0; i < edges.size(); ++i) order.emplace_back(hash(key_of(edges[i])), i);
  std::sort(order.begin(), order.end());
  for (size_t run = 0; run < order.size();) {
    size_t end = run + 1;
    while (end < order.size() && order[end].first == order[run].first) ++end;
    // Within one hash (nearly always one key), a row repeats an earlier
    // row of the run whose key it equals.
    for (size_t i = run + 1; i < end; ++i)
      for (size_t j = run; j < i; ++j)
        if (counted[order[j].second] && key_of(edges[order[i].second]) == key_of(edges[order[j].second])) {
          counted[order[i].second] = false;
          break;
        }
    run = end;
  }
  return counted;
}

}  // namespace holvek
