// edge_dedup.cpp: the last step of the Markdown and Terraform extractors,
// which find one relation from several passes: drops the repeats of an
// edge list by kind, source, target and line, keeping the first of each
// (with its own extra) and the order of the rest.
//
// The edges seen are kept as positions in an open-addressing table sized
// once for the whole list, and compared field by field: no key string is
// built and nothing is allocated per edge.
#include <bit>
#include <functional>

#include "parser/lang/markdown/markdown.h"

namespace holvek::parser {

namespace {

size_t edge_key_hash(const ParsedEdge& e) {
  std::hash<std::string_view> h;
  size_t x = h(e.source);
  x = x * 0x9E3779B97F4A7C15ull ^ h(e.target);
  x = x * 0x9E3779B97F4A7C15ull ^ static_cast<size_t>(e.line);
  x = x * 0x9E3779B97F4A7C15ull ^ static_cast<size_t>(e.kind);
  return x ^ (x >> 29);
}

bool same_edge_key(const ParsedEdge& a, const ParsedEdge& b) {
  return a.kind == b.kind && a.line == b.line && a.source == b.source && a.target == b.target;
}

}  // namespace

std::vector<ParsedEdge> dedup_edges(std::vector<ParsedEdge> edges) {
  if (edges.size() < 2) return edges;
  // At most half full: a probe ends after a few slots.
  const size_t capacity = std::bit_ceil(edges.size() * 2);
  const size_t mask = capacity - 1;
  constexpr size_t kEmpty = static_cast<size_t>(-1);
  std::vector<size_t> slots(capacity, kEmpty);  // positions in `edges` of the first of each key
  std::vector<bool> keep(edges.size(), false);
  for (size_t i = 0; i < edges.size(); ++i) {
    size_t s = edge_key_hash(edges[i]) & mask;
    while (slots[s] != kEmpty && !same_edge_key(edges[slots[s]], edges[i])) s = (s + 1) & mask;
    if (slots[s] != kEmpty) continue;
    slots[s] = i;
    keep[i] = true;
  }
  size_t write = 0;
  for (size_t read = 0; read < edges.size(); ++read) {
    if (!keep[read]) continue;
    if (write != read) edges[write] = std::move(edges[read]);
    ++write;
  }
  edges.resize(write);
  return edges;
}

}  // namespace holvek::parser
