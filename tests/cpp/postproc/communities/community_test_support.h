// community_test_support.h: node and edge rows built in memory, and
// partitioners with fixed answers, for the community tests.
#pragma once

#include <string>
#include <vector>

#include "graph/rows.h"
#include "postproc/communities/leiden.h"

namespace holvek::testing {

inline NodeRow make_node(const std::string& kind, const std::string& name, const std::string& file,
                         const std::string& language = "python") {
  NodeRow n;
  n.kind = kind;
  n.name = name;
  n.file_path = file;
  n.qualified_name = kind == "File" ? file : file + "::" + name;
  n.language = language;
  return n;
}

inline EdgeRow make_edge(const std::string& kind, const std::string& source, const std::string& target) {
  EdgeRow e;
  e.kind = kind;
  e.source_qualified = source;
  e.target_qualified = target;
  return e;
}

inline std::vector<const NodeRow*> pointers(const std::vector<NodeRow>& rows) {
  std::vector<const NodeRow*> out;
  for (const NodeRow& r : rows) out.push_back(&r);
  return out;
}

// Records every graph and settings it is given, and answers with
// `answer(graph)`, or with failure when `answer` is empty.
struct RecordingPartitioner {
  std::vector<WeightedGraph> graphs;
  std::vector<LeidenSettings> settings;
  std::function<Partition(const WeightedGraph&)> answer;

  Partitioner fn() {
    return [this](const WeightedGraph& g, const LeidenSettings& s) -> Partition {
      graphs.push_back(g);
      settings.push_back(s);
      if (!answer) return std::nullopt;
      return answer(g);
    };
  }
};

// Every vertex in community `number`.
inline Partition all_in_one(const WeightedGraph& g) { return std::vector<int64_t>(g.vertex_count, 0); }
// Vertex i in community i / group_size.
inline std::function<Partition(const WeightedGraph&)> blocks_of(int64_t group_size) {
  return [group_size](const WeightedGraph& g) -> Partition {
    std::vector<int64_t> out(g.vertex_count);
    for (int64_t i = 0; i < g.vertex_count; ++i) out[i] = i / group_size;
    return out;
  };
}

}  // namespace holvek::testing
