// batch_writer.cpp: the file batch core. One BEGIN IMMEDIATE transaction
// removes the old rows of the batch's files, inserts the new nodes and edges
// with multi-row INSERTs (1875 node rows / 3000 edge rows per statement),
// rebuilds the indexes when a first load is large, refreshes the full-text
// rows and commits; any error rolls everything back.
#include "graph/batch_writer.h"

#include <cmath>
#include <type_traits>
#include <unordered_set>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/wall_clock.h"
#include "graph/fts.h"
#include "graph/remove.h"
#include "graph/schema.h"

namespace holvek {

namespace {

constexpr const char* kInsertNodesHead =
    "INSERT INTO nodes (kind, name, qualified_name, file_path, line_start, line_end, language, "
    "parent_name, params, return_type, modifiers, is_test, file_hash, mtime_ns, extra, updated_at) VALUES ";
constexpr const char* kInsertNodesTail =
    " ON CONFLICT(qualified_name) DO UPDATE SET kind=excluded.kind, name=excluded.name, "
    "file_path=excluded.file_path, line_start=excluded.line_start, line_end=excluded.line_end, "
    "language=excluded.language, parent_name=excluded.parent_name, params=excluded.params, "
    "return_type=excluded.return_type, modifiers=excluded.modifiers, is_test=excluded.is_test, "
    "file_hash=excluded.file_hash, mtime_ns=excluded.mtime_ns, extra=excluded.extra, "
    "updated_at=excluded.updated_at";
constexpr const char* kInsertEdgesHead =
    "INSERT INTO edges (kind, source_qualified, target_qualified, target_name, file_path, line, extra, "
    "confidence, confidence_tier, updated_at) VALUES ";
constexpr const char* kNodesExist = "SELECT EXISTS(SELECT 1 FROM nodes LIMIT 1)";
constexpr const char* kEdgesExist = "SELECT EXISTS(SELECT 1 FROM edges LIMIT 1)";

constexpr int kNodeWidth = 16;
constexpr int kEdgeWidth = 10;
constexpr std::string_view kUnresolvedPrefix = "<unresolved:";

// "(?,?,…)" groups of `width` marks, `rows` of them, joined by ",".
std::string placeholder_groups(size_t rows, int width) {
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

std::string insert_nodes_sql(size_t rows) {
  return kInsertNodesHead + placeholder_groups(rows, kNodeWidth) + kInsertNodesTail;
}

std::string insert_edges_sql(size_t rows) { return kInsertEdgesHead + placeholder_groups(rows, kEdgeWidth); }

// A full chunk's statement is reused from the connection cache; a shorter
// tail is prepared for its one use.
Result<sql::Statement> insert_statement(sql::Connection& db, size_t rows, size_t full_rows,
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
  std::string extra_text;  // for NodeInput only; compact records keep theirs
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
    return p.node->extra;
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
    HV_TRY(st.bind_text(i++, n.kind));
    HV_TRY(st.bind_text(i++, n.name));
    HV_TRY(st.bind_text(i++, p.qualified_name));
    HV_TRY(st.bind_text(i++, n.file_path));
    HV_TRY(st.bind_int(i++, n.line_start));
    HV_TRY(st.bind_int(i++, n.line_end));
    HV_TRY(st.bind_text(i++, n.language));
    HV_TRY(st.bind_opt_text(i++, n.parent_name));
    HV_TRY(st.bind_opt_text(i++, n.params));
    HV_TRY(st.bind_opt_text(i++, n.return_type));
    HV_TRY(st.bind_opt_text(i++, n.modifiers));
    HV_TRY(st.bind_int(i++, n.is_test ? 1 : 0));
    HV_TRY(st.bind_text(i++, *p.file_hash));
    HV_TRY(st.bind_int(i++, p.mtime_ns));
    HV_TRY(st.bind_text(i++, extra_of(p)));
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
    HV_TRY(st.bind_text(i++, e.kind));
    HV_TRY(st.bind_text(i++, e.source));
    HV_TRY(st.bind_text(i++, e.target));
    HV_TRY(st.bind_text(i++, edge_target_name(e.target)));
    HV_TRY(st.bind_text(i++, e.file_path));
    HV_TRY(st.bind_int(i++, e.line));
    HV_TRY(st.bind_text(i++, extra_of(p)));
    HV_TRY(st.bind_double(i++, p.confidence.confidence));
    HV_TRY(st.bind_text(i++, tier_name(p.confidence.tier)));
    HV_TRY(st.bind_double(i++, updated_at));
  }
  return st.run();
}

// The identity of an edge within one batch.
struct EdgeKey {
  std::string_view kind, source, target, file_path;
  int64_t line;
  bool operator==(const EdgeKey&) const = default;
};

struct EdgeKeyHash {
  size_t operator()(const EdgeKey& k) const {
    std::hash<std::string_view> h;
    size_t seed = h(k.kind);
    for (std::string_view part : {k.source, k.target, k.file_path})
      seed ^= h(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= std::hash<int64_t>()(k.line) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
  }
};

template <class Node>
PendingNode<Node> pending_node(const Node& n, const std::string& file_hash, int64_t mtime_ns) {
  PendingNode<Node> p{&n, &file_hash, mtime_ns, node_qualified_name(n.kind, n.name, n.file_path, n.parent_name),
                      {}};
  if constexpr (std::is_same_v<Node, NodeInput>) p.extra_text = extra_json_text(n.extra);
  return p;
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

// Steps inside the open transaction; the caller commits or rolls back.
template <class Entry>
Status write_batch_rows(StoreConnection& conn, bool bulk_loading, const std::vector<Entry>& entries) {
  sql::Connection& db = conn.db;
  HV_ASSIGN(double updated_at, unix_time_now());

  bool rebuild_indexes = false;
  if (!bulk_loading) {
    HV_ASSIGN(bool bulk, should_bulk_load(db, entries.size()));
    if (bulk) {
      HV_TRY(drop_secondary_indexes(db));
      rebuild_indexes = true;
    }
  }

  std::vector<std::string> file_paths;
  file_paths.reserve(entries.size());
  for (const auto& entry : entries) file_paths.push_back(entry.file_path);
  HV_TRY(remove_files_rows(db, file_paths));

  using Node = typename decltype(Entry::nodes)::value_type;
  using Edge = typename decltype(Entry::edges)::value_type;
  std::vector<PendingNode<Node>> nodes;
  std::vector<PendingEdge<Edge>> edges;
  nodes.reserve(kNodeRowsPerInsert);
  edges.reserve(kEdgeRowsPerInsert);
  std::unordered_set<EdgeKey, EdgeKeyHash> seen_edges;

  for (const auto& entry : entries) {
    for (const auto& n : entry.nodes) {
      nodes.push_back(pending_node(n, entry.file_hash, entry.mtime_ns));
      if (nodes.size() == kNodeRowsPerInsert) {
        HV_TRY(insert_node_rows(db, nodes, updated_at));
        nodes.clear();
      }
    }
    for (const auto& e : entry.edges) {
      if (!seen_edges.insert(EdgeKey{e.kind, e.source, e.target, e.file_path, e.line}).second) continue;
      HV_ASSIGN(auto pending, pending_edge(e));
      edges.push_back(std::move(pending));
      if (edges.size() == kEdgeRowsPerInsert) {
        HV_TRY(insert_edge_rows(db, edges, updated_at));
        edges.clear();
      }
    }
  }
  HV_TRY(insert_node_rows(db, nodes, updated_at));
  HV_TRY(insert_edge_rows(db, edges, updated_at));

  if (rebuild_indexes) HV_TRY(create_secondary_indexes(db));
  return refresh_fts_for_files(db, file_paths);
}

template <class Entry>
Status write_batch(StoreConnection& conn, const std::vector<Entry>& entries) {
  bool bulk_loading = conn.bulk_loading;
  return sql::with_transaction(conn.db, [&](sql::Connection&) { return write_batch_rows(conn, bulk_loading, entries); });
}

// BEGIN IMMEDIATE, `work`, COMMIT, rolling back on any failure.
template <class F>
Status in_immediate_transaction(sql::Connection& db, F&& work) {
  return sql::with_transaction(db, [&](sql::Connection& c) { return work(c); });
}

}  // namespace

Status write_file_batch(StoreConnection& conn, const std::vector<FileBatchEntry>& entries) {
  return write_batch(conn, entries);
}

Status write_compact_file_batch(StoreConnection& conn, const std::vector<RawCompactFileInput>& entries) {
  return write_batch(conn, entries);
}

std::string node_qualified_name(std::string_view kind, std::string_view name, std::string_view file_path,
                                const std::optional<std::string>& parent_name) {
  std::string q(file_path);
  if (kind == "File") return q;
  q += "::";
  if (parent_name && !parent_name->empty()) {
    q += *parent_name;
    q += '.';
  }
  q += name;
  return q;
}

std::string_view edge_target_name(std::string_view target) {
  size_t at = target.rfind("::");
  if (at == std::string_view::npos) return target;
  return target.substr(at + 2);
}

std::string extra_json_text(const JsonValue& extra) {
  if (extra.is_null() || (extra.is_object() && extra.empty())) return "{}";
  return write_json(extra);
}

EdgeConfidence edge_confidence_from_value(const JsonValue& extra) {
  EdgeConfidence c;
  if (!extra.is_object()) return c;
  auto conf = extra.find("confidence");
  if (conf != extra.end() && conf->is_number()) c.confidence = conf->get<double>();
  auto tier = extra.find("confidence_tier");
  if (tier != extra.end() && tier->is_string())
    c.tier = confidence_tier_or_default(std::string_view(tier->get_ref<const std::string&>()));
  return c;
}

Result<EdgeConfidence> edge_confidence_from_extra(std::string_view extra_text) {
  if (extra_text == "{}") return EdgeConfidence{};
  // Only the two top-level members matter: stream past everything else.
  JsonReader reader(extra_text);
  auto fail_json = [](const JsonError& e) { return fail(GraphError::json(e.text())); };
  size_t first = extra_text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || extra_text[first] != '{') {
    auto whole = parse_json(extra_text);
    if (!whole) return fail_json(whole.error());
    return EdgeConfidence{};
  }
  JsonValue confidence, tier;
  if (auto r = reader.begin_object("a map"); !r) return fail_json(r.error());
  for (;;) {
    auto key = reader.next_key();
    if (!key) return fail_json(key.error());
    if (!*key) break;
    JsonValue* slot = **key == "confidence" ? &confidence : **key == "confidence_tier" ? &tier : nullptr;
    if (slot) {
      auto v = reader.read_value();
      if (!v) return fail_json(v.error());
      *slot = std::move(*v);
    } else if (auto r = reader.skip_value(); !r) {
      return fail_json(r.error());
    }
  }
  if (auto r = reader.finish(); !r) return fail_json(r.error());
  JsonValue members = JsonValue::object();
  if (!confidence.is_null()) members["confidence"] = std::move(confidence);
  if (!tier.is_null()) members["confidence_tier"] = std::move(tier);
  return edge_confidence_from_value(members);
}

EdgeConfidence demote_unresolved(EdgeConfidence c, std::string_view source, std::string_view target) {
  bool unresolved = source.starts_with(kUnresolvedPrefix) || target.starts_with(kUnresolvedPrefix);
  if (!unresolved) return c;
  if (c.tier != ConfidenceTier::Extracted && c.tier != ConfidenceTier::Unknown) return c;
  c.tier = ConfidenceTier::Low;
  c.confidence = std::isnan(c.confidence) ? 0.2 : std::min(c.confidence, 0.2);
  return c;
}

Result<bool> should_bulk_load(sql::Connection& db, size_t file_count) {
  if (file_count < kBulkLoadMinFiles) return false;
  for (const char* sql : {kNodesExist, kEdgesExist}) {
    HV_ASSIGN(sql::Statement st, db.cached(sql));
    HV_ASSIGN(bool row, st.step());
    if (!row) return sqlite_fail("query returned no rows");
    if (st.raw_int(0) != 0) return false;
  }
  return true;
}

Status begin_bulk_load(StoreConnection& conn) {
  if (conn.bulk_loading) return {};
  HV_TRY(in_immediate_transaction(conn.db, [](sql::Connection& c) { return drop_secondary_indexes(c); }));
  conn.bulk_loading = true;
  return {};
}

Status finish_bulk_load(StoreConnection& conn) {
  if (!conn.bulk_loading) return {};
  HV_TRY(in_immediate_transaction(conn.db, [](sql::Connection& c) { return create_secondary_indexes(c); }));
  conn.bulk_loading = false;
  return {};
}

}  // namespace holvek
