// flow_graph.cpp: loading the flow graph from the store, whole or restricted
// to a set of names.
#include "graph/flows/flow_graph.h"

#include "core/json_reader.h"
#include "core/unicode_space.h"
#include "graph/in_list.h"
#include "graph/loaders.h"
#include "graph/queries_nodes.h"

namespace holvek {

namespace {

constexpr const char* kAllQualifiedNamesSql = "SELECT qualified_name FROM nodes";
constexpr const char* kFlowEdgeRowsSql =
    "SELECT kind, source_qualified, target_qualified, confidence_tier, extra FROM edges "
    "WHERE kind IN ('CALLS', 'TESTED_BY', 'CROSS_ARTIFACT')";
// Both lists hold the same chunk of names. "+kind" keeps the lookup on the
// source and target indexes; rows come by kind, then id, as before.
constexpr const char* kSubgraphEdgeRowsHead =
    "SELECT kind, source_qualified, target_qualified, confidence_tier, extra FROM edges "
    "WHERE +kind IN ('CALLS', 'TESTED_BY', 'CROSS_ARTIFACT') AND (source_qualified IN (";
constexpr const char* kSubgraphEdgeRowsTail = ")) ORDER BY kind, id";

constexpr const char* kStoredNamesHead = "SELECT qualified_name FROM nodes WHERE qualified_name IN (";

constexpr std::string_view kUnresolvedPrefix = "<unresolved:";

struct FlowEdgeRow {
  std::string kind;
  std::string source;
  std::string target;
  std::optional<std::string> tier;
  std::optional<std::string> extra;
};

Result<std::optional<FlowEdgeRow>> next_flow_edge_row(sql::Statement& stmt) {
  HV_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<FlowEdgeRow>();
  FlowEdgeRow r;
  HV_ASSIGN(r.kind, stmt.get_text(0));
  HV_ASSIGN(r.source, stmt.get_text(1));
  HV_ASSIGN(r.target, stmt.get_text(2));
  HV_ASSIGN(r.tier, stmt.get_opt_text(3));
  HV_ASSIGN(r.extra, stmt.get_opt_text(4));
  return std::optional<FlowEdgeRow>(std::move(r));
}

// Adds one edge row to `out`. A CROSS_ARTIFACT row enters only when
// `target_ok` accepts its target and the tier filter passes.
template <class TargetOk>
void add_flow_edge_row(FlowEdgeRow&& r, FlowEdges& out, TargetOk&& target_ok) {
  if (r.kind == "CALLS") {
    out.adjacency[r.source].push_back(std::move(r.target));
  } else if (r.kind == "TESTED_BY") {
    out.tested_names.insert(std::move(r.source));
  } else if (r.kind == "CROSS_ARTIFACT") {
    if (target_ok(r.target) && is_flow_edge(r.target, r.tier, r.extra))
      out.adjacency[r.source].push_back(std::move(r.target));
  }
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

bool is_flow_edge(std::string_view target, const std::optional<std::string>& confidence_tier,
                  const std::optional<std::string>& extra) {
  if (target.starts_with(kUnresolvedPrefix)) return false;
  std::string tier = "EXTRACTED";
  std::string_view column = confidence_tier ? trim_unicode_space(*confidence_tier) : std::string_view();
  if (!column.empty()) {
    tier = column;
  } else if (extra) {
    auto value = parse_json(*extra);
    if (value && value->is_object()) {
      auto it = value->find("confidence_tier");
      if (it != value->end() && it->is_string()) {
        std::string_view t = trim_unicode_space(it->get_ref<const std::string&>());
        if (!t.empty()) tier = t;
      }
    }
  }
  std::string upper = ascii_upper(tier);
  return upper == "HIGH" || upper == "EXTRACTED" || upper == "EXACT";
}

void FlowGraph::set_nodes(std::vector<NodeRow>&& rows) {
  nodes = std::move(rows);
  nodes_by_qn.clear();
  nodes_by_id.clear();
  nodes_by_qn.reserve(nodes.size());
  nodes_by_id.reserve(nodes.size());
  for (const NodeRow& n : nodes) {
    nodes_by_qn.insert_or_assign(n.qualified_name, &n);
    nodes_by_id.insert_or_assign(n.id, &n);
  }
}

void FlowGraph::index_edges() {
  reverse_adjacency.clear();
  callees.clear();
  callees.reserve(adjacency.size());
  // The last source whose list took each node, so that a list keeps a node
  // once without a set of its own.
  std::unordered_map<const NodeRow*, size_t> taken_by;
  size_t source_index = 0;
  for (auto& [source, targets] : adjacency) {
    ++source_index;
    targets.shrink_to_fit();
    FlowCallees& out = callees[source];
    for (const std::string& target : targets) {
      reverse_adjacency[target].push_back(source);
      if (const NodeRow* node = node_by_qn(target)) {
        size_t& taker = taken_by[node];
        if (taker != source_index) out.nodes.push_back(node);
        taker = source_index;
      } else if (!stored_outside.contains(target)) {
        ++out.unstored;
      }
    }
  }
}

Result<FlowEdges> load_flow_edges(sql::Connection& conn) {
  std::unordered_set<std::string> node_names;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kAllQualifiedNamesSql));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      HV_ASSIGN(std::string qn, stmt.get_text(0));
      node_names.insert(std::move(qn));
    }
  }
  FlowEdges out;
  HV_ASSIGN(sql::Statement stmt, conn.prepare(kFlowEdgeRowsSql));
  for (;;) {
    HV_ASSIGN(std::optional<FlowEdgeRow> r, next_flow_edge_row(stmt));
    if (!r) break;
    add_flow_edge_row(std::move(*r), out,
                      [&](const std::string& target) { return node_names.contains(target); });
  }
  return out;
}

Result<FlowGraph> build_flow_graph(sql::Connection& conn) {
  HV_ASSIGN(FlowEdges edges, load_flow_edges(conn));
  FlowGraph graph;
  graph.adjacency = std::move(edges.adjacency);
  graph.tested_names = std::move(edges.tested_names);
  HV_ASSIGN(std::vector<NodeRow> rows, load_nodes(conn));
  graph.set_nodes(std::move(rows));
  graph.index_edges();
  return graph;
}

Result<FlowGraph> build_flow_subgraph(sql::Connection& conn, const std::unordered_set<std::string>& names) {
  std::vector<std::string> wanted(names.begin(), names.end());
  HV_ASSIGN(std::vector<NodeRow> rows, nodes_by_exact_qualified_names(conn, wanted));
  FlowGraph graph;
  graph.set_nodes(std::move(rows));

  std::vector<std::string> kept;
  kept.reserve(graph.nodes.size());
  for (const NodeRow& n : graph.nodes) kept.push_back(n.qualified_name);
  std::vector<FlowEdgeRow> rows_read;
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
                            HV_ASSIGN(std::optional<FlowEdgeRow> r, next_flow_edge_row(stmt));
                            if (!r) return {};
                            rows_read.push_back(std::move(*r));
                          }
                        }));

  // Which targets outside the subgraph are stored nodes of the store.
  std::unordered_set<std::string> outside;
  for (const FlowEdgeRow& r : rows_read)
    if (r.kind != "TESTED_BY" && !graph.nodes_by_qn.contains(r.target)) outside.insert(r.target);
  std::vector<std::string> probe(outside.begin(), outside.end());
  HV_TRY(for_each_chunk(std::span<const std::string>(probe), kInListChunk,
                        [&](std::span<const std::string> chunk) -> Status {
                          HV_ASSIGN(sql::Statement stmt, prepare_in_list(conn, kStoredNamesHead, chunk));
                          HV_ASSIGN(std::vector<std::string> found, collect_text_rows(stmt));
                          for (std::string& qn : found) graph.stored_outside.insert(std::move(qn));
                          return {};
                        }));

  FlowEdges edges;
  for (FlowEdgeRow& r : rows_read)
    add_flow_edge_row(std::move(r), edges, [&](const std::string& target) { return graph.is_stored_name(target); });
  graph.adjacency = std::move(edges.adjacency);
  graph.tested_names = std::move(edges.tested_names);
  graph.index_edges();
  return graph;
}

std::unordered_set<std::string> called_node_set(const FlowAdjacencyMap& adjacency) {
  std::unordered_set<std::string> called;
  for (const auto& [source, targets] : adjacency)
    for (const std::string& t : targets) called.insert(t);
  return called;
}

}  // namespace holvek
