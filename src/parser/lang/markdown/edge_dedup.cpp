// edge_dedup.cpp: the last step of the Markdown and Terraform extractors,
// which find one relation from several passes: drops the repeats of an
// edge list by kind, source, target and line, keeping the first of each
// (with its own extra) and the order of the rest. One pass, in place.
#include "parser/lang/markdown/markdown.h"
#include "parser/text.h"

namespace holvek::parser {

std::vector<ParsedEdge> dedup_edges(std::vector<ParsedEdge> edges) {
  StringSet seen;
  size_t write = 0;
  for (size_t read = 0; read < edges.size(); ++read) {
    const ParsedEdge& e = edges[read];
    std::string key;
    key.reserve(e.source.size() + e.target.size() + 24);
    key += static_cast<char>(e.kind);
    key += e.source;
    key += '\xff';
    key += e.target;
    key += '\xff';
    key += std::to_string(e.line);
    if (!seen.insert(std::move(key)).second) continue;
    if (write != read) edges[write] = std::move(edges[read]);
    ++write;
  }
  edges.resize(write);
  return edges;
}

}  // namespace holvek::parser
