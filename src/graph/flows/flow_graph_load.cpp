// flow_graph_load.cpp: loading the flow graph from the store, whole or
// restricted to a set of names.
#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "graph/flows/flow_graph.h"
#include "graph/in_list.h"

namespace holvek {

namespace {

// The node columns the flow code reads, in id order (the table's own order:
// no index is read, so the order cannot depend on the plan).
constexpr const char* kNodeRowsSql =
    "SELECT id, kind, name, qualified_name, file_path, is_test, extra FROM nodes NOT INDEXED ORDER BY id";
constexpr const char* kNodesByNameHead =
    "SELECT id, kind, name, qualified_name, file_path, is_test, extra FROM nodes WHERE qualified_name IN (";
// One pass over the edge table in id order; only cross-artifact edges need
// their tier and extra. The line orders a node's callees (callee_order.h),
// so the order rows come in does not matter.
constexpr const char* kFlowEdgeScanSql =
    "SELECT kind, source_qualified, target_qualified, "
    "CASE WHEN kind = 'CROSS_ARTIFACT' THEN confidence_tier END, "
    "CASE WHEN kind = 'CROSS_ARTIFACT' THEN extra END, line FROM edges NOT INDEXED "
    "WHERE kind IN ('CALLS', 'TESTED_BY', 'CROSS_ARTIFACT') ORDER BY id";
// Both lists hold the same chunk of names. "+kind" keeps the lookup on the
// source and target indexes.
constexpr const char* kSubgraphEdgeRowsHead =
    "SELECT kind, source_qualified, target_qualified, confidence_tier, extra, line FROM edges "
    "WHERE +kind IN ('CALLS', 'TESTED_BY', 'CROSS_ARTIFACT') AND (source_qualified IN (";
constexpr const char* kSubgraphEdgeRowsTail = ")) ORDER BY kind, id";

constexpr const char* kStoredNamesHead = "SELECT qualified_name FROM nodes WHERE qualified_name IN (";

enum class EdgeKind { Calls, TestedBy, CrossArtifact, Other };

EdgeKind edge_kind(std::string_view kind) {
  if (kind == "CALLS") return EdgeKind::Calls;
  if (kind == "TESTED_BY") return EdgeKind::TestedBy;
  if (kind == "CROSS_ARTIFACT") return EdgeKind::CrossArtifact;
  return EdgeKind::Other;
}

// Adds every node row of `stmt` (columns as kNodeRowsSql).
Status add_node_rows(sql::Statement& stmt, FlowGraph& graph) {
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return {};
    HV_ASSIGN(int64_t id, stmt.get_int(0));
    HV_ASSIGN(std::string_view kind, stmt.get_text_view(1));
    HV_ASSIGN(std::string_view name, stmt.get_text_view(2));
    HV_ASSIGN(std::string_view qn, stmt.get_text_view(3));
    HV_ASSIGN(std::string_view file_path, stmt.get_text_view(4));
    HV_ASSIGN(int64_t is_test, stmt.get_int(5));
    HV_ASSIGN(std::optional<std::string_view> extra, stmt.get_opt_text_view(6));
    HV_TRY(graph.add_node(id, kind, name, qn, file_path, is_test != 0, extra));
  }
}

// The line column of an edge row, read as an ordering hint: whatever the
// column holds (NULL, a negative number, text) reads as a line, the same way
// every time.
uint32_t edge_line(const sql::Statement& stmt, int column) {
  int64_t line = stmt.raw_int(column);
  return static_cast<uint32_t>(std::clamp<int64_t>(line, 0, UINT32_MAX));
}

// The name number of `text`, trying the previous row's first: rows of one
// caller come together.
uint32_t intern_after(FlowGraph& graph, std::string_view text, std::optional<uint32_t>& last) {
  if (last && graph.name_text(*last) == text) return *last;
  last = graph.intern(text);
  return *last;
}

}  // namespace

Result<FlowGraph> build_flow_graph(sql::Connection& conn) {
  FlowGraph graph;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kNodeRowsSql));
    HV_TRY(add_node_rows(stmt, graph));
  }
  std::vector<FlowGraph::Edge> edges;
  std::optional<uint32_t> last_source;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kFlowEdgeScanSql));
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) break;
    HV_ASSIGN(std::string_view kind_text, stmt.get_text_view(0));
    HV_ASSIGN(std::string_view source, stmt.get_text_view(1));
    HV_ASSIGN(std::string_view target, stmt.get_text_view(2));
    switch (edge_kind(kind_text)) {
      case EdgeKind::Calls:
        edges.push_back({intern_after(graph, source, last_source), graph.intern(target), edge_line(stmt, 5)});
        break;
      case EdgeKind::TestedBy:
        graph.mark_tested(source);
        break;
      case EdgeKind::CrossArtifact: {
        HV_ASSIGN(std::optional<std::string_view> tier, stmt.get_opt_text_view(3));
        HV_ASSIGN(std::optional<std::string_view> extra, stmt.get_opt_text_view(4));
        if (graph.node_by_qn(target) && is_flow_edge(target, tier, extra))
          edges.push_back({intern_after(graph, source, last_source), graph.intern(target), edge_line(stmt, 5)});
        break;
      }
      case EdgeKind::Other:
        break;
    }
  }
  graph.index_edges(edges);
  return graph;
}

Result<FlowGraph> build_flow_subgraph(sql::Connection& conn, const std::unordered_set<std::string>& names) {
  FlowGraph graph;
  std::vector<std::string> wanted(names.begin(), names.end());
  HV_TRY(for_each_chunk(std::span<const std::string>(wanted), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kNodesByNameHead, chunk));
                          return add_node_rows(stmt, graph);
                        }));

  std::vector<std::string> kept;
  kept.reserve(graph.nodes.size());
  for (const FlowNode& n : graph.nodes) kept.emplace_back(n.qualified_name);
  // The flow edge rows read, in read order: a row met through two chunks
  // comes twice, as its list entry does.
  struct EdgeRead {
    uint32_t source;
    uint32_t target;
    uint32_t line;
    bool bridge;      // a CROSS_ARTIFACT row
    bool tier_ok;     // it passes the tier rule
  };
  std::vector<EdgeRead> read;
  std::vector<std::string> outside;  // targets that are no node of the subgraph, each once
  std::unordered_set<uint32_t> outside_seen;
  HV_TRY(for_each_chunk(std::span<const std::string>(kept), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          std::string sql =
                              in_list_sql(kSubgraphEdgeRowsHead, chunk.size(), " OR target_qualified IN (");
                          sql += placeholder_list(chunk.size());
                          sql += kSubgraphEdgeRowsTail;
                          HV_ASSIGN(sql::Statement stmt, prepare_counted(conn, sql, chunk.size() * 2));
                          HV_TRY(bind_list(stmt, 1, chunk));
                          HV_TRY(bind_list(stmt, static_cast<int>(chunk.size()) + 1, chunk));
                          for (;;) {
                            HV_ASSIGN(bool row, stmt.step());
                            if (!row) return {};
                            HV_ASSIGN(std::string_view kind_text, stmt.get_text_view(0));
                            HV_ASSIGN(std::string_view source, stmt.get_text_view(1));
                            HV_ASSIGN(std::string_view target, stmt.get_text_view(2));
                            HV_ASSIGN(std::optional<std::string_view> tier, stmt.get_opt_text_view(3));
                            HV_ASSIGN(std::optional<std::string_view> extra, stmt.get_opt_text_view(4));
                            EdgeKind kind = edge_kind(kind_text);
                            if (kind == EdgeKind::TestedBy) {
                              graph.mark_tested(source);
                              continue;
                            }
                            if (kind == EdgeKind::Other) continue;
                            EdgeRead e{graph.intern(source), graph.intern(target), edge_line(stmt, 5),
                                       kind == EdgeKind::CrossArtifact, true};
                            if (e.bridge) e.tier_ok = is_flow_edge(target, tier, extra);
                            if (!graph.node_by_qn(target) && outside_seen.insert(e.target).second)
                              outside.emplace_back(target);
                            read.push_back(e);
                          }
                        }));

  // Which targets outside the subgraph are stored nodes of the store.
  HV_TRY(for_each_chunk(std::span<const std::string>(outside), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kStoredNamesHead, chunk));
                          for (;;) {
                            HV_ASSIGN(bool row, stmt.step());
                            if (!row) return {};
                            HV_ASSIGN(std::string_view qn, stmt.get_text_view(0));
                            if (std::optional<uint32_t> slot = graph.name_slot(qn)) graph.mark_stored_outside(*slot);
                          }
                        }));

  std::vector<FlowGraph::Edge> edges;
  edges.reserve(read.size());
  for (const EdgeRead& e : read)
    if (!e.bridge || (e.tier_ok && graph.is_stored_slot(e.target))) edges.push_back({e.source, e.target, e.line});
  graph.index_edges(edges);
  return graph;
}

}  // namespace holvek
