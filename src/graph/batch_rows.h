// batch_rows.h: the row buffers of the batch writers.
//
// A node or edge of a batch becomes a pending row with what the writer
// derives for it (qualified name, stored extra text, confidence); pending
// rows are inserted with multi-row INSERTs of kNodeRowsPerInsert and
// kEdgeRowsPerInsert rows. Shared by the whole-batch writer and the
// streamed writer; templates over the record types, since compact JSON
// batches keep their extra as text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/batch_writer.h"
#include "graph/definition_lines.h"
#include "graph/edge_identity.h"

namespace holvek::batch_rows {

inline constexpr const char* kInsertNodesHead =
    "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, language, "
    "parent_name, params, return_type, modifiers, is_test, file_hash, mtime_ns, extra, updated_at) VALUES ";
inline constexpr const char* kInsertNodesTail =
    " ON CONFLICT(qualified_name) DO UPDATE SET kind=excluded.kind, name=excluded.name, "
    "file_path=excluded.file_path, line_start=excluded.line_start, line_end=excluded.line_end, "
    "language=excluded.language, parent_name=excluded.parent_name, params=excluded.params, "
    "return_type=excluded.return_type, modifiers=excluded.modifiers, is_test=excluded.is_test, "
    "file_hash=excluded.file_hash, mtime_ns=excluded.mtime_ns, extra=excluded.extra, "
    "updated_at=excluded.updated_at";
inline constexpr const char* kInsertEdgesHead =
    "INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
    "confidence, confidence_tier, updated_at) VALUES ";

inline constexpr int kNodeWidth = 16;
inline constexpr int kEdgeWidth = 10;

// "(?,?,…)" groups of `width` marks, `rows` of them, joined by ",".
inline std::string placeholder_groups(size_t rows, int width) {
  std::string group = "(";
  for (int i = 0; i < width; ++i) {
    if (i) group += ',';
    group += '?';
  }
  group += ')';
  std::string out;
  out.reserve(rows * (group.size() + 1));
  for (size_t r = 0; r < rows; ++r) {
    if (r) out += ',';
    out += group;
  }
  return out;
}

inline std::string insert_nodes_sql(size_t rows) {
  return kInsertNodesHead + placeholder_groups(rows, kNodeWidth) + kInsertNodesTail;
}

inline std::string insert_edges_sql(size_t rows) { return kInsertEdgesHead + placeholder_groups(rows, kEdgeWidth); }

// The rows are bound without copies: what they point to lives until the
// statement has run and is reset (the pending rows, their entries, and
// the static tier names).
//
// A full chunk's statement is reused from the connection cache; a shorter
// tail is prepared for its one use.
inline Result<sql::Statement> insert_statement(sql::Connection& db, size_t rows, size_t full_rows,
                                        std::string (*build)(size_t)) {
  if (rows == full_rows) return db.cached(build(rows));
  return db.prepare(build(rows));
}

// A node waiting in the buffer, with what the writer derived for it.
template <class Node>
struct PendingNode {
  const Node* node;
  const std::string* file_hash;
  int64_t mtime_ns;
  std::string qualified_name;
  // For NodeInput; a compact record keeps its own unless this is set (a
  // name defined more than once, see pending_nodes).
  std::string extra_text;
};

template <class Edge>
struct PendingEdge {
  const Edge* edge;
  EdgeConfidence confidence;
  std::string extra_text;  // for EdgeInput only
};

template <class Node>
std::string_view extra_of(const PendingNode<Node>& p) {
  if constexpr (std::is_same_v<Node, NodeInput>)
    return p.extra_text;
  else
    return p.extra_text.empty() ? std::string_view(p.node->extra) : std::string_view(p.extra_text);
}

template <class Edge>
std::string_view extra_of(const PendingEdge<Edge>& p) {
  if constexpr (std::is_same_v<Edge, EdgeInput>)
    return p.extra_text;
  else
    return p.edge->extra;
}

template <class Node>
Status insert_node_rows(sql::Connection& db, const std::vector<PendingNode<Node>>& rows, double updated_at) {
  if (rows.empty()) return {};
  HV_ASSIGN(sql::Statement st, insert_statement(db, rows.size(), kNodeRowsPerInsert, insert_nodes_sql));
  int i = 1;
  for (const auto& p : rows) {
    const Node& n = *p.node;
    HV_TRY(st.bind_text_ref(i++, n.kind));
    HV_TRY(st.bind_text_ref(i++, n.name));
    HV_TRY(st.bind_text_ref(i++, p.qualified_name));
    HV_TRY(st.bind_text_ref(i++, n.file_path));
    HV_TRY(st.bind_int(i++, n.line_start));
    HV_TRY(st.bind_int(i++, n.line_end));
    HV_TRY(st.bind_text_ref(i++, n.language));
    HV_TRY(st.bind_opt_text_ref(i++, n.parent_name));
    HV_TRY(st.bind_opt_text_ref(i++, n.params));
    HV_TRY(st.bind_opt_text_ref(i++, n.return_type));
    HV_TRY(st.bind_opt_text_ref(i++, n.modifiers));
    HV_TRY(st.bind_int(i++, n.is_test ? 1 : 0));
    HV_TRY(st.bind_text_ref(i++, *p.file_hash));
    HV_TRY(st.bind_int(i++, p.mtime_ns));
    HV_TRY(st.bind_text_ref(i++, extra_of(p)));
    HV_TRY(st.bind_double(i++, updated_at));
  }
  return st.run();
}

template <class Edge>
Status insert_edge_rows(sql::Connection& db, const std::vector<PendingEdge<Edge>>& rows, double updated_at) {
  if (rows.empty()) return {};
  HV_ASSIGN(sql::Statement st, insert_statement(db, rows.size(), kEdgeRowsPerInsert, insert_edges_sql));
  int i = 1;
  for (const auto& p : rows) {
    const Edge& e = *p.edge;
    HV_TRY(st.bind_text_ref(i++, e.kind));
    HV_TRY(st.bind_text_ref(i++, e.source));
    HV_TRY(st.bind_text_ref(i++, e.target));
    HV_TRY(st.bind_text_ref(i++, edge_target_name(e.target)));
    HV_TRY(st.bind_text_ref(i++, e.file_path));
    HV_TRY(st.bind_int(i++, e.line));
    HV_TRY(st.bind_text_ref(i++, extra_of(p)));
    HV_TRY(st.bind_double(i++, p.confidence.confidence));
    HV_TRY(st.bind_text_ref(i++, tier_name(p.confidence.tier)));
    HV_TRY(st.bind_double(i++, updated_at));
  }
  return st.run();
}

template <class Node>
PendingNode<Node> pending_node(const Node& n, const std::string& file_hash, int64_t mtime_ns) {
  PendingNode<Node> p{&n, &file_hash, mtime_ns, node_qualified_name(n.kind, n.name, n.file_path, n.parent_name),
                      {}};
  if constexpr (std::is_same_v<Node, NodeInput>) p.extra_text = extra_json_text(n.extra);
  return p;
}

// The pending rows of one file's nodes, in order. Definitions that share a
// qualified name are one row in the end, the last one's (the upsert keeps
// it); that row's extra then lists the lines of the others
// (definition_lines.h). One look-up per node: linear in the nodes.
template <class Node>
std::vector<PendingNode<Node>> pending_nodes(const std::vector<Node>& nodes, const std::string& file_hash,
                                             int64_t mtime_ns) {
  std::vector<PendingNode<Node>> out;
  out.reserve(nodes.size());
  for (const Node& n : nodes) out.push_back(pending_node(n, file_hash, mtime_ns));
  // The views point into `out`, which no longer grows.
  std::unordered_map<std::string_view, size_t> last;
  last.reserve(out.size());
  bool repeated = false;
  for (size_t i = 0; i < out.size(); ++i) {
    auto [it, added] = last.try_emplace(out[i].qualified_name, i);
    if (!added) {
      it->second = i;
      repeated = true;
    }
  }
  if (!repeated) return out;
  std::unordered_map<size_t, std::vector<std::pair<int64_t, int64_t>>> others;
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t kept = last.at(out[i].qualified_name);
    const Node& n = *out[i].node;
    const Node& k = *out[kept].node;
    if (kept == i || (n.line_start == k.line_start && n.line_end == k.line_end)) continue;
    others[kept].emplace_back(n.line_start, n.line_end);
  }
  for (auto& [kept, spans] : others)
    if (auto text = with_definition_lines(extra_of(out[kept]), spans)) out[kept].extra_text = std::move(*text);
  return out;
}

template <class Edge>
Result<PendingEdge<Edge>> pending_edge(const Edge& e) {
  PendingEdge<Edge> p{&e, {}, {}};
  if constexpr (std::is_same_v<Edge, EdgeInput>) {
    p.extra_text = extra_json_text(e.extra);
    p.confidence = edge_confidence_from_value(e.extra);
  } else {
    HV_ASSIGN(p.confidence, edge_confidence_from_extra(e.extra));
  }
  p.confidence = demote_unresolved(p.confidence, e.source, e.target);
  return p;
}

}  // namespace holvek::batch_rows
